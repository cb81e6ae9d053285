/*
 * Installs and removes effects and offers these operations, with the listing, as page commands. An
 * installation prepares each slug separately, from catalogue entry to checked download, then
 * passes the prepared ones to the helper in a single launch and spreads its one result code over
 * them as rows. Installing and removing both take the permit from `estado.operacao` and require
 * closed hosts before they fetch the catalogue. In each command the state and any arguments are
 * resolved first, and the work runs in the body returned.
 */
#include "efeitos/comandos_efeitos.hpp"

#include "api/catalogo.hpp"
#include "api/download_gratis.hpp"
#include "api/manifesto.hpp"
#include "api/plataformas.hpp"
#include "api/versao_assinada.hpp"
#include "comum/arquivos.hpp"
#include "comum/utf8.hpp"
#include "efeitos/codigo_ajudante.hpp"
#include "efeitos/entrada.hpp"
#include "efeitos/lancador.hpp"
#include "efeitos/pacote_efeito.hpp"
#include "lib/mensagens.hpp"
#include "painel/pasta_do_app.hpp"
#include "painel/slug.hpp"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace vantorell {
namespace {

// One effect ready for the helper.
struct TrabalhoEfeito {
    std::string slug;
    // Comes from the checked manifest and is reported in the row only if the install succeeds.
    std::string versao;
    // The downloaded file; instalar_efeitos deletes it once the launch is over, whatever the
    // outcome.
    std::filesystem::path pacote;
    std::vector<std::string> argumentos; // the five of its group
};

// Takes a text still to be translated; one that is ready for the user goes to erro_de_texto
// directly.
ErroComando falha(std::string_view texto) {
    return erro_de_texto(traduzir(texto));
}

// An empty list, more than 16 slugs or a single malformed one refuses the whole call, before there
// are any rows.
bool slugs_validos(const std::vector<std::string>& slugs) {
    return !slugs.empty() && slugs.size() <= 16 &&
           std::ranges::all_of(slugs, [](const std::string& s) { return slug_valido(s); });
}

// The pointer leads into `catalogo` and is good only while that object lives; null means the slug
// is not listed.
const EfeitoCatalogo* procurar_efeito(const Catalogo& catalogo, std::string_view slug) {
    for (const EfeitoCatalogo& efeito : catalogo.efeitos) {
        if (efeito.slug == slug) {
            return &efeito;
        }
    }
    return nullptr;
}

// Packs the file names into one helper argument: "a" and "b" become "a,b".
std::string juntar(const std::vector<std::string>& nomes) {
    std::string texto;
    for (const std::string& nome : nomes) {
        if (!texto.empty()) {
            texto.push_back(',');
        }
        texto.append(nome);
    }
    return texto;
}

// The package read and checked as the helper will check it.
std::expected<void, std::string> conferir_arquivo(const std::filesystem::path& pacote,
                                                  const std::vector<std::string>& arquivos) {
    // O_NOFOLLOW makes the open fail when the package path itself is a symbolic link, and
    // O_CLOEXEC keeps the descriptor from passing to a program executed meanwhile.
    const int descritor = ::open(pacote.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descritor < 0) {
        return std::unexpected(traduzir_preencher(
            "ler o pacote: {e}", {{"e", std::error_code(errno, std::system_category())}}));
    }
    // The result is kept and looked at after the close, so the descriptor is released on
    // acceptance and refusal alike.
    auto conferido = conferir_pacote_efeito(descritor, arquivos);
    ::close(descritor);
    if (!conferido) {
        return std::unexpected(
            traduzir_preencher("Pacote recusado: {err}.", {{"err", conferido.error()}}));
    }
    return {};
}

// Steps of one slug's preparation; a failure is the slug's row text.
std::expected<TrabalhoEfeito, std::string> preparar(Estado& estado, const AmbienteEfeitos& a,
                                                    const Catalogo& catalogo,
                                                    const std::string& slug) {
    const EfeitoCatalogo* efeito = procurar_efeito(catalogo, slug);
    if (efeito == nullptr) {
        return std::unexpected(traduzir("Efeito desconhecido."));
    }
    if (!suporta_mac(efeito->plataformas)) {
        return std::unexpected(traduzir("Os efeitos ainda não existem para o Mac."));
    }
    // Comes before the entry's folder and file names are used to look up the installed copy and to
    // build the helper's arguments.
    if (auto valido = validar_efeito(*efeito); !valido) {
        return std::unexpected(std::move(valido.error()));
    }
    a.progresso(slug, "conferindo", 0, std::nullopt);
    // Stays empty when no installed copy is found, and the version request is then made without
    // one.
    std::optional<std::string> instalada;
    if (auto instalado = ler_efeito_instalado(a.configuracao.raiz_sistema, *efeito)) {
        instalada = instalado->versao;
    }
    auto info = buscar_versao_estavel(estado.cliente, slug, instalada);
    if (!info) {
        return std::unexpected(std::move(info.error().mensagem));
    }
    const auto& assinada = *info;
    // Both fields may be missing from an otherwise successful answer, and both are dereferenced
    // below.
    if (!assinada.manifest || !assinada.manifestSignature) {
        return std::unexpected(
            traduzir("O site não entregou uma versão assinada; tente mais tarde."));
    }
    // From here on the version, the size and the digest are taken from the checked claims, not
    // from the other fields of the site's answer.
    auto claims = conferir_manifesto(a.configuracao, *assinada.manifest,
                                     *assinada.manifestSignature, slug, a.agora());
    if (!claims) {
        return std::unexpected(std::move(claims.error()));
    }
    auto download = pedir_download_gratis(estado.cliente, slug, claims->version);
    if (!download) {
        return std::unexpected(std::move(download.error().mensagem));
    }
    const std::filesystem::path pacote = pacote_do_efeito(pasta_do_app(), slug, claims->version);
    auto digesto = a.baixar(download->url, pacote, claims->sizeBytes,
                            [&](std::uint64_t recebidos, std::optional<std::uint64_t> total) {
                                a.progresso(slug, "baixando", recebidos, total);
                            });
    if (!digesto) {
        return std::unexpected(std::move(digesto.error()));
    }
    // The digest is compared before the package is opened, so content other than the signed one
    // never reaches conferir_arquivo. A refused file is deleted at once, because no TrabalhoEfeito
    // will exist to carry its path to the later clean-up.
    if (*digesto != claims->sha256) {
        apagar_arquivo(pacote);
        return std::unexpected(traduzir("O arquivo baixado não confere com a versão assinada. "
                                        "Nada foi instalado; tente de novo."));
    }
    if (auto conferido = conferir_arquivo(pacote, efeito->arquivos); !conferido) {
        apagar_arquivo(pacote);
        return std::unexpected(std::move(conferido.error()));
    }
    a.progresso(slug, "baixado", 0, std::nullopt);
    TrabalhoEfeito trabalho;
    trabalho.slug = slug;
    trabalho.versao = claims->version;
    trabalho.pacote = pacote;
    // Five values in a fixed order: package path, SHA-256, target folder, version and file list.
    // The digest goes along so that the helper can notice a package that changed after the check
    // made here.
    trabalho.argumentos = {utf8_com_substituicao(pacote.native()), claims->sha256, efeito->pasta,
                           claims->version, juntar(efeito->arquivos)};
    return trabalho;
}

// Schedules the installer on the blocking pool and waits for its result, so the caller still holds
// its permit while the helper works.
ResultadoDoInstalador lancar(const AmbienteEfeitos& a, std::vector<std::string> argumentos) {
    auto tarefa = agendar_instalador(*a.bloqueantes, a.elevador, std::move(argumentos));
    return aguardar_instalador(tarefa);
}

} // namespace

