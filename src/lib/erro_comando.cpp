/*
 * Makes the one error record that commands fail with, from a text, a text with a code or a site
 * failure, and turns it into JSON for the page.
 */
#include "lib/erro_comando.hpp"

#include <utility>

namespace vantorell {

ErroComando erro_de_texto(std::string texto) {
    return ErroComando{std::move(texto), std::nullopt};
}

ErroComando erro_com_codigo(std::string mensagem, std::string codigo) {
    return ErroComando{std::move(mensagem), std::move(codigo)};
}

ErroComando erro_de_api(ErroApi erro) {
    return ErroComando{std::move(erro.mensagem), std::move(erro.codigo)};
}

nlohmann::json erro_em_json(const ErroComando& erro) {
    nlohmann::json objeto = nlohmann::json::object();
    // The key is written even without a code, as null, so the object has the same two keys each
    // time.
    objeto["codigo"] = erro.codigo ? nlohmann::json(*erro.codigo) : nlohmann::json(nullptr);
    objeto["mensagem"] = erro.mensagem;
    return objeto;
}

} // namespace vantorell
