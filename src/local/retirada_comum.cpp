/*
 * Has an elevated helper withdraw the all-users copy of an extension and turns the outcome into
 * nothing or a translated text. retirar_copia_comum sends the request and checks for a failed
 * launch, a refusal and an exit code, in that order. texto_do_codigo_de_retirada words the code,
 * and no text means success. For osascript, script_de_retirada builds the command and
 * codigo_da_saida_de_erro reads its error output back into a code of the same kind.
 */
#include "local/retirada_comum.hpp"

#include "comum/espacos.hpp"
#include "comum/utf8.hpp"
#include "efeitos/entrada.hpp"
#include "lib/mensagens.hpp"

#include <cerrno>
#include <charconv>
#include <limits>
#include <system_error>

namespace vantorell {
namespace {

std::string texto_da_recusa() {
    return traduzir("A permissão de administrador foi recusada. Nada foi alterado.");
}

// "quoted form of" an AppleScript string holding the value.
std::string citado(std::string_view valor) {
    // Two layers of quoting: the backslashes keep the value inside its AppleScript literal, and
    // "quoted form of" quotes it for the shell when the script runs. The value a"b gives quoted
    // form of "a\"b".
    std::string texto = "\"";
    for (const char c : utf8_com_substituicao(valor)) {
        if (c == '\\' || c == '"') {
            texto.push_back('\\');
        }
        texto.push_back(c);
    }
    texto.push_back('"');
    return "quoted form of " + texto;
}

std::optional<CodigoAjudante> inteiro_de_32_bits(std::string_view texto) {
    if (!texto.empty() && texto.front() == '+') {
        // from_chars takes a minus but no plus, so the plus is dropped here. Without the next
        // check "+-5" would then be read as -5.
        texto.remove_prefix(1);
        if (!texto.empty() && texto.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t valor = 0;
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
    // The whole text must be the number: "13x" stops at the x and is refused. The limits are
    // compared while the value is still 64 bits wide, so the cast below cannot change it.
    if (texto.empty() || erro != std::errc{} || fim != texto.data() + texto.size() ||
        valor < std::numeric_limits<CodigoAjudante>::min() ||
        valor > std::numeric_limits<CodigoAjudante>::max()) {
        return std::nullopt;
    }
    return static_cast<CodigoAjudante>(valor);
}

} // namespace

std::string mensagem_de_retirada(const FalhaDaGuarda& falha) {
    switch (falha.tipo) {
    case FalhaDaGuarda::Tipo::em_uso:
        return traduzir("Um arquivo da cópia antiga está em uso. Feche o Premiere e o After "
                        "Effects e tente de novo.");
    case FalhaDaGuarda::Tipo::guarda_link:
        // Nothing is moved through a guard folder that is a link: the system's own words.
        return traduzir_preencher("Não deu para tirar a cópia antiga ({e}).",
                                  {{"e", std::error_code(ELOOP, std::system_category())}});
    case FalhaDaGuarda::Tipo::guarda_nao_serve:
        // This function and texto_do_codigo_de_retirada call each other, each for one case that
        // the other answers with a fixed text, so the calls end there.
        return traduzir_preencher(
            "Não deu para tirar a cópia antiga ({e}).",
            {{"e", texto_do_codigo_de_retirada(codigo_guarda_nao_serve).value_or("")}});
    case FalhaDaGuarda::Tipo::mensagem:
        break;
    }
    return traduzir_preencher("Não deu para tirar a cópia antiga ({e}).", {{"e", falha.texto}});
}

std::optional<std::string> texto_do_codigo_de_retirada(CodigoAjudante codigo) {
    switch (codigo) {
    case codigo_ok:
        return std::nullopt;
    case codigo_pedido_invalido:
        return traduzir("Pedido inválido ao instalador.");
    case codigo_falha_de_arquivo:
        return traduzir("Não deu para tirar a cópia instalada para todos os usuários.");
    case codigo_caminho_link:
        return traduzir(
            "A pasta de extensões para todos os usuários é um link; o app não mexe nela.");
    case codigo_em_uso:
        return mensagem_de_retirada(FalhaDaGuarda{FalhaDaGuarda::Tipo::em_uso, {}});
    case codigo_guarda_nao_serve:
        return traduzir("A pasta de guarda ao lado das extensões para todos os usuários não é "
                        "uma pasta só do administrador; o app não mexe nela.");
    default:
        return traduzir_preencher("O passo de administrador terminou com o código {codigo}.",
                                  {{"codigo", codigo}});
    }
}

std::expected<void, std::string> retirar_copia_comum(Elevador& elevador, std::string_view bundle) {
    auto saida = elevador.executar({std::string(opcao_retirar_comum), std::string(bundle)});
    if (!saida) {
        if (saida.error().falha == FalhaElevacao::caminho_do_app) {
            return std::unexpected(
                traduzir_preencher("caminho do app: {e}", {{"e", saida.error().descricao}}));
        }
        return std::unexpected(traduzir_preencher("pedir a senha de administrador: {e}",
                                                  {{"e", saida.error().descricao}}));
    }
    // Looked at before the status, so a refusal gets its own text and not that of an exit code.
    if (saida->recusada) {
        return std::unexpected(texto_da_recusa());
    }
    // A helper ended by a signal did not say what it did.
    const CodigoAjudante codigo = saida->status.value_or(codigo_falha_de_arquivo);
    if (auto texto = texto_do_codigo_de_retirada(codigo)) {
        return std::unexpected(std::move(*texto));
    }
    return {};
}

std::string script_de_retirada(std::string_view executavel, std::string_view bundle) {
    // The blank is joined outside the quoted values, so the shell sees three separate words even
    // when a value holds spaces.
    constexpr std::string_view kJuncao = " & \" \" & ";
    std::string script = "do shell script ";
    script += citado(executavel);
    script += kJuncao;
    script += citado(opcao_retirar_comum);
    script += kJuncao;
    script += citado(bundle);
    script += " with administrator privileges";
    return script;
}

std::expected<CodigoAjudante, std::string> codigo_da_saida_de_erro(std::string_view erros) {
    const std::string texto = utf8_com_substituicao(erros);
    // Searched before any code is parsed; otherwise "(-128)" would come back as an ordinary
    // number.
    if (texto.find("-128") != std::string::npos) {
        return std::unexpected(texto_da_recusa());
    }
    std::string_view resto = aparar_espacos(texto);
    // The last parenthesis counts, as the message may hold others: "error (x) (13)" leaves "13)",
    // then "13". Without one, the whole trimmed text is tried as the number.
    if (const auto abre = resto.rfind('('); abre != std::string_view::npos) {
        resto.remove_prefix(abre + 1);
    }
    while (!resto.empty() && resto.back() == ')') {
        resto.remove_suffix(1);
    }
    // Output that holds no number becomes a file failure, so it is not taken for success.
    return inteiro_de_32_bits(resto).value_or(codigo_falha_de_arquivo);
}

} // namespace vantorell
