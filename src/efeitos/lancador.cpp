/*
 * Runs a helper mode through the elevated launcher and reduces the ways it can end to a code or a
 * text for the user. agendar_instalador puts the blocking call on the pool and aguardar_instalador
 * collects its result from the future. A refused prompt can show up in two ways, as the launcher's
 * own flag or as a code in the output, and both give the same text.
 */
#include "efeitos/lancador.hpp"

#include "comum/espacos.hpp"
#include "comum/utf8.hpp"
#include "lib/mensagens.hpp"

#include <cstdint>
#include <exception>
#include <limits>
#include <optional>

namespace vantorell {
namespace {

// Just one final line feed is taken off, so "ok\r\n-5\r\n" gives "-5", while "0\n\n" gives an
// empty line, which then fails as a number.
std::string_view ultima_linha(std::string_view texto) {
    if (texto.ends_with('\n')) {
        texto.remove_suffix(1);
    }
    if (const std::size_t quebra = texto.rfind('\n'); quebra != std::string_view::npos) {
        texto.remove_prefix(quebra + 1);
    }
    if (texto.ends_with('\r')) {
        texto.remove_suffix(1);
    }
    return texto;
}

// The sign is applied after the digits, so the loop has to let 2147483648 through: with "-" it is
// the smallest 32-bit value, without it the range check at the end refuses it. A lone sign is no
// number.
std::optional<std::int32_t> inteiro_de_32_bits(std::string_view texto) {
    bool negativo = false;
    if (!texto.empty() && (texto.front() == '+' || texto.front() == '-')) {
        negativo = texto.front() == '-';
        texto.remove_prefix(1);
    }
    if (texto.empty()) {
        return std::nullopt;
    }
    std::int64_t valor = 0;
    for (const char c : texto) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        valor = valor * 10 + (c - '0');
        // Past 2^31 nothing fits any more, and stopping here keeps the sum from overflowing.
        if (valor > std::int64_t{1} << 31) {
            return std::nullopt;
        }
    }
    if (negativo) {
        valor = -valor;
    }
    if (valor < std::numeric_limits<std::int32_t>::min() ||
        valor > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(valor);
}

std::string texto_da_recusa() {
    return traduzir("A permissão de administrador foi recusada. Nada foi alterado.");
}

} // namespace

ResultadoDoInstalador ler_codigo_do_instalador(std::string_view saida) {
    const std::string texto = utf8_com_substituicao(saida);
    const auto codigo = inteiro_de_32_bits(aparar_espacos(ultima_linha(texto)));
    if (!codigo) {
        return std::unexpected(traduzir("Não foi possível saber se o instalador terminou bem."));
    }
    if (*codigo == codigo_senha_recusada) {
        return std::unexpected(texto_da_recusa());
    }
    // Other codes, non-zero ones included, come back as values, so having a value does not yet
    // mean that the helper succeeded.
    return *codigo;
}

ResultadoDoInstalador executar_como_administrador(Elevador& elevador,
                                                  const std::vector<std::string>& argumentos) {
    auto saida = elevador.executar(argumentos);
    if (!saida) {
        if (saida.error().falha == FalhaElevacao::caminho_do_app) {
            return std::unexpected(
                traduzir_preencher("caminho do app: {e}", {{"e", saida.error().descricao}}));
        }
        return std::unexpected(traduzir("O instalador não pôde ser acompanhado."));
    }
    // Tested before the output is read, so a refusal is not reported as an unknown outcome.
    if (saida->recusada) {
        return std::unexpected(texto_da_recusa());
    }
    return ler_codigo_do_instalador(saida->saida);
}

TarefaDoInstalador agendar_instalador(PoolDeThreads& bloqueantes,
                                      std::shared_ptr<Elevador> elevador,
                                      std::vector<std::string> argumentos) {
    // The task owns the arguments and a share of the launcher, so both last until it has run, even
    // if the caller has returned by then.
    return bloqueantes.enviar([elevador = std::move(elevador), argumentos = std::move(argumentos)] {
        return executar_como_administrador(*elevador, argumentos);
    });
}

ResultadoDoInstalador aguardar_instalador(TarefaDoInstalador& tarefa) {
    try {
        // get() rethrows what the task threw and uses up the future, so call this once per task.
        return tarefa.get();
    } catch (const std::exception& erro) {
        return std::unexpected(std::string(erro.what()));
    }
}

} // namespace vantorell
