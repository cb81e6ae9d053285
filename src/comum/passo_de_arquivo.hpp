#pragma once
// Every step that changes a folder reports itself here once it is done, so that a crash
// test can end the process right after any one of them and look at what is left. The
// product never sets the hook: a step costs one load and one branch.

namespace vantorell {

// `passo` names the kind of step ("renomear", "apagar", ...), for the test's report.
using GanchoPassoDeArquivo = void (*)(const char* passo);

// Set only by tests.
extern GanchoPassoDeArquivo gancho_passo_de_arquivo;

inline void passo_de_arquivo_feito(const char* passo) {
    if (gancho_passo_de_arquivo != nullptr) {
        gancho_passo_de_arquivo(passo);
    }
}

} // namespace vantorell
