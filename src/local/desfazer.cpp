#include "local/desfazer.hpp"

#include "lib/mensagens.hpp"
#include "local/bundle_id.hpp"
#include "local/pastas_cep.hpp"
#include "local/restaurar.hpp"
#include "local/trava.hpp"
#include "local/troca.hpp"
#include "painel/slug.hpp"

#include <sys/stat.h>

namespace vantorell {
namespace fs = std::filesystem;

namespace {

struct Produto {
    std::string bundle;
    std::vector<std::string> antigos;
};

struct Inicio {
    PermissaoOperacao permissao;
    Produto produto;
};

// Slug, gate (refused without a code, unlike the install), hosts guard, catalog entry.
std::expected<Inicio, ErroComando> comecar(PortaoOperacao& operacao, std::string_view slug,
                                           const ServicosDesfazer& servicos) {
    if (!slug_valido(slug)) {
        return std::unexpected(erro_de_texto(traduzir("Produto inválido.")));
    }
    auto permissao = operacao.tentar();
    if (!permissao) {
        return std::unexpected(erro_de_texto(traduzir("Outra operação está em andamento.")));
    }
    if (servicos.exigir_hosts_fechados) {
        if (auto r = servicos.exigir_hosts_fechados(); !r) {
            return std::unexpected(std::move(r.error()));
        }
    }
    Produto produto;
    const auto item = servicos.buscar_item ? servicos.buscar_item(slug) : std::nullopt;
    if (item) {
        produto.bundle = item->bundle;
        produto.antigos = item->antigos;
    } else {
        produto.bundle = bundle_do_slug(slug);
    }
    return Inicio{std::move(*permissao), std::move(produto)};
}

// A real copy (not a link) stands at this place.
bool copia_real(const fs::path& lugar) {
    struct stat st {};
    return ::lstat(lugar.c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
}

bool existe(const fs::path& lugar) {
    struct stat st {};
    return ::stat(lugar.c_str(), &st) == 0;
}

} // namespace

std::expected<void, ErroComando> desinstalar(PortaoOperacao& operacao, std::string_view slug,
                                             const ServicosDesfazer& servicos,
                                             const InjecaoDeFalhas& falhas) {
    auto inicio = comecar(operacao, slug, servicos);
    if (!inicio) {
        return std::unexpected(std::move(inicio.error()));
    }
    const Produto& produto = inicio->produto;
    const auto extensoes = pasta_cep_do_usuario();
    if (!extensoes) {
        return std::unexpected(
            erro_de_texto(traduzir("Pasta de extensões do usuário não encontrada.")));
    }
    const fs::path lugar = *extensoes / produto.bundle;
    // What an uninstall that died left in the slots goes first, whatever this one finds.
    limpar_sobras_da_pasta(vaga_anterior(produto.bundle).parent_path());
    // Only real older copies count: a lone link of an old id is no installed copy.
    bool ha_antiga = false;
    for (const std::string& antigo : produto.antigos) {
        ha_antiga = ha_antiga || (antigo != produto.bundle && copia_real(*extensoes / antigo));
    }
    const bool retirar_a_do_app = existe(lugar) || !ha_antiga;
    if (retirar_a_do_app) {
        // The refusals of the retiring itself come before the lock is looked at.
        if (auto r = conferir_pasta_da_extensao(lugar); !r) {
            return std::unexpected(erro_de_texto(std::move(r.error())));
        }
        if (!copia_real(lugar)) {
            return std::unexpected(
                erro_de_texto(traduzir("a extensão não está instalada nesta pasta")));
        }
    }
    // The panels swap under the same lock; an uninstall must not pull the folder from
    // under one of their updates. A copy whose id the lock cannot name (one the list derives
    // from a folder, such as "com.vantorell.meu-painel") is retired without it.
    auto trava = travar_se_tiver_nome(produto.bundle);
    if (!trava) {
        return std::unexpected(erro_de_texto(std::move(trava.error())));
    }
    if (retirar_a_do_app) {
        if (auto r = retirar_copia(lugar, vaga_anterior(produto.bundle), falhas); !r) {
            return std::unexpected(erro_de_texto(std::move(r.error())));
        }
    }
    // Otherwise the post-install check would later restore what the user removed.
    esquecer_conferencias(produto.bundle);
    const auto falhou = retirar_copias_antigas(*extensoes, produto.antigos, produto.bundle, falhas);
    if (!falhou.empty()) {
        std::string juntas;
        for (const std::string& f : falhou) {
            juntas += (juntas.empty() ? "" : "; ") + f;
        }
        return std::unexpected(erro_de_texto(traduzir_preencher(
            "Não deu para remover a cópia antiga ({falhas}).", {{"falhas", juntas}})));
    }
    return {};
}

std::expected<void, ErroComando> voltar_versao(PortaoOperacao& operacao, std::string_view slug,
                                               const ServicosDesfazer& servicos,
                                               const InjecaoDeFalhas& falhas) {
    auto inicio = comecar(operacao, slug, servicos);
    if (!inicio) {
        return std::unexpected(std::move(inicio.error()));
    }
    if (auto r = restaurar_anterior(inicio->produto.bundle, falhas); !r) {
        return std::unexpected(erro_de_texto(std::move(r.error())));
    }
    esquecer_conferencias(inicio->produto.bundle);
    return {};
}

} // namespace vantorell