// Absent values are written as null instead of being left out, so a row has the same three
// members, in this order, whether it succeeded or failed.
nlohmann::ordered_json resultado_efeito_em_json(const ResultadoEfeito& resultado) {
    nlohmann::ordered_json objeto = nlohmann::ordered_json::object();
    objeto["slug"] = resultado.slug;
    objeto["versao"] = resultado.versao ? nlohmann::ordered_json(*resultado.versao)
                                        : nlohmann::ordered_json(nullptr);
    objeto["erro"] =
        resultado.erro ? nlohmann::ordered_json(*resultado.erro) : nlohmann::ordered_json(nullptr);
    return objeto;
}

// Slug "x" with version "1.2.0" gives "downloads/x-1.2.0.zip" under the application's folder.
std::filesystem::path pacote_do_efeito(const std::filesystem::path& pasta_do_app,
                                       std::string_view slug, std::string_view versao) {
    std::string nome(slug);
    nome.append("-").append(versao).append(".zip");
    return pasta_do_app / "downloads" / nome;
}

std::expected<std::vector<ResultadoEfeito>, ErroComando>
instalar_efeitos(Estado& estado, const AmbienteEfeitos& a, const std::vector<std::string>& slugs) {
    if (!slugs_validos(slugs)) {
        return std::unexpected(falha("Efeito inválido."));
    }
    // The permit lives in this local until the function returns, so it covers the downloads, the
    // launch and the clean-up. A caller that gets none is refused.
    auto permissao = estado.operacao.tentar();
    if (!permissao) {
        return std::unexpected(falha("Outra operação está em andamento."));
    }
    // Checked first so that an open host ends the call before anything is downloaded.
    if (auto hosts = a.exigir_hosts_fechados(); !hosts) {
        return std::unexpected(std::move(hosts.error()));
    }
    auto catalogo = buscar_catalogo(estado.cliente);
    if (!catalogo) {
        return std::unexpected(erro_de_api(std::move(catalogo.error())));
    }

    // Rows of failed preparations are added first and those of the launch after them, so the
    // result may not follow the order of `slugs`: for A, B, C with B failing to prepare, the rows
    // are B, A, C. Callers must match rows by slug.
    std::vector<ResultadoEfeito> linhas;
    std::vector<TrabalhoEfeito> trabalhos;
    for (const std::string& slug : slugs) {
        auto trabalho = preparar(estado, a, *catalogo, slug);
        if (!trabalho) {
            linhas.push_back(ResultadoEfeito{slug, std::nullopt, std::move(trabalho.error())});
        } else {
            trabalhos.push_back(std::move(*trabalho));
        }
    }
    // With nothing prepared the helper is not started, and the rows already hold the reason for
    // each slug.
    if (trabalhos.empty()) {
        return linhas;
    }

    // Checked again because a host may have been opened during the downloads. A refusal is kept
    // instead of returned, so that the packages are still deleted and the rows already collected
    // are not lost.
    const auto hosts = a.exigir_hosts_fechados();
    for (const TrabalhoEfeito& trabalho : trabalhos) {
        a.progresso(trabalho.slug, "permissao", 0, std::nullopt);
    }
    // One option followed by five arguments for each effect: three effects make 1 + 3 x 5 = 16.
    // The order of the groups is that of `trabalhos`, which is what lets a group number in the
    // result code be used as an index below.
    std::vector<std::string> argumentos{std::string(opcao_instalar_efeitos)};
    for (const TrabalhoEfeito& trabalho : trabalhos) {
        argumentos.insert(argumentos.end(), trabalho.argumentos.begin(), trabalho.argumentos.end());
    }
    const ResultadoDoInstalador resultado =
        hosts ? lancar(a, std::move(argumentos))
              : ResultadoDoInstalador(std::unexpected(hosts.error().mensagem));
    // Must come after the launch, since the helper reads these files; by now it has finished or
    // was never started.
    for (const TrabalhoEfeito& trabalho : trabalhos) {
        apagar_arquivo(trabalho.pacote);
    }

    // An error without a code, such as open hosts, is placed at position 0: the first effect shows
    // the text and the others count as not installed.
    const std::optional<FalhaDoLote> falha_do_lancamento =
        resultado ? falha_do_lote(*resultado, trabalhos.size())
                  : std::optional<FalhaDoLote>(FalhaDoLote{0, resultado.error()});
    // The helper stops at the first failing group, so the position divides the list. With three
    // effects and code 213, 213 / 100 - 1 = 1 and 213 % 100 = 13: effect 0 is installed, effect 1
    // gets the write failure text and effect 2 is reported as not installed because the one before
    // it failed.
    for (std::size_t i = 0; i < trabalhos.size(); ++i) {
        const TrabalhoEfeito& trabalho = trabalhos[i];
        if (!falha_do_lancamento || i < falha_do_lancamento->posicao) {
            a.progresso(trabalho.slug, "pronto", 0, std::nullopt);
            linhas.push_back(ResultadoEfeito{trabalho.slug, trabalho.versao, std::nullopt});
        } else if (i == falha_do_lancamento->posicao) {
            linhas.push_back(
                ResultadoEfeito{trabalho.slug, std::nullopt, falha_do_lancamento->texto});
        } else {
            linhas.push_back(ResultadoEfeito{trabalho.slug, std::nullopt,
                                             traduzir("Não instalado: o anterior falhou.")});
        }
    }
    return linhas;
}

