#include "local/troca.hpp"

#include "comum/passo_de_arquivo.hpp"
#include "lib/mensagens.hpp"
#include "local/bundle_id.hpp"
#include "local/caminhos_pacote.hpp"
#include "local/pastas_cep.hpp"
#include "painel/pasta_do_app.hpp"

#include <optional>
#include <sys/stat.h>

namespace vantorell {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view prefixo_do_fabricante = "com.vantorell.";

bool existe_sem_seguir(const fs::path& caminho) {
    struct stat st {};
    return ::lstat(caminho.c_str(), &st) == 0;
}

std::string com_erro(std::string_view modelo, std::string_view erro) {
    return traduzir_preencher(modelo, {{"e", erro}});
}

std::expected<void, std::string> criar_pai(const fs::path& caminho) {
    std::error_code ec;
    if (fs::create_directories(caminho.parent_path(), ec)) {
        passo_de_arquivo_feito("criar pasta");
    }
    if (ec) {
        return std::unexpected(texto_do_erro(ec.value()));
    }
    return {};
}

// What the slot held, renamed aside to a hidden sibling: put back when the moves that
// follow fail, deleted only once the new state stands.
class VagaAfastada {
public:
    [[nodiscard]] static std::expected<VagaAfastada, std::string>
    afastar(const fs::path& vaga, const InjecaoDeFalhas& falhas) {
        VagaAfastada v(vaga);
        if (!existe_sem_seguir(vaga)) {
            return v;
        }
        const fs::path aparte = irmao_oculto(vaga, "anterior");
        if (auto e = renomear_sem_substituir(vaga, aparte, falhas)) {
            return std::unexpected(texto_do_erro(e.value()));
        }
        v.aparte_ = aparte;
        return v;
    }

    void devolver() {
        if (aparte_ && !renomear_sem_substituir(*aparte_, vaga_)) {
            aparte_.reset();
        }
    }

    // A failed delete leaves a hidden leftover beside the slot; nothing is lost by it.
    void descartar() {
        if (aparte_) {
            (void)remover_tudo(*aparte_);
            aparte_.reset();
        }
    }

private:
    explicit VagaAfastada(fs::path vaga) : vaga_(std::move(vaga)) {}
    fs::path vaga_;
    std::optional<fs::path> aparte_;
};

// A whole copy of `origem` at `alvo` (absent), made beside it and renamed into place.
std::expected<void, std::string> copiar_para(const fs::path& origem, const fs::path& alvo,
                                             const InjecaoDeFalhas& falhas) {
    const fs::path copia = irmao_oculto(alvo, "copia");
    if (auto r = copiar_pasta(origem, copia, falhas); !r) {
        (void)remover_tudo(copia);
        return r;
    }
    if (auto e = renomear_sem_substituir(copia, alvo, falhas)) {
        (void)remover_tudo(copia);
        return std::unexpected(texto_do_erro(e.value()));
    }
    return {};
}

// The slot and the extensions folder lie on two volumes. The current copy is first copied
// into the slot while it stays in place; then the new one is copied beside the destination
// and exchanged with it. Whenever the process dies, the place and the slot each hold a
// whole copy and every hidden sibling is a spare.
std::expected<void, std::string> trocar_entre_volumes(const fs::path& staging,
                                                      const fs::path& destino,
                                                      const fs::path& anterior, VagaAfastada& vaga,
                                                      const InjecaoDeFalhas& falhas) {
    if (auto r = copiar_para(destino, anterior, falhas); !r) {
        vaga.devolver();
        return std::unexpected(com_erro("guardar a versão atual: {e}", r.error()));
    }
    fs::path sobra = irmao_oculto(destino, "copia");
    const auto falhou = [&](const std::string& e) -> std::expected<void, std::string> {
        (void)remover_tudo(sobra);
        // The slot's duplicate goes aside in one step before it is deleted.
        const fs::path duplicada = irmao_oculto(anterior, "anterior");
        if (!renomear_sem_substituir(anterior, duplicada)) {
            (void)remover_tudo(duplicada);
            vaga.devolver();
        }
        return std::unexpected(com_erro("instalar a versão nova: {e}", e));
    };
    if (auto r = copiar_pasta(staging, sobra, falhas); !r) {
        return falhou(r.error());
    }
    if (trocar_de_lugar(sobra, destino, falhas)) {
        // No exchange on that volume: two renames, the current copy whole in the slot.
        const fs::path nova = sobra;
        sobra = irmao_oculto(destino, "removendo");
        if (auto e = renomear_sem_substituir(destino, sobra, falhas)) {
            sobra = nova;
            return falhou(texto_do_erro(e.value()));
        }
        if (auto e = renomear_sem_substituir(nova, destino, falhas)) {
            (void)renomear_sem_substituir(sobra, destino);
            sobra = nova;
            return falhou(texto_do_erro(e.value()));
        }
    }
    (void)remover_tudo(sobra);   // the replaced copy, whole in the slot already
    (void)remover_tudo(staging); // the new copy, whole in place already
    vaga.descartar();
    return {};
}

} // namespace

