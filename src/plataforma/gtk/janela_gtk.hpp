#pragma once
// The native operations of the window "main" on a GtkWindow. Main thread only.

#include "plataforma/casca.hpp"

#include <gtk/gtk.h>

namespace vantorell {

class JanelaGtk final : public Janela {
public:
    explicit JanelaGtk(GtkWindow* janela);
    ~JanelaGtk() override;
    JanelaGtk(const JanelaGtk&) = delete;
    JanelaGtk& operator=(const JanelaGtk&) = delete;

    void minimizar() override;
    void desminimizar() override;
    void mostrar() override;
    void focar() override;
    void pedir_atencao() override;
    void alternar_maximizar() override;
    void iniciar_arrasto() override;
    void fechar() override;

    // The last press of a mouse button inside the window: what a drag starts from.
    void lembrar_clique(const GdkEventButton* evento);
    // Called when the window is gone; later operations do nothing.
    void esquecer() { janela_ = nullptr; }

private:
    static gboolean ao_mudar_estado(GtkWidget*, GdkEventWindowState* evento, gpointer dados);
    static gboolean ao_ganhar_foco(GtkWidget*, GdkEvent*, gpointer dados);

    GtkWindow* janela_;
    GdkEvent* ultimo_clique_ = nullptr;
    bool maximizada_ = false;
};

} // namespace vantorell
