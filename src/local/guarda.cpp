#include "local/guarda.hpp"

#include "comum/passo_de_arquivo.hpp"
#include "lib/mensagens.hpp"
#include "local/bundle_id.hpp"
#include "local/copia_local.hpp"
#include "local/pastas_cep.hpp"
#include "painel/pasta_do_app.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell {
namespace fs = std::filesystem;

namespace {

FalhaDaGuarda mensagem(std::string texto) {
    return FalhaDaGuarda{FalhaDaGuarda::Tipo::mensagem, std::move(texto)};
}

// Nobody but the running user can rename entries of the folder: theirs, and neither group nor
// others may write it.
bool so_o_dono_renomeia(const PastaAberta& pasta) {
    struct stat st {};
    return ::fstat(pasta.descritor(), &st) == 0 && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A real folder. The all-users guard is written as administrator: it must also be the
// administrator's own and closed to group and others (another user could swap what lies in it
// while a copy moves in, or have made it beforehand), and never the extensions folder itself
// renamed into its place. Closed to reading too, not only to writing: where another user can
// rename entries of the CEP folder, they could put any folder of the administrator's there
// under the guard's name, such as the real extensions folder, which the hosts must read.
// Where nobody else can rename there, a guard of the administrator's left open to reading (as
// earlier builds made it) can only be the one they made: it is closed here and used.
bool guarda_serve(const PastaAberta& guarda, std::string_view escopo, const PastaAberta* extensoes,
                  const PastaAberta& pai_da_guarda) {
    struct stat st {};
    if (::fstat(guarda.descritor(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    if (escopo != kLocalComum) {
        return true;
    }
    struct stat ext {};
    if (st.st_uid != ::geteuid() ||
        (extensoes != nullptr && (::fstat(extensoes->descritor(), &ext) != 0 ||
                                  (ext.st_dev == st.st_dev && ext.st_ino == st.st_ino)))) {
        return false;
    }
    constexpr mode_t ler_ou_escrever = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    if ((st.st_mode & ler_ou_escrever) == 0) {
        return true;
    }
    return so_o_dono_renomeia(pai_da_guarda) && ::fchmod(guarda.descritor(), 0700) == 0;
}

// The guard folder, made when missing and opened without following a link.
std::expected<PastaAberta, FalhaDaGuarda> preparar_guarda(const PastasDaGuarda& pastas,
                                                          std::string_view escopo) {
    const mode_t modo = escopo == kLocalComum ? 0700 : 0777;
    auto guarda = criar_e_abrir_subpasta(pastas.pai_da_guarda, pastas.nome_da_guarda, modo);
    if (!guarda) {
        const int erro = guarda.error().value();
        if (erro == ELOOP) {
            return std::unexpected(FalhaDaGuarda{FalhaDaGuarda::Tipo::guarda_link, {}});
        }
        if (erro == ENOTDIR && escopo == kLocalComum) {
            return std::unexpected(FalhaDaGuarda{FalhaDaGuarda::Tipo::guarda_nao_serve, {}});
        }
        return std::unexpected(mensagem("criar a guarda: " + texto_do_erro(erro)));
    }
    if (!guarda_serve(*guarda, escopo, &pastas.extensoes, pastas.pai_da_guarda)) {
        return std::unexpected(FalhaDaGuarda{FalhaDaGuarda::Tipo::guarda_nao_serve, {}});
    }
    return std::move(*guarda);
}

// What dead runs left in the guard. An older entry moved aside goes back under its name when
// nothing came in its place, and goes only once a copy of the maker's stands there (only a
// copy checked to be the one read is ever moved in); a part-made copy goes.
void limpar_sobras_da_guarda(const PastaAberta& guarda, const fs::path& caminho,
                             std::string_view escopo) {
    auto nomes = nomes_da_pasta(guarda);
    if (!nomes) {
        return;
    }
    for (const std::string& nome : *nomes) {
        const auto sobra = ler_nome_oculto(nome);
        if (!sobra || !de_processo_morto(*sobra)) {
            continue;
        }
        if (sobra->marca != "anterior") {
            (void)remover_se_existir(guarda, nome);
            continue;
        }
        const auto tipo = tipo_da_entrada(guarda, sobra->nome);
        if (!tipo) {
            continue;
        }
        if (*tipo == TipoEntrada::ausente) {
            (void)renomear_sem_substituir(guarda, nome, guarda, sobra->nome);
        } else if (ler_copia_da_pasta(guarda, caminho, sobra->nome, escopo)) {
            (void)remover_se_existir(guarda, nome);
        }
    }
}

// The part of a copy that a dead run was deleting after copying it across volumes: never a
// copy, so it goes; only where nobody else could have put that name there.
void limpar_fragmentos(const PastaAberta& extensoes) {
    if (!so_o_dono_renomeia(extensoes)) {
        return;
    }
    auto nomes = nomes_da_pasta(extensoes);
    if (!nomes) {
        return;
    }
    for (const std::string& nome : *nomes) {
        const auto sobra = ler_nome_oculto(nome);
        if (sobra && sobra->marca == "removendo" && de_processo_morto(*sobra)) {
            (void)remover_se_existir(extensoes, nome);
        }
    }
}

bool deve_sair(const CopiaLocal& copia, std::string_view bundle, bool pular_copia_do_app) {
    return copia.bundle == bundle && !copia.link && !(pular_copia_do_app && eh_copia_do_app(copia));
}

// The guard's leftovers (when it serves) and the extensions folder's fragments.
void limpar_sobras_da_retirada(const PastaAberta* extensoes, const PastaAberta& pai_da_guarda,
                               std::string_view nome_da_guarda, const fs::path& caminho_guarda,
                               std::string_view escopo) {
    if (auto existente = abrir_subpasta(pai_da_guarda, nome_da_guarda);
        existente && guarda_serve(*existente, escopo, extensoes, pai_da_guarda)) {
        limpar_sobras_da_guarda(*existente, caminho_guarda, escopo);
    }
    if (extensoes != nullptr) {
        limpar_fragmentos(*extensoes);
    }
}

std::error_code renomear_com_falhas(const InjecaoDeFalhas& falhas, const fs::path& caminho,
                                    const PastaAberta& pasta_de, const std::string& de,
                                    const PastaAberta& pasta_para, const std::string& para) {
    if (auto e = falhas.falha(Passo::renomear, caminho)) {
        return e;
    }
    auto feito = renomear_sem_substituir(pasta_de, de, pasta_para, para);
    return feito ? std::error_code{} : feito.error();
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
    const std::vector<CopiaLocal> copias = listar_copias_instaladas(pasta, escopo);
    auto extensoes = abrir_pasta(pasta);
    const bool alguma = std::ranges::any_of(
        copias, [&](const CopiaLocal& c) { return deve_sair(c, bundle, pular_copia_do_app); });
    if (!extensoes || !alguma) {
        // What a run that died left in the guard is seen to, whatever this one finds.
        if (auto pai = abrir_pasta(guarda.parent_path())) {
            limpar_sobras_da_retirada(extensoes ? &*extensoes : nullptr, *pai,
                                      guarda.filename().string(), guarda, escopo);
        }
        return 0;
    }
    // The caller's own folders: the guard's parents are made and opened by path.
    std::error_code ec;
    fs::create_directories(guarda.parent_path(), ec);
    if (ec) {
        return std::unexpected(mensagem("criar a guarda: " + texto_do_erro(ec.value())));
    }
    auto pai = abrir_pasta(guarda.parent_path());
    if (!pai) {
        return std::unexpected(mensagem("criar a guarda: " + texto_do_erro(pai.error().value())));
    }
    const PastasDaGuarda pastas{*extensoes, pasta, *pai, guarda.filename().string(), guarda};
    return guardar_copias_externas_em(pastas, copias, escopo, bundle, pular_copia_do_app, falhas);
}

std::expected<std::size_t, FalhaDaGuarda>
guardar_copias_externas_em(const PastasDaGuarda& pastas, const std::vector<CopiaLocal>& copias,
                           std::string_view escopo, std::string_view bundle,
                           bool pular_copia_do_app, const InjecaoDeFalhas& falhas) {
    if (!bundle_id_valido(bundle)) {
        return std::unexpected(mensagem(traduzir("produto inválido")));
    }
    // What a run that died left goes first, whatever this one finds.
    limpar_sobras_da_retirada(&pastas.extensoes, pastas.pai_da_guarda, pastas.nome_da_guarda,
                              pastas.caminho_guarda, escopo);
    std::optional<PastaAberta> guarda;
    std::size_t movidas = 0;
    for (const CopiaLocal& copia : copias) {
        if (!deve_sair(copia, bundle, pular_copia_do_app)) {
            continue;
        }
        const std::string nome = fs::path(copia.caminho).filename().string();
        const fs::path origem = pastas.caminho_extensoes / nome;
        // The folder moved is the one whose manifest is read here, through this descriptor.
        auto aberta = abrir_subpasta(pastas.extensoes, nome);
        if (!aberta) {
            if (aberta.error().value() == ELOOP) {
                continue; // a link is someone's own arrangement
            }
            return std::unexpected(mensagem(traduzir_preencher(
                "ler {pasta}: {e}", {{"pasta", texto_do_caminho(origem)},
                                     {"e", texto_do_erro(aberta.error().value())}})));
        }
        if (const auto lida = ler_copia_aberta(*aberta, pastas.caminho_extensoes, nome, escopo);
            !lida || !deve_sair(*lida, bundle, pular_copia_do_app)) {
            return std::unexpected(mensagem(texto_de_pasta_trocada(origem)));
        }
        if (!guarda) {
            auto preparada = preparar_guarda(pastas, escopo);
            if (!preparada) {
                return std::unexpected(std::move(preparada.error()));
            }
            guarda = std::move(*preparada);
        }
        const fs::path alvo = pastas.caminho_guarda / nome;
        // An older guarded copy of that name goes aside first and is deleted only once this
        // one is in; on a failure it is put back.
        std::optional<std::string> aparte;
        if (const auto tipo = tipo_da_entrada(*guarda, nome);
            tipo && *tipo != TipoEntrada::ausente) {
            // In the administrator's guard only a copy of the maker's is ever replaced: an
            // entry a run that died left there unchecked may be anybody's.
            if (const auto velha = ler_copia_da_pasta(*guarda, pastas.caminho_guarda, nome, escopo);
                escopo == kLocalComum && (!velha || velha->link)) {
                return std::unexpected(mensagem(traduzir_preencher(
                    "limpar a guarda anterior: {e}", {{"e", texto_do_erro(EEXIST)}})));
            }
            aparte = irmao_oculto(fs::path(nome), "anterior").filename().string();
            if (auto e = renomear_com_falhas(falhas, alvo, *guarda, nome, *guarda, *aparte)) {
                return std::unexpected(mensagem(traduzir_preencher(
                    "limpar a guarda anterior: {e}", {{"e", texto_do_erro(e.value())}})));
            }
        }
        auto movida =
            mover_entre_pastas(pastas.extensoes, *guarda, nome, *aberta, origem, alvo, falhas);
        if (!movida) {
            if (aparte) {
                (void)renomear_sem_substituir(*guarda, *aparte, *guarda, nome);
            }
            if (movida.error().numero == 32 || movida.error().numero == 33) {
                return std::unexpected(FalhaDaGuarda{FalhaDaGuarda::Tipo::em_uso, {}});
            }
            return std::unexpected(mensagem(std::move(movida.error().texto)));
        }
        if (aparte) {
            (void)remover_se_existir(*guarda, *aparte);
        }
        ++movidas;
    }
    return movidas;
}

} // namespace vantorell
