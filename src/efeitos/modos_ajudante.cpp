#include "efeitos/modos_ajudante.hpp"

#include "comum/caixa_ascii.hpp"
#include "comum/pasta_aberta.hpp"
#include "comum/utf8.hpp"
#include "efeitos/leitura_do_pacote.hpp"
#include "efeitos/nomes_efeito.hpp"
#include "efeitos/pacote_efeito.hpp"
#include "efeitos/remocao_efeito.hpp"
#include "efeitos/trocas_efeito.hpp"
#include "local/bundle_id.hpp"
#include "local/guarda.hpp"
#include "local/pastas_cep.hpp"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell {
namespace {

constexpr std::size_t tamanho_do_grupo = 5;
constexpr std::size_t maximo_de_grupos = 16;

// "versao.txt" while it waits for the bundles, named like a staged bundle.
std::string versao_preparada() {
    return std::string(arquivo_de_versao) + std::string(sufixo_novo);
}

// Created folders get 0755 and files their exact bits, whatever mask the caller left.
void fixar_mascara() {
    ::umask(022);
}

// The folders from the system root down to the effect folder, by name.
std::vector<std::string_view> caminho_ate(std::string_view pasta) {
    std::vector<std::string_view> nomes(componentes_da_pasta_dos_efeitos.begin(),
                                        componentes_da_pasta_dos_efeitos.end());
    nomes.push_back(pasta);
    return nomes;
}

// 14 when any folder on the way to the effect folder is a symbolic link. A folder that does
// not exist ends the look (nothing below it can be a link); one that cannot be examined
// counts as no link.
std::expected<void, CodigoAjudante> recusar_links(const std::filesystem::path& raiz,
                                                  std::string_view pasta) {
    auto atual = abrir_pasta(raiz);
    if (!atual) {
        return {};
    }
    for (const std::string_view nome : caminho_ate(pasta)) {
        const auto tipo = tipo_da_entrada(*atual, nome);
        if (!tipo || *tipo == TipoEntrada::ausente) {
            return {};
        }
        if (*tipo == TipoEntrada::link) {
            return std::unexpected(codigo_caminho_link);
        }
        auto proxima = abrir_subpasta(*atual, nome);
        if (!proxima) {
            return {};
        }
        atual = std::move(proxima);
    }
    return {};
}

CodigoAjudante codigo_de_abertura(const std::error_code& erro) {
    // A link that appeared since the look above is refused the same way.
    return erro.value() == ELOOP ? codigo_caminho_link : codigo_do_erro_io(erro.value());
}

// The chain of open folders from the root down to the effect folder: [0] the root, then one
// per name. With `criar`, missing folders are made (0777 less the mask); without, the chain
// stops at the first missing one.
std::expected<std::vector<PastaAberta>, CodigoAjudante>
abrir_cadeia(const std::filesystem::path& raiz, std::string_view pasta, bool criar) {
    std::vector<PastaAberta> cadeia;
    auto topo = abrir_pasta(raiz);
    if (!topo) {
        return std::unexpected(codigo_do_erro_io(topo.error().value()));
    }
    cadeia.push_back(std::move(*topo));
    for (const std::string_view nome : caminho_ate(pasta)) {
        auto proxima = criar ? criar_e_abrir_subpasta(cadeia.back(), nome)
                             : abrir_subpasta(cadeia.back(), nome);
        if (!proxima) {
            if (!criar && proxima.error().value() == ENOENT) {
                break;
            }
            return std::unexpected(codigo_de_abertura(proxima.error()));
        }
        cadeia.push_back(std::move(*proxima));
    }
    return cadeia;
}

// The checks of steps that name the effect folder: its form (10), then links on the way (14).
std::expected<void, CodigoAjudante> conferir_pasta_do_efeito(const std::filesystem::path& raiz,
                                                             std::string_view pasta) {
    if (!pasta_de_efeito_valida(pasta)) {
        return std::unexpected(codigo_pedido_invalido);
    }
    return recusar_links(raiz, pasta);
}

std::expected<void, CodigoAjudante> instalar_grupo(const std::filesystem::path& raiz,
                                                   const std::string* grupo) {
    const std::string& pacote = grupo[0];
    const std::string& sha256 = grupo[1];
    const std::string& pasta = grupo[2];
    const std::string& versao = grupo[3];
    const std::string& lista = grupo[4];

    if (!versao_de_efeito_valida(versao)) {
        return std::unexpected(codigo_pedido_invalido);
    }
    if (!sha256_hex_valido(sha256)) {
        return std::unexpected(codigo_pedido_invalido);
    }
    auto nomes = ler_lista_de_arquivos(lista);
    if (!nomes) {
        return std::unexpected(nomes.error());
    }
    if (auto conferida = conferir_pasta_do_efeito(raiz, pasta); !conferida) {
        return conferida;
    }
    // The application only ever passes UTF-8 text; anything else is not its request.
    if (pacote.empty() || !utf8_valido(pacote)) {
        return std::unexpected(codigo_pedido_invalido);
    }

    auto lido = ler_pacote_lacrado(pacote);
    if (!lido) {
        return std::unexpected(codigo_pacote_recusado);
    }
    if (!igual_sem_caixa_ascii(lido->sha256, sha256)) {
        return std::unexpected(codigo_pacote_mudou);
    }
    auto zip = ZipLeitor::abrir(lido->copia.descritor());
    if (!zip || !conferir_pacote_efeito(*zip, *nomes)) {
        return std::unexpected(codigo_pacote_recusado);
    }

    auto cadeia = abrir_cadeia(raiz, pasta, true);
    if (!cadeia) {
        return std::unexpected(cadeia.error());
    }
    const PastaAberta& pasta_do_efeito = cadeia->back();
    auto pendentes = extrair_efeitos(*zip, *nomes, pasta_do_efeito);
    if (!pendentes) {
        return std::unexpected(pendentes.error());
    }
    // The version file is staged beside the bundles and takes its place as soon as the last
    // bundle has taken its own, before the replaced bundles are deleted: it never names a
    // version whose bundles are not all in place, and lags behind them only while the last
    // bundle moves.
    const std::string preparada = versao_preparada();
    if (auto limpo = remover_se_existir(pasta_do_efeito, preparada); !limpo) {
        return std::unexpected(codigo_do_erro_io(limpo.error().value()));
    }
    if (auto gravado = gravar_arquivo_novo(pasta_do_efeito, preparada, versao, 0644); !gravado) {
        return std::unexpected(codigo_do_erro_io(gravado.error().value()));
    }
    auto efetivado =
        efetivar_trocas(pasta_do_efeito, *pendentes, [&]() -> std::expected<void, CodigoAjudante> {
            if (auto movido = renomear(pasta_do_efeito, preparada, arquivo_de_versao); !movido) {
                return std::unexpected(codigo_do_erro_io(movido.error().value()));
            }
            return {};
        });
    if (!efetivado) {
        (void)remover_se_existir(pasta_do_efeito, preparada);
    }
    return efetivado;
}

int imprimir_e_sair(CodigoAjudante codigo) {
    std::printf("%d\n", static_cast<int>(codigo));
    (void)std::fflush(stdout);
    return static_cast<int>(codigo);
}

} // namespace

