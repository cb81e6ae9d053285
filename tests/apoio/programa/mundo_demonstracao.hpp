#pragma once
// What the demo application meets: the fake site with its catalog, signed versions and the
// packages of every sample extension and effect (built and signed at start), and the
// folders of a computer that already holds a few of them.

#include "apoio/site_falso.hpp"
#include "lib/configuracao.hpp"

#include <filesystem>

namespace vantorell::teste {

// The site's own name and the download host that the packages come from.
[[nodiscard]] OpcoesSiteFalso opcoes_do_site_da_demonstracao();

// Every route. `sem_login`: the site takes any request as signed in.
void montar_site_da_demonstracao(SiteFalso& site, bool sem_login);

// Settings of the application against `site`; the all-users folders under `raiz`.
[[nodiscard]] Configuracao configuracao_da_demonstracao(const SiteFalso& site,
                                                        const std::filesystem::path& raiz);

// Under `home`: one extension with an update, one up to date with its previous version kept
// and awaiting the panel's confirmation, one in a folder of another name. Under `raiz`: one
// effect at an older version.
void preparar_disco_da_demonstracao(const std::filesystem::path& home,
                                    const std::filesystem::path& raiz);

} // namespace vantorell::teste
