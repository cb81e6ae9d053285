/*
 * Wraps the GTK window for the shell's window commands. The commands do nothing when janela_ is
 * null, while two signal handlers follow the maximized state and focus.
 */
#include "plataforma/gtk/janela_gtk.hpp"

namespace vantorell {

JanelaGtk::JanelaGtk(GtkWindow* janela) : janela_(janela) {
    g_signal_connect(janela_, "window-state-event", G_CALLBACK(ao_mudar_estado), this);
    g_signal_connect(janela_, "focus-in-event", G_CALLBACK(ao_ganhar_foco), this);
}

JanelaGtk::~JanelaGtk() {
    if (janela_ != nullptr) {
        // Otherwise the window could call back into a destroyed object.
        g_signal_handlers_disconnect_by_data(janela_, this);
    }
    if (ultimo_clique_ != nullptr) {
        gdk_event_free(ultimo_clique_);
    }
}

gboolean JanelaGtk::ao_mudar_estado(GtkWidget*, GdkEventWindowState* evento, gpointer dados) {
    auto* j = static_cast<JanelaGtk*>(dados);
    j->maximizada_ = (evento->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
}

gboolean JanelaGtk::ao_ganhar_foco(GtkWidget*, GdkEvent*, gpointer dados) {
    auto* j = static_cast<JanelaGtk*>(dados);
    if (j->janela_ != nullptr) {
        // Focus ends the request made by pedir_atencao.
        gtk_window_set_urgency_hint(j->janela_, FALSE);
    }
    return FALSE;
}

void JanelaGtk::lembrar_clique(const GdkEventButton* evento) {
    if (ultimo_clique_ != nullptr) {
        gdk_event_free(ultimo_clique_);
    }
    // GTK's event is valid only during its handler, so a copy is kept and freed on replacement.
    ultimo_clique_ = gdk_event_copy(reinterpret_cast<const GdkEvent*>(evento));
}

void JanelaGtk::minimizar() {
    if (janela_ != nullptr) {
        gtk_window_iconify(janela_);
    }
}

void JanelaGtk::desminimizar() {
    if (janela_ != nullptr) {
        gtk_window_deiconify(janela_);
    }
}

void JanelaGtk::mostrar() {
    if (janela_ != nullptr) {
        gtk_widget_show(GTK_WIDGET(janela_));
    }
}

void JanelaGtk::focar() {
    if (janela_ != nullptr) {
        gtk_window_present(janela_);
    }
}

void JanelaGtk::pedir_atencao() {
    if (janela_ != nullptr) {
        gtk_window_set_urgency_hint(janela_, TRUE);
    }
}

void JanelaGtk::alternar_maximizar() {
    if (janela_ == nullptr) {
        return;
    }
    // Either source is enough, as the tracked flag follows window-state events.
    if (maximizada_ || gtk_window_is_maximized(janela_) != FALSE) {
        gtk_window_unmaximize(janela_);
    } else {
        gtk_window_maximize(janela_);
    }
}

// The window manager needs the button, root position and time of a real press, so without a
// remembered click no drag starts.
void JanelaGtk::iniciar_arrasto() {
    if (janela_ == nullptr || ultimo_clique_ == nullptr) {
        return;
    }
    const GdkEventButton& b = ultimo_clique_->button;
    gtk_window_begin_move_drag(janela_, static_cast<gint>(b.button), static_cast<gint>(b.x_root),
                               static_cast<gint>(b.y_root), b.time);
}

void JanelaGtk::fechar() {
    // A close request like the system's own: the close hook decides.
    if (janela_ != nullptr) {
        gtk_window_close(janela_);
    }
}

} // namespace vantorell
