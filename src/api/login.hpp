#pragma once
// The native side of the browser sign-in: start a sign-in request on the site, and poll it
// until it is approved or has expired. The pending request lives in `LoginPendente`.

#include "api/cliente_site.hpp"
#include "api/erro_api.hpp"
#include "api/login_pendente.hpp"
#include "api/login_registros.hpp"
#include "api/sessao.hpp"
#include "lib/idioma.hpp"

#include <expected>
#include <functional>

namespace vantorell {

inline constexpr std::string_view kCaminhoInicioLogin = "/api/app/auth/start";
inline constexpr std::string_view kCaminhoConsultaLogin = "/api/app/auth/poll";

// The best-effort session save run after an approval; it reports nothing.
using GuardarSessao = std::function<void()>;

// `login_site_iniciar`: asks the site for a sign-in request through `cliente` (the
// redirect-following client). On success the request replaces any pending one and the page
// gets the confirmation address in `idioma`; on any failure nothing is stored.
[[nodiscard]] std::expected<LoginIniciado, ErroApi>
login_site_iniciar(const ClienteSite& cliente, LoginPendente& pendente, Idioma idioma);

// `login_site_consultar`: polls the pending request (none pending: "expirado" without asking
// the site). 202 pending, 410 expired (forgotten), 200 approved (forgotten, then `guardar`);
// any failure keeps the pending request.
[[nodiscard]] std::expected<RespostaConsulta, ErroApi>
login_site_consultar(const ClienteSite& cliente, LoginPendente& pendente,
                     const GuardarSessao& guardar);
// The same, saving the session into `armazem` (`guardar_sessao`) after an approval.
[[nodiscard]] std::expected<RespostaConsulta, ErroApi>
login_site_consultar(const ClienteSite& cliente, LoginPendente& pendente, ArmazemSessao& armazem);

} // namespace vantorell
