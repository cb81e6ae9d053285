// Secret store on the Secret Service (libsecret over the D-Bus session bus). Items carry
// exactly two attributes, "service" and "account", and live in the default collection.
//
// Never a hang and never a bus started on our behalf: GDBus would autolaunch a session bus
// (dbus-launch) when no address is known and an X display is set, so the store is only
// asked when a bus address is configured. A missing or locked default collection is refused
// before storing, and locked items are not unlocked, so no password prompt is ever shown.

#include "plataforma/cofre.hpp"

#include <cstdlib>
#include <libsecret/secret.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace vantorell {
namespace {

const SecretSchema* esquema() {
    // DONT_MATCH_NAME: searches match the two attributes only, whatever else an item holds.
    static const SecretSchema s = {
        "com.vantorell.app.Cofre",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &s;
}

struct LiberaErro {
    void operator()(GError* e) const { g_error_free(e); }
};
struct LiberaObjeto {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct LiberaTabela {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct LiberaValor {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct LiberaLista {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};

using Erro = std::unique_ptr<GError, LiberaErro>;
using Tabela = std::unique_ptr<GHashTable, LiberaTabela>;
using Valor = std::unique_ptr<SecretValue, LiberaValor>;
using Lista = std::unique_ptr<GList, LiberaLista>;
template <class T> using Objeto = std::unique_ptr<T, LiberaObjeto>;

ErroCofre erro_de(GError* bruto, std::string_view contexto) {
    Erro e(bruto);
    std::string texto(contexto);
    if (e) {
        texto += ": ";
        texto += e->message;
        if (e->domain == G_DBUS_ERROR || e->domain == G_IO_ERROR) {
            return ErroCofre{CodigoCofre::indisponivel, texto};
        }
    }
    return ErroCofre{CodigoCofre::falha, texto};
}

// The places GDBus looks for the session bus before it falls back to autolaunching one.
bool barramento_configurado() {
    if (const char* endereco = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        endereco != nullptr && *endereco != '\0') {
        return true;
    }
    const char* pasta = std::getenv("XDG_RUNTIME_DIR");
    if (pasta == nullptr || *pasta == '\0') {
        return false;
    }
    const std::string soquete = std::string(pasta) + "/bus";
    struct stat info {};
    return ::stat(soquete.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

Tabela atributos(const ChaveCofre& chave) {
    return Tabela(secret_attributes_build(esquema(), "service", chave.servico.c_str(), "account",
                                          chave.conta.c_str(), nullptr));
}

class CofreLibsecret final : public Cofre {
public:
    std::expected<void, ErroCofre> guardar(const ChaveCofre& chave,
                                           std::string_view dados) override {
        const std::lock_guard trava(trava_);
        auto servico = abrir();
        if (!servico) {
            return std::unexpected(servico.error());
        }
        if (auto colecao = colecao_padrao_aberta(servico->get()); !colecao) {
            return std::unexpected(colecao.error());
        }
        const Tabela atrib = atributos(chave);
        const Valor valor(
            secret_value_new(dados.data(), static_cast<gssize>(dados.size()), "text/plain"));
        GError* bruto = nullptr;
        // Replaces the data of an item with the same attributes: one item, updated in place.
        // No schema here: libsecret would add its "xdg:schema" attribute.
        if (secret_service_store_sync(servico->get(), nullptr, atrib.get(),
                                      SECRET_COLLECTION_DEFAULT, chave.servico.c_str(), valor.get(),
                                      nullptr, &bruto) == FALSE) {
            return std::unexpected(erro_de(bruto, "store"));
        }
        return {};
    }

    std::expected<std::string, ErroCofre> ler(const ChaveCofre& chave) override {
        const std::lock_guard trava(trava_);
        auto servico = abrir();
        if (!servico) {
            return std::unexpected(servico.error());
        }
        const Tabela atrib = atributos(chave);
        GError* bruto = nullptr;
        // No SECRET_SEARCH_UNLOCK: a locked item stays locked rather than raising a prompt.
        const auto flags =
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS);
        const Lista itens(secret_service_search_sync(servico->get(), esquema(), atrib.get(), flags,
                                                     nullptr, &bruto));
        if (bruto != nullptr) {
            return std::unexpected(erro_de(bruto, "search"));
        }
        if (!itens) {
            return std::unexpected(ErroCofre{CodigoCofre::ausente, "no such item"});
        }
        for (GList* l = itens.get(); l != nullptr; l = l->next) {
            const Valor valor(secret_item_get_secret(static_cast<SecretItem*>(l->data)));
            if (valor) {
                gsize tamanho = 0;
                const gchar* dados = secret_value_get(valor.get(), &tamanho);
                return std::string(dados, tamanho);
            }
        }
        return std::unexpected(ErroCofre{CodigoCofre::indisponivel, "the item is locked"});
    }

    std::expected<void, ErroCofre> apagar(const ChaveCofre& chave) override {
        const std::lock_guard trava(trava_);
        auto servico = abrir();
        if (!servico) {
            return std::unexpected(servico.error());
        }
        const Tabela atrib = atributos(chave);
        GError* bruto = nullptr;
        if (secret_service_clear_sync(servico->get(), esquema(), atrib.get(), nullptr, &bruto) ==
            FALSE) {
            if (bruto != nullptr) {
                return std::unexpected(erro_de(bruto, "delete"));
            }
            return std::unexpected(ErroCofre{CodigoCofre::ausente, "no such item"});
        }
        return {};
    }

private:
    static std::expected<Objeto<SecretService>, ErroCofre> abrir() {
        if (!barramento_configurado()) {
            return std::unexpected(
                ErroCofre{CodigoCofre::indisponivel, "no D-Bus session bus address"});
        }
        GError* bruto = nullptr;
        const Objeto<GDBusConnection> barramento(
            g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bruto));
        if (!barramento) {
            return std::unexpected(erro_de(bruto, "session bus"));
        }
        // The shared connection would end the whole process when the bus goes away.
        g_dbus_connection_set_exit_on_close(barramento.get(), FALSE);
        SecretService* servico =
            secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &bruto);
        if (servico == nullptr) {
            return std::unexpected(erro_de(bruto, "secret service"));
        }
        return Objeto<SecretService>(servico);
    }

    // Storing into a missing or locked default collection would make the service prompt.
    static std::expected<void, ErroCofre> colecao_padrao_aberta(SecretService* servico) {
        GError* bruto = nullptr;
        const Objeto<SecretCollection> colecao(secret_collection_for_alias_sync(
            servico, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &bruto));
        if (bruto != nullptr) {
            return std::unexpected(erro_de(bruto, "default collection"));
        }
        if (!colecao) {
            return std::unexpected(ErroCofre{CodigoCofre::indisponivel, "no default collection"});
        }
        if (secret_collection_get_locked(colecao.get()) != FALSE) {
            return std::unexpected(
                ErroCofre{CodigoCofre::indisponivel, "the default collection is locked"});
        }
        return {};
    }

    // libsecret's sync calls each spin a private main loop; one call at a time is plenty.
    std::mutex trava_;
};

} // namespace

std::unique_ptr<Cofre> criar_cofre_do_sistema() {
    return std::make_unique<CofreLibsecret>();
}

} // namespace vantorell