CodigoAjudante modo_instalar_efeitos(const std::filesystem::path& raiz,
                                     const std::vector<std::string>& argumentos) {
    fixar_mascara();
    if (argumentos.size() < 2 + tamanho_do_grupo ||
        (argumentos.size() - 2) % tamanho_do_grupo != 0 ||
        (argumentos.size() - 2) / tamanho_do_grupo > maximo_de_grupos) {
        return codigo_pedido_invalido;
    }
    const std::size_t grupos = (argumentos.size() - 2) / tamanho_do_grupo;
    for (std::size_t k = 0; k < grupos; ++k) {
        if (auto instalado = instalar_grupo(raiz, &argumentos[2 + k * tamanho_do_grupo]);
            !instalado) {
            return codigo_do_grupo(k, instalado.error());
        }
    }
    return codigo_ok;
}

CodigoAjudante modo_remover_efeito(const std::filesystem::path& raiz,
                                   const std::vector<std::string>& argumentos) {
    fixar_mascara();
    if (argumentos.size() != 4) {
        return codigo_pedido_invalido;
    }
    auto nomes = ler_lista_de_arquivos(argumentos[3]);
    if (!nomes) {
        return nomes.error();
    }
    const std::string& pasta = argumentos[2];
    if (auto conferida = conferir_pasta_do_efeito(raiz, pasta); !conferida) {
        return conferida.error();
    }
    auto cadeia = abrir_cadeia(raiz, pasta, false);
    if (!cadeia) {
        return cadeia.error();
    }
    // [0] the root, then the 8 folders down to the effects folder, then the effect folder.
    // A chain that stops short has no effect folder: nothing of the effect is installed.
    constexpr std::size_t ate_o_efeito = componentes_da_pasta_dos_efeitos.size() + 2;
    constexpr std::size_t ate_a_base = ate_o_efeito - 1;
    if (cadeia->size() == ate_o_efeito) {
        const PastaAberta& pasta_do_efeito = cadeia->back();
        // A link in a bundle's place is someone's own arrangement: refused before anything
        // is removed.
        for (const std::string& nome : *nomes) {
            const auto tipo = tipo_da_entrada(pasta_do_efeito, nome_do_plugin(nome));
            if (tipo && *tipo == TipoEntrada::link) {
                return codigo_caminho_link;
            }
        }
        for (const std::string& nome : *nomes) {
            if (auto removido = remover_bundle_inteiro(pasta_do_efeito, nome_do_plugin(nome));
                !removido) {
                return codigo_do_erro_io(removido.error().value());
            }
        }
        if (auto removido = remover_se_existir(pasta_do_efeito, arquivo_de_versao); !removido) {
            return codigo_do_erro_io(removido.error().value());
        }
        // Staging and replaced copies that dead installs left: the effect goes with them.
        for (const std::string& nome : *nomes) {
            limpar_sobras_do_bundle(pasta_do_efeito, nome_do_plugin(nome));
        }
        (void)remover_se_existir(pasta_do_efeito, versao_preparada());
        remover_pasta_se_vazia((*cadeia)[ate_a_base - 1], pasta);
    }
    if (cadeia->size() >= ate_a_base) {
        remover_pasta_se_vazia((*cadeia)[ate_a_base - 2], componentes_da_pasta_dos_efeitos.back());
    }
    return codigo_ok;
}

