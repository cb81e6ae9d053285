/*
 * Defines the hook's one instance; while null, passo_de_arquivo_feito does nothing.
 */
#include "comum/passo_de_arquivo.hpp"

namespace vantorell {

GanchoPassoDeArquivo gancho_passo_de_arquivo = nullptr;

} // namespace vantorell
