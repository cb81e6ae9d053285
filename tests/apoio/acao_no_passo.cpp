/*
 * Hooks a test's callable into the process-wide pointer `gancho_passo_de_arquivo`: the constructor
 * stores it and points the seam at `ao_passo`, which passes each step's name on, and the
 * destructor clears both.
 */
#include "apoio/acao_no_passo.hpp"

#include "comum/passo_de_arquivo.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vantorell::teste {
namespace {

// One at a time: the seam is one pointer for the whole process.
std::function<void(std::string_view)>& acao_atual() {
    static std::function<void(std::string_view)> acao;
    return acao;
}

void ao_passo(const char* passo) {
    if (acao_atual()) {
        acao_atual()(passo);
    }
}

} // namespace

AcaoNoPasso::AcaoNoPasso(std::function<void(std::string_view passo)> acao) {
    if (gancho_passo_de_arquivo != nullptr) {
        std::fputs("AcaoNoPasso: the step seam is already taken\n", stderr);
        std::abort();
    }
    acao_atual() = std::move(acao);
    // Set after the action is stored, so a step never finds an empty one.
    gancho_passo_de_arquivo = &ao_passo;
}

AcaoNoPasso::~AcaoNoPasso() {
    gancho_passo_de_arquivo = nullptr;
    acao_atual() = nullptr;
}

} // namespace vantorell::teste
