/*
 * Moves the installed copies of one bundle out of an extensions folder into a guard folder instead
 * of deleting them. For each copy that passes the filters, the guard folder is checked or made, an
 * older entry of the same name is set aside, the copy is moved in, and the older entry is then
 * deleted, or put back if the move failed. The guard is prepared inside the loop, so a run that
 * finds no copy to move does not get to that step.
 */
#include "local/guarda.hpp"

#include "comum/passo_de_arquivo.hpp"
#include "lib/mensagens.hpp"
#include "local/bundle_id.hpp"
#include "local/copia_local.hpp"
#include "local/pastas_cep.hpp"
#include "painel/pasta_do_app.hpp"

#include <cerrno>
#include <optional>
#include <sys/stat.h>

namespace vantorell {
namespace fs = std::filesystem;

namespace {

FalhaDaGuarda mensagem(std::string texto) {
    return FalhaDaGuarda{FalhaDaGuarda::Tipo::mensagem, std::move(texto)};
}

// The guard folder, made when missing; never a link, so no copy can be moved through one
// (the all-users guard is written as administrator).
std::expected<void, FalhaDaGuarda> preparar_guarda(const fs::path& guarda,
                                                   std::string_view escopo) {
    struct stat st {};
    // lstat describes the link itself; stat would follow it and the test for a link could never
    // succeed.
    if (::lstat(guarda.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            return std::unexpected(FalhaDaGuarda{FalhaDaGuarda::Tipo::guarda_link, {}});
        }
        return {};
    }
    std::error_code ec;
    fs::create_directories(guarda.parent_path(), ec);
    // The umask narrows both modes further: with 022, 0777 ends as 0755. For the all-users guard,
    // 0755 denies writing to group and others whatever the umask is.
    const mode_t modo = escopo == kLocalComum ? 0755 : 0777;
    // EEXIST is no failure, since another process may have made the folder after the first lstat.
    // What stands there now is examined by the second lstat below, which again refuses a link.
    if (!ec && ::mkdir(guarda.c_str(), modo) != 0 && errno != EEXIST) {
        ec.assign(errno, std::system_category());
    }
    passo_de_arquivo_feito("criar pasta");
    if (ec) {
        return std::unexpected(mensagem("criar a guarda: " + texto_do_erro(ec.value())));
    }
    if (::lstat(guarda.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
        return std::unexpected(FalhaDaGuarda{FalhaDaGuarda::Tipo::guarda_link, {}});
    }
    return {};
}

} // namespace

fs::path guarda_do_usuario() {
    return pasta_do_app() / "externas";
}

fs::path guarda_comum(const fs::path& pasta_comum) {
    // Being a sibling keeps the guard outside the extensions folder. The path must come without a
    // trailing slash: parent_path of "a/b/" is "a/b", which would put the guard inside that
    // folder.
    return pasta_comum.parent_path() / "vantorell-anterior";
}

std::expected<std::size_t, FalhaDaGuarda>
guardar_copias_externas(const fs::path& pasta, std::string_view escopo, std::string_view bundle,
                        const fs::path& guarda, bool pular_copia_do_app,
                        const InjecaoDeFalhas& falhas) {
    if (!bundle_id_valido(bundle)) {
        return std::unexpected(mensagem(traduzir("produto inválido")));
    }
    // What a run that died left in the guard goes first, whatever this one finds.
    limpar_sobras_da_pasta(guarda);
    std::size_t movidas = 0;
    for (const CopiaLocal& copia : listar_copias_instaladas(pasta, escopo)) {
        if (copia.bundle != bundle || copia.link ||
            (pular_copia_do_app && eh_copia_do_app(copia))) {
            continue;
        }
        const fs::path nome = fs::path(copia.caminho).filename();
        const fs::path origem = pasta / nome;
        // The link flag above dates from the listing; this asks again about the very path that is
        // about to be renamed.
        if (eh_link(origem)) {
            continue;
        }
        if (auto r = preparar_guarda(guarda, escopo); !r) {
            return std::unexpected(std::move(r.error()));
        }
        const fs::path alvo = guarda / nome;
        // An older guarded copy of that name goes aside first and is deleted only once this
        // one is in; on a failure it is put back.
        std::optional<fs::path> aparte;
        struct stat st {};
        if (::lstat(alvo.c_str(), &st) == 0) {
            // The older entry is renamed inside the guard, so it can be restored by a rename too.
            // It has to leave first because the move below does not replace an existing target.
            aparte = irmao_oculto(alvo, "anterior");
            if (auto e = renomear_sem_substituir(alvo, *aparte, falhas)) {
                return std::unexpected(mensagem(traduzir_preencher(
                    "limpar a guarda anterior: {e}", {{"e", texto_do_erro(e.value())}})));
            }
        }
        auto devolver = [&] {
            if (aparte) {
                (void)renomear_sem_substituir(*aparte, alvo);
            }
        };
        if (auto e = renomear_sem_substituir(origem, alvo, falhas)) {
            // Errors 32 and 33 mean a file in use and end the run without a second attempt. Any
            // other error falls through to mover_pasta, for instance EXDEV when the guard lies on
            // another volume, which a rename cannot cross.
            if (e.value() == 32 || e.value() == 33) {
                devolver();
                return std::unexpected(FalhaDaGuarda{FalhaDaGuarda::Tipo::em_uso, {}});
            }
            if (auto m = mover_pasta(origem, alvo, falhas); !m) {
                devolver();
                return std::unexpected(mensagem(std::move(m.error())));
            }
        }
        if (aparte) {
            (void)remover_tudo(*aparte);
        }
        ++movidas;
    }
    return movidas;
}

} // namespace vantorell