fs::path vaga_anterior(std::string_view bundle) {
    return caminhos_do_pacote(pasta_do_app(), bundle, "").anterior;
}

std::expected<void, std::string> conferir_pasta_da_extensao(const fs::path& pasta) {
    const std::string nome = texto_do_caminho(pasta.filename());
    if (nome.size() < prefixo_do_fabricante.size() || !nome.starts_with(prefixo_do_fabricante)) {
        return std::unexpected(
            traduzir_preencher("{nome} não é uma extensão Vantorell", {{"nome", nome}}));
    }
    if (eh_link(pasta)) {
        return std::unexpected(traduzir_preencher(
            "{nome} é um link (instalação de desenvolvimento); o app não mexe nela",
            {{"nome", nome}}));
    }
    return {};
}

std::expected<void, std::string> trocar_versao(const fs::path& staging, const fs::path& destino,
                                               const fs::path& anterior,
                                               const InjecaoDeFalhas& falhas) {
    if (auto r = conferir_pasta_da_extensao(destino); !r) {
        return r;
    }
    if (auto r = criar_pai(destino); !r) {
        return std::unexpected(com_erro("criar pasta de extensoes: {e}", r.error()));
    }
    limpar_sobras(destino);
    limpar_sobras(staging);
    limpar_sobras(anterior);
    if (!existe_sem_seguir(destino)) {
        if (auto r = mover_pasta(staging, destino, falhas); !r) {
            return std::unexpected(com_erro("instalar a versão nova: {e}", r.error()));
        }
        return {};
    }
    if (auto r = criar_pai(anterior); !r) {
        return r;
    }
    auto vaga = VagaAfastada::afastar(anterior, falhas);
    if (!vaga) {
        return std::unexpected(com_erro("limpar copia anterior: {e}", vaga.error()));
    }
    // Where the volume allows it, the new copy waits in the slot and then changes places
    // with the current one in a single step: the extension's place is never empty, and a
    // death at any point leaves a whole copy there and one in the slot.
    // Otherwise (another volume, a file system that cannot exchange) the moves below run.
    // A test that fails the exchange makes this whole road unavailable.
    if (!falhas.falha(Passo::trocar, anterior) && !renomear_sem_substituir(staging, anterior)) {
        const std::error_code trocado = trocar_de_lugar(anterior, destino);
        if (!trocado) {
            vaga->descartar();
            return {};
        }
        if (auto e = renomear_sem_substituir(anterior, staging)) {
            // The new copy stays in the slot; the current one was never touched.
            return std::unexpected(
                com_erro("instalar a versão nova: {e}", texto_do_erro(e.value())));
        }
        if (trocado == std::errc::cross_device_link) {
            return trocar_entre_volumes(staging, destino, anterior, *vaga, falhas);
        }
    }
    if (auto r = mover_pasta(destino, anterior, falhas); !r) {
        vaga->devolver();
        return std::unexpected(com_erro("guardar a versão atual: {e}", r.error()));
    }
    if (auto r = mover_pasta(staging, destino, falhas); !r) {
        // The current copy goes back; only then may the slot get its older content back.
        // Should that move fail too, the older content stays hidden beside the slot.
        if (mover_pasta(anterior, destino, falhas)) {
            vaga->devolver();
        }
        return std::unexpected(com_erro("instalar a versão nova: {e}", r.error()));
    }
    vaga->descartar();
    return {};
}

std::expected<void, std::string> retirar_copia(const fs::path& copia, const fs::path& anterior,
                                               const InjecaoDeFalhas& falhas) {
    if (auto r = conferir_pasta_da_extensao(copia); !r) {
        return r;
    }
    if (!existe_sem_seguir(copia)) {
        return std::unexpected(traduzir("a extensão não está instalada nesta pasta"));
    }
    if (auto r = criar_pai(anterior); !r) {
        return r;
    }
    limpar_sobras(anterior);
    limpar_sobras(copia);
    auto vaga = VagaAfastada::afastar(anterior, falhas);
    if (!vaga) {
        return std::unexpected(com_erro("limpar copia anterior: {e}", vaga.error()));
    }
    if (auto r = mover_pasta(copia, anterior, falhas); !r) {
        vaga->devolver();
        return std::unexpected(r.error());
    }
    vaga->descartar();
    return {};
}

std::vector<std::string> retirar_copias_antigas(const fs::path& pasta,
                                                const std::vector<std::string>& antigos,
                                                std::string_view proprio,
                                                const InjecaoDeFalhas& falhas) {
    std::vector<std::string> falhou;
    for (const std::string& b : antigos) {
        if (b == proprio) {
            continue;
        }
        if (!bundle_id_valido(b)) {
            // Its paths would leave the extensions folder and the slot folder.
            falhou.push_back(b + ": " + traduzir("produto inválido"));
            continue;
        }
        const fs::path lugar = pasta / b;
        if (!existe_sem_seguir(lugar) || eh_link(lugar)) {
            continue;
        }
        if (auto r = retirar_copia(lugar, vaga_anterior(b), falhas); !r) {
            falhou.push_back(b + ": " + r.error());
        }
    }
    return falhou;
}

} // namespace vantorell
