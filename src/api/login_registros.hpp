#pragma once
// The records of the browser sign-in: what the site answers to a start and to a poll, and
// what the two sign-in commands answer to the page.

#include "comum/json_campos.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vantorell {

// The site's answer to the start request; kept exactly as received while pending.
struct PedidoLogin {
    std::string requestId;
    std::string pollSecret;
    std::string userCode;
    std::string verifyPath;
    std::uint64_t expiresIn = 0; // seconds
    std::uint64_t interval = 0;  // seconds

    friend bool operator==(const PedidoLogin&, const PedidoLogin&) = default;
};

// Answer of `login_site_iniciar`.
struct LoginIniciado {
    std::string codigo;
    std::string url;
    std::uint64_t intervalo = 0;
    std::uint64_t expiraEm = 0;

    friend bool operator==(const LoginIniciado&, const LoginIniciado&) = default;
};

// The site's answer to a poll that reports approval.
struct Aprovado {
    std::optional<std::string> email;
};

// Answer of `login_site_consultar`.
struct RespostaConsulta {
    enum class Estado { pendente, aprovado, expirado };
    Estado estado = Estado::expirado;
    // Only with `aprovado`; an absent e-mail is the empty text.
    std::string email;

    friend bool operator==(const RespostaConsulta&, const RespostaConsulta&) = default;
};

[[nodiscard]] Campo<PedidoLogin> ler_pedido_login(const nlohmann::json& valor);
[[nodiscard]] Campo<Aprovado> ler_aprovado(const nlohmann::json& valor);

[[nodiscard]] nlohmann::ordered_json para_json(const LoginIniciado& login);
[[nodiscard]] nlohmann::ordered_json para_json(const RespostaConsulta& resposta);

// The confirmation page's path must begin with "/app/autorizar?c=" byte for byte.
[[nodiscard]] bool caminho_de_verificacao_valido(std::string_view verify_path);

// Base address, "/", the language code, then the verify path as received.
[[nodiscard]] std::string endereco_de_login(std::string_view endereco_do_site,
                                            std::string_view codigo_idioma,
                                            std::string_view verify_path);

// The page's view of a started sign-in: the interval clamped into 2..10 s, the lifetime
// capped at 900 s.
[[nodiscard]] LoginIniciado montar_login_iniciado(const PedidoLogin& pedido, std::string url);

} // namespace vantorell
