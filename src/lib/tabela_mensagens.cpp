/*
 * Holds the translations as compile-time rows, each using the same placeholder names in all three
 * columns because filling happens after translation.
 */
#include "lib/tabela_mensagens.hpp"

#include <array>

namespace vantorell {
namespace {

// Incomplete: being filled row by row.
constexpr std::array kTabela = {
    LinhaMensagem{"Sem conexão com o site ({e}).", "No connection to the site ({e}).",
                  "サイトに接続できません（{e}）。"},
    LinhaMensagem{"O site respondeu {status}.", "The site responded with {status}.",
                  "サイトの応答: {status}。"},
};

} // namespace

// The span views static storage and never dangles.
std::span<const LinhaMensagem> tabela_mensagens() {
    return kTabela;
}

} // namespace vantorell