std::expected<void, ErroComando> desinstalar_efeito(Estado& estado, const AmbienteEfeitos& a,
                                                    const std::string& slug) {
    if (!slug_valido(slug)) {
        return std::unexpected(falha("Efeito inválido."));
    }
    auto permissao = estado.operacao.tentar();
    if (!permissao) {
        return std::unexpected(falha("Outra operação está em andamento."));
    }
    if (auto hosts = a.exigir_hosts_fechados(); !hosts) {
        return std::unexpected(std::move(hosts.error()));
    }
    auto catalogo = buscar_catalogo(estado.cliente);
    if (!catalogo) {
        return std::unexpected(erro_de_api(std::move(catalogo.error())));
    }
    // Points into `catalogo`, which stays alive until the function returns.
    const EfeitoCatalogo* efeito = procurar_efeito(*catalogo, slug);
    if (efeito == nullptr) {
        return std::unexpected(falha("Efeito desconhecido."));
    }
    if (auto valido = validar_efeito(*efeito); !valido) {
        return std::unexpected(erro_de_texto(std::move(valido.error())));
    }
    // Answers for an effect that is not there without starting the helper.
    if (!ler_efeito_instalado(a.configuracao.raiz_sistema, *efeito)) {
        return std::unexpected(falha("Este efeito não está instalado."));
    }
    // Removal takes one effect at a time and needs only its folder and file list, with no package
    // or digest.
    const ResultadoDoInstalador resultado =
        lancar(a, {std::string(opcao_remover_efeito), efeito->pasta, juntar(efeito->arquivos)});
    if (!resultado) {
        return std::unexpected(erro_de_texto(resultado.error()));
    }
    // There are no groups in a removal, so the code is turned into text as it is, without
    // falha_do_lote.
    if (*resultado != codigo_ok) {
        return std::unexpected(erro_de_texto(mensagem_do_codigo(*resultado)));
    }
    return {};
}

