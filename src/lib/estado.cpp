/*
 * Keeps the state that commands share, along with the notices waiting for the page. An Estado is
 * registered once in EstadosGerenciados, which owns it; lookups hand out a pointer or reference,
 * never ownership. When nothing is registered, obter_estado returns a refusal for the page, while
 * procurar_estado treats it as a fatal error.
 */
#include "lib/estado.hpp"

#include "comum/falha_fatal.hpp"

#include <utility>

namespace vantorell {

nlohmann::ordered_json aviso_em_json(const Aviso& aviso) {
    nlohmann::ordered_json objeto = nlohmann::ordered_json::object();
    objeto["slug"] = aviso.slug;
    objeto["texto"] = aviso.texto;
    objeto["tipo"] = aviso.tipo;
    return objeto;
}

void AvisosEmEspera::acrescentar(Aviso aviso) {
    const std::lock_guard trava(trava_);
    avisos_.push_back(std::move(aviso));
}

// The swap under the lock empties the list in one step, so a notice added at the same moment lands
// in this batch or the next, never in both and never lost.
std::vector<Aviso> AvisosEmEspera::tirar_todos() {
    std::vector<Aviso> tirados;
    const std::lock_guard trava(trava_);
    tirados.swap(avisos_);
    return tirados;
}

namespace {

template <class T> T& exigir(T* ponteiro, std::string_view nome) {
    if (ponteiro == nullptr) {
        falha_fatal(std::string("estado sem ") + std::string(nome));
    }
    return *ponteiro;
}

} // namespace

// sessao is built from the members cookies and cofre, as the parameters have been moved from by
// then. Members are initialised in the order the class declares them, so both must be declared
// before sessao. A null jar or vault stops in exigir.
Estado::Estado(ClienteSite cliente_site, ClienteSite cliente_sem_redirecionar,
               std::shared_ptr<JarraCookies> jarra, std::unique_ptr<Cofre> cofre_da_sessao,
               std::filesystem::path arquivo_sessao)
    : cliente(std::move(cliente_site)),
      cliente_sem_redirecionamento(std::move(cliente_sem_redirecionar)), cookies(std::move(jarra)),
      cofre(std::move(cofre_da_sessao)),
      sessao(exigir(cookies.get(), "jarra"), exigir(cofre.get(), "cofre"),
             std::move(arquivo_sessao)) {}

void EstadosGerenciados::registrar(std::unique_ptr<Estado> estado) {
    const std::lock_guard trava(trava_);
    // Replacing the state would destroy the object that pointers from earlier procurar calls still
    // refer to.
    if (estado_) {
        falha_fatal("estado registrado duas vezes");
    }
    estado_ = std::move(estado);
}

// The lock covers reading the pointer, not later use of the Estado behind it. Null until registrar
// has run.
Estado* EstadosGerenciados::procurar() const {
    const std::lock_guard trava(trava_);
    return estado_.get();
}

std::expected<std::reference_wrapper<Estado>, RecusaCasca>
obter_estado(const EstadosGerenciados& estados, std::string_view comando,
             std::string_view argumento) {
    if (Estado* estado = estados.procurar()) {
        return std::ref(*estado);
    }
    std::string texto = "no managed state for argument `";
    texto.append(argumento).append("` of command `").append(comando).append("`");
    return std::unexpected(RecusaCasca{std::move(texto)});
}

Estado& procurar_estado(const EstadosGerenciados& estados) {
    Estado* estado = estados.procurar();
    if (estado == nullptr) {
        falha_fatal("estado do aplicativo ausente");
    }
    return *estado;
}

} // namespace vantorell
