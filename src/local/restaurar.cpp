#include "local/restaurar.hpp"

#include "comum/arquivos.hpp"
#include "comum/passo_de_arquivo.hpp"
#include "lib/mensagens.hpp"
#include "local/atributo_xml.hpp"
#include "local/bundle_id.hpp"
#include "local/caminhos_pacote.hpp"
#include "local/pastas_cep.hpp"
#include "local/trava.hpp"
#include "local/troca.hpp"
#include "painel/conferencias.hpp"
#include "painel/pasta_do_app.hpp"
#include "painel/slug.hpp"

#include <algorithm>
#include <sys/stat.h>

namespace vantorell {
namespace fs = std::filesystem;

namespace {

// A manifest larger than this is no manifest.
constexpr std::size_t limite_do_manifesto = std::size_t{1} << 20;

// The slot holds a copy of this very bundle: a real folder (not a link) whose manifest
// names it. Anything else is not swapped into the user's folder.
bool guarda_copia_do_bundle(const fs::path& vaga, std::string_view bundle) {
    struct stat st {};
    if (::lstat(vaga.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    const auto manifesto =
        ler_arquivo_limitado(vaga / "CSXS" / "manifest.xml", limite_do_manifesto);
    if (!manifesto) {
        return false;
    }
    const auto id = ler_atributo_xml(*manifesto, "ExtensionBundleId");
    return id && *id == bundle;
}

// The maker's well-formed ids, and those the list derives an item from (the prefix and a
// slug): neither can name a place outside the extensions folder or the slots.
bool bundle_aceito(std::string_view bundle) {
    return bundle_id_valido(bundle) || (bundle.starts_with(kPrefixoBundle) &&
                                        slug_valido(bundle.substr(kPrefixoBundle.size())));
}

} // namespace

std::expected<void, std::string> restaurar_anterior(std::string_view bundle,
                                                    const InjecaoDeFalhas& falhas) {
    if (!bundle_aceito(bundle)) {
        return std::unexpected(traduzir("produto inválido")); // before any path is built
    }
    const auto extensoes = pasta_cep_do_usuario();
    if (!extensoes) {
        return std::unexpected(traduzir("pasta de extensões não encontrada"));
    }
    const fs::path alvo = *extensoes / std::string(bundle);
    const CaminhosPacote caminhos = caminhos_do_pacote(pasta_do_app(), bundle, "");
    const fs::path& staging = caminhos.staging;
    const fs::path& vaga = caminhos.anterior;
    if (!guarda_copia_do_bundle(vaga, bundle)) {
        return std::unexpected(traduzir("não há versão anterior guardada"));
    }
    // Refused here, before the slot moves: the swap would refuse it only after.
    if (auto r = conferir_pasta_da_extensao(alvo); !r) {
        return r;
    }
    // A copy whose id the lock cannot name, which only an uninstall put in its slot, comes
    // back without the lock.
    auto trava = travar_se_tiver_nome(bundle);
    if (!trava) {
        return std::unexpected(std::move(trava.error()));
    }
    if (auto r = remover_tudo(staging, falhas); !r) {
        return std::unexpected(traduzir_preencher("limpar staging: {e}", {{"e", r.error()}}));
    }
    // The two copies change places in one step where the volume allows it: the slot is
    // never empty and the extension's place never either, whenever the process dies.
    // Otherwise the slot goes through the staging folder and the swap below.
    if (struct stat st{}; ::lstat(alvo.c_str(), &st) == 0 && !trocar_de_lugar(vaga, alvo, falhas)) {
        return {}; // the lock goes with `trava`
    }
    std::error_code ec;
    if (fs::create_directories(staging.parent_path(), ec)) {
        passo_de_arquivo_feito("criar pasta");
    }
    if (ec) {
        return std::unexpected(texto_do_erro(ec.value()));
    }
    if (auto e = renomear_sem_substituir(vaga, staging, falhas)) {
        return std::unexpected(
            traduzir_preencher("preparar a anterior: {e}", {{"e", texto_do_erro(e.value())}}));
    }
    auto trocado = trocar_versao(staging, alvo, vaga, falhas);
    if (!trocado) {
        // The swap put the current copy back; the previous one goes back to its slot.
        (void)renomear_sem_substituir(staging, vaga);
    }
    if (*trava) {
        soltar_trava(**trava);
    }
    return trocado;
}

void esquecer_conferencias(std::string_view bundle) {
    std::vector<Conferencia> registros = ler_conferencias();
    std::erase_if(registros, [bundle](const Conferencia& c) { return c.bundle == bundle; });
    gravar_conferencias(registros);
}

} // namespace vantorell