// Each command has two stages. The outer lambda resolves the arguments and the state and can
// refuse the call with a RecusaCasca; the body it returns does the work and fails with an
// ErroComando. The commands share ownership of `ambiente`, but `estados` is a plain pointer that
// must be non-null and outlive them.
std::vector<Comando> comandos_de_efeitos(const std::shared_ptr<const AmbienteEfeitos>& ambiente,
                                         const EstadosGerenciados* estados) {
    using Preparado = std::expected<CorpoComando, RecusaCasca>;
    std::vector<Comando> comandos;
    comandos.push_back(
        Comando{"listar_efeitos", LugarComando::em_tarefa,
                [ambiente, estados](const ChamadaPagina&) -> Preparado {
                    auto estado = obter_estado(*estados, "listar_efeitos");
                    if (!estado) {
                        return std::unexpected(std::move(estado.error()));
                    }
                    // The body holds the state by reference, so the state must still exist when
                    // the body runs; the environment is kept alive by its shared pointer.
                    return [&e = estado->get(), ambiente]() -> ResultadoComando {
                        auto linhas = listar_efeitos(e, ambiente->configuracao, ambiente->agora);
                        if (!linhas) {
                            return std::unexpected(std::move(linhas.error()));
                        }
                        nlohmann::ordered_json lista = nlohmann::ordered_json::array();
                        for (const EfeitoLista& linha : *linhas) {
                            lista.push_back(efeito_lista_em_json(linha));
                        }
                        return em_texto_json(lista);
                    };
                }});
    comandos.push_back(Comando{"instalar_efeitos", LugarComando::em_tarefa,
                               [ambiente, estados](const ChamadaPagina& chamada) -> Preparado {
                                   // Arguments are read before the state, so a malformed call gets
                                   // its argument error whether or not the state is available.
                                   auto slugs = ArgumentosChamada(chamada).lista_de_textos("slugs");
                                   if (!slugs) {
                                       return std::unexpected(std::move(slugs.error()));
                                   }
                                   auto estado = obter_estado(*estados, "instalar_efeitos");
                                   if (!estado) {
                                       return std::unexpected(std::move(estado.error()));
                                   }
                                   return [&e = estado->get(), ambiente,
                                           slugs = std::move(*slugs)]() -> ResultadoComando {
                                       // Only a refusal of the whole call becomes an error here.
                                       // Effects that failed one by one arrive as rows with `erro`
                                       // set, inside a successful answer.
                                       auto linhas = instalar_efeitos(e, *ambiente, slugs);
                                       if (!linhas) {
                                           return std::unexpected(std::move(linhas.error()));
                                       }
                                       nlohmann::ordered_json lista =
                                           nlohmann::ordered_json::array();
                                       for (const ResultadoEfeito& linha : *linhas) {
                                           lista.push_back(resultado_efeito_em_json(linha));
                                       }
                                       return em_texto_json(lista);
                                   };
                               }});
    comandos.push_back(Comando{
        "desinstalar_efeito", LugarComando::em_tarefa,
        [ambiente, estados](const ChamadaPagina& chamada) -> Preparado {
            auto slug = ArgumentosChamada(chamada).texto("slug");
            if (!slug) {
                return std::unexpected(std::move(slug.error()));
            }
            auto estado = obter_estado(*estados, "desinstalar_efeito");
            if (!estado) {
                return std::unexpected(std::move(estado.error()));
            }
            return [&e = estado->get(), ambiente, slug = std::move(*slug)]() -> ResultadoComando {
                if (auto feito = desinstalar_efeito(e, *ambiente, slug); !feito) {
                    return std::unexpected(std::move(feito.error()));
                }
                // Success carries no value, so the answer is the JSON text for null.
                return std::string("null");
            };
        }});
    return comandos;
}

} // namespace vantorell