CodigoAjudante modo_retirar_comum(const std::filesystem::path& raiz,
                                  const std::vector<std::string>& argumentos) {
    fixar_mascara();
    if (argumentos.size() != 3 || !bundle_id_valido(argumentos[2])) {
        return codigo_pedido_invalido;
    }
    // Every folder from the root down is opened without following a link, and every move
    // is a rename between the extensions folder and the guard beside it: a folder on the way
    // swapped for a link by whoever can write its parent sends nothing elsewhere.
    const auto topo = abrir_pasta(raiz);
    if (!topo) {
        return codigo_do_erro_io(topo.error().value());
    }
    const auto cep = abrir_subpastas(*topo, componentes_da_pasta_cep_comum);
    const std::expected<PastaAberta, std::error_code> extensoes =
        cep ? abrir_subpasta(*cep, "extensions") : std::unexpected(cep.error());
    if (!extensoes) {
        const int erro = extensoes.error().value();
        // No all-users folder: no copy there to withdraw.
        if (erro == ENOENT || erro == ENOTDIR) {
            return codigo_ok;
        }
        return codigo_de_abertura(extensoes.error());
    }
    const std::filesystem::path pasta = pasta_cep_comum(raiz);
    const PastasDaGuarda pastas{*extensoes, pasta, *cep, "vantorell-anterior", guarda_comum(pasta)};
    auto guardadas =
        guardar_copias_externas_em(pastas, listar_copias_da_pasta(*extensoes, pasta, kLocalComum),
                                   kLocalComum, argumentos[2], false);
    if (guardadas) {
        return codigo_ok;
    }
    switch (guardadas.error().tipo) {
    case FalhaDaGuarda::Tipo::em_uso:
        return codigo_em_uso;
    case FalhaDaGuarda::Tipo::guarda_link:
        return codigo_caminho_link;
    case FalhaDaGuarda::Tipo::guarda_nao_serve:
        return codigo_guarda_nao_serve;
    case FalhaDaGuarda::Tipo::mensagem:
        break;
    }
    return codigo_falha_de_arquivo;
}

int executar_instalar_efeitos(const std::filesystem::path& raiz,
                              const std::vector<std::string>& argumentos) {
    return imprimir_e_sair(modo_instalar_efeitos(raiz, argumentos));
}

int executar_remover_efeito(const std::filesystem::path& raiz,
                            const std::vector<std::string>& argumentos) {
    return imprimir_e_sair(modo_remover_efeito(raiz, argumentos));
}

} // namespace vantorell
