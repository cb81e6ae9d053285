/*
 * Signs in by polling. The start call stores the site's request in `LoginPendente`, and each poll
 * copies it, sends its id and secret, and maps the answer's status to a state. A poll with nothing
 * stored reports expired without sending anything. The stored request is cleared by a 410 or a
 * decoded 200; other outcomes leave it, so the same request can be polled again.
 */
#include "api/login.hpp"

#include "api/requisicao.hpp"
#include "lib/mensagens.hpp"

namespace vantorell {

std::expected<LoginIniciado, ErroApi> login_site_iniciar(const ClienteSite& cliente,
                                                         LoginPendente& pendente, Idioma idioma) {
    PedidoJson pedido;
    pedido.metodo = "POST";
    pedido.caminho = kCaminhoInicioLogin;
    pedido.corpo = nlohmann::ordered_json::object();
    auto recebido = pedir_json<PedidoLogin>(cliente, pedido, ler_pedido_login);
    if (!recebido) {
        return std::unexpected(std::move(recebido.error()));
    }
    // The page opens this address in the browser: it must stay on the site's own page.
    if (!caminho_de_verificacao_valido(recebido->verifyPath)) {
        return std::unexpected(
            ErroApi{.mensagem = traduzir("O site respondeu um endereço inesperado."),
                    .codigo = std::nullopt,
                    .status = 0});
    }
    std::string url = endereco_de_login(cliente.endereco_do_site(), codigo_do_idioma(idioma),
                                        recebido->verifyPath);
    LoginIniciado iniciado = montar_login_iniciado(*recebido, std::move(url));
    // Stored last, since the lines above still read `*recebido` and this moves from it. A start
    // that fails earlier leaves the previous pending request untouched.
    pendente.substituir(std::move(*recebido));
    return iniciado;
}

std::expected<RespostaConsulta, ErroApi> login_site_consultar(const ClienteSite& cliente,
                                                              LoginPendente& pendente,
                                                              const GuardarSessao& guardar) {
    // A copy, so the lock is never held while the request is under way.
    const std::optional<PedidoLogin> pedido = pendente.copiar();
    if (!pedido) {
        return RespostaConsulta{.estado = RespostaConsulta::Estado::expirado, .email = {}};
    }

    nlohmann::ordered_json corpo = nlohmann::ordered_json::object();
    corpo["pollSecret"] = pedido->pollSecret;
    corpo["requestId"] = pedido->requestId;
    PedidoJson pedido_json;
    pedido_json.metodo = "POST";
    pedido_json.caminho = kCaminhoConsultaLogin;
    pedido_json.corpo = std::move(corpo);
    PedidoHttp http = pedido_http(cliente, pedido_json);
    // The body of a pending or expired answer is not read.
    http.ler_corpo = [](const CabecaHttp& cabeca) {
        return cabeca.status != 202 && cabeca.status != 410;
    };
    ResultadoHttp resultado = cliente.enviar(http);

    if (!resultado.cabeca) {
        return std::unexpected(
            erro_de_rede(resultado.falha ? resultado.falha->descricao : "no answer"));
    }
    // The status is judged before `falha`: a 202 or 410 says all that is needed even if the
    // transfer then broke, while a 200 is worthless without its whole body.
    switch (resultado.cabeca->status) {
    case 202:
        return RespostaConsulta{.estado = RespostaConsulta::Estado::pendente, .email = {}};
    case 410:
        pendente.limpar();
        return RespostaConsulta{.estado = RespostaConsulta::Estado::expirado, .email = {}};
    case 200: {
        if (resultado.falha) {
            return std::unexpected(erro_de_rede(resultado.falha->descricao));
        }
        auto aprovado = decodificar_corpo<Aprovado>(resultado.corpo, ler_aprovado);
        if (!aprovado) {
            return std::unexpected(std::move(aprovado.error()));
        }
        // Cleared after decoding, not before, so a cut or malformed 200 keeps the request for
        // another poll. The session is saved after that, and an empty `guardar` skips the saving.
        pendente.limpar();
        if (guardar) {
            guardar();
        }
        return RespostaConsulta{.estado = RespostaConsulta::Estado::aprovado,
                                .email = aprovado->email.value_or("")};
    }
    default:
        return std::unexpected(erro_de_resposta(resultado));
    }
}

std::expected<RespostaConsulta, ErroApi>
login_site_consultar(const ClienteSite& cliente, LoginPendente& pendente, ArmazemSessao& armazem) {
    // Read before the poll: a sign-out meanwhile must not be undone by saving its answer.
    const std::uint64_t geracao = geracao_da_sessao(armazem);
    // The lambda selects the overload above, which calls it before returning and only on approval,
    // so holding `armazem` by reference is enough; the generation is copied to keep the value read
    // before sending.
    return login_site_consultar(cliente, pendente,
                                [&armazem, geracao] { guardar_sessao_desde(armazem, geracao); });
}

} // namespace vantorell
