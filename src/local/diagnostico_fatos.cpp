/*
 * Collects the local half of the diagnostics report, one section after another, into a single
 * structure. System version and CSXS preferences come from outside programs run through one reader
 * object, which remembers a program that proved unavailable. The other sections come from folder
 * listings and bounded file reads, where an unreadable source gives an empty list or an absent
 * value. The reader lives for one collection, so the next report tries every program afresh. Names
 * are matched and joined in their native bytes and decoded only for display.
 */
#include "local/diagnostico_fatos.hpp"

#include "comum/arquivos.hpp"
#include "comum/espacos.hpp"
#include "comum/utf8.hpp"

#include <algorithm>
#include <ctime>
#include <set>

namespace vantorell {
namespace fs = std::filesystem;
namespace {

// Replaces invalid bytes before trimming, which also removes the newline these programs print
// after their answer.
std::string decodificar(std::string_view bytes) {
    return std::string(aparar_espacos(utf8_com_substituicao(bytes)));
}

// Entry names of a folder in the listing's order; entries reported as errors are skipped and
// an unreadable folder has none.
std::vector<fs::path> entradas_de(const fs::path& pasta) {
    std::vector<fs::path> nomes;
    std::error_code ec;
    fs::directory_iterator it(pasta, ec);
    if (ec) {
        return nomes;
    }
    for (const fs::directory_iterator fim; it != fim; it.increment(ec)) {
        if (ec) {
            break;
        }
        // Only the name is kept; callers join it to the folder again and can match on its raw
        // bytes.
        nomes.push_back(it->path().filename());
    }
    return nomes;
}

} // namespace

std::optional<ResultadoPrograma> LeitorDeProgramas::rodar(const fs::path& executavel,
                                                          std::vector<std::string> argumentos,
                                                          bool& indisponivel) {
    // The flag belongs to the caller, one per program, so losing one program leaves the other
    // usable.
    if (indisponivel) {
        return std::nullopt;
    }
    PedidoPrograma pedido;
    pedido.executavel = executavel;
    pedido.argumentos = std::move(argumentos);
    pedido.limite = nomes_.limite;
    // A preference or a version is a line; more is not one of these programs' answers.
    pedido.limite_saida = std::size_t{64} << 10;
    auto r = programas_.executar(pedido);
    if (!r) {
        // An error with the code falha affects this run only; other codes mark the program
        // unavailable. With six domains of two keys each, a hanging defaults then costs one time
        // limit instead of twelve.
        if (r.error().codigo != CodigoFalhaPrograma::falha) {
            indisponivel = true;
        }
        return std::nullopt;
    }
    return std::move(*r);
}

std::string LeitorDeProgramas::ler_sw_vers(std::string_view opcao) {
    const auto r = rodar(nomes_.sw_vers, {std::string(opcao)}, sw_vers_indisponivel_);
    // The exit status is not looked at here, unlike in ler_default.
    return r ? decodificar(r->saida) : std::string();
}

std::optional<std::string> LeitorDeProgramas::ler_default(std::string_view dominio,
                                                          std::string_view chave) {
    const auto r = rodar(nomes_.defaults, {"read", std::string(dominio), std::string(chave)},
                         defaults_indisponivel_);
    // A non-zero exit, as defaults gives for a key that is not set, means no value. It does not
    // mark the program unavailable, so the following keys are still asked.
    if (!r || r->codigo_saida != 0) {
        return std::nullopt;
    }
    return decodificar(r->saida);
}

std::optional<ChavesCsxs> LeitorDeProgramas::ler_chaves_csxs(int numero) {
    // Number 11, for instance, reads the domain com.adobe.CSXS.11.
    const std::string dominio = "com.adobe.CSXS." + std::to_string(numero);
    ChavesCsxs chaves;
    chaves.numero = numero;
    chaves.player_debug_mode = ler_default(dominio, "PlayerDebugMode");
    chaves.log_level = ler_default(dominio, "LogLevel");
    // One key is enough to keep the entry; the other then stays absent.
    if (!chaves.player_debug_mode && !chaves.log_level) {
        return std::nullopt;
    }
    return chaves;
}

std::string texto_do_sistema(std::string_view nome, std::string_view versao,
                             std::string_view build) {
    // The separators are added even when the parts are empty, so the fallback reads "  () x86_64".
    std::string t(nome);
    t += " ";
    t += versao;
    t += " (";
    t += build;
    t += ") x86_64";
    return t;
}

std::optional<std::string> versao_do_info_plist(std::string_view plist) {
    // A plain text search, not a plist parser: the key must be spelled exactly like this, without
    // inner blanks. From "<key>CFBundleShortVersionString</key> <string>24.1</string>" it takes
    // "24.1".
    constexpr std::string_view kChave = "<key>CFBundleShortVersionString</key>";
    const std::size_t chave = plist.find(kChave);
    if (chave == std::string_view::npos) {
        return std::nullopt;
    }
    // Searching from the key onwards skips the strings of earlier keys.
    const std::size_t abre = plist.find("<string>", chave);
    if (abre == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t inicio = abre + std::string_view("<string>").size();
    const std::size_t fecha = plist.find("</string>", inicio);
    if (fecha == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(aparar_espacos(plist.substr(inicio, fecha - inicio)));
}

std::vector<ProgramaAdobe> listar_programas_adobe(const fs::path& aplicativos) {
    std::vector<ProgramaAdobe> programas;
    for (const fs::path& nome : entradas_de(aplicativos)) {
        const std::string texto = utf8_com_substituicao(nome.native());
        if (!texto.starts_with("Adobe Premiere Pro") && !texto.starts_with("Adobe After Effects")) {
            continue;
        }
        // The inner application repeats the folder's name: "Adobe Premiere Pro 2024/Adobe Premiere
        // Pro 2024.app". A folder left without it is not listed.
        const fs::path pacote = aplicativos / nome / (nome.native() + ".app");
        std::error_code ec;
        if (!fs::is_directory(pacote, ec)) {
            continue;
        }
        ProgramaAdobe p;
        p.pasta = texto;
        const auto plist =
            ler_arquivo_limitado(pacote / "Contents" / "Info.plist", kLimiteInfoPlist);
        // A missing, oversized or non-UTF-8 plist leaves only the version absent; the program is
        // still listed.
        if (plist && utf8_valido(*plist)) {
            p.versao = versao_do_info_plist(*plist);
        }
        programas.push_back(std::move(p));
    }
    std::ranges::stable_sort(programas, {}, &ProgramaAdobe::pasta);
    return programas;
}

bool eh_linha_de_recusa(std::string_view linha) {
    // Both texts must be on the same line, so refusals of other makers' extensions are left out.
    return linha.find("Signature verification failed") != std::string_view::npos &&
           linha.find("com.vantorell.") != std::string_view::npos;
}

std::vector<std::string> escolher_recusas(const std::vector<std::string>& coletadas) {
    std::vector<std::string> mantidas;
    // The views point into coletadas, which must stay unchanged while this set is in use.
    std::set<std::string_view> vistas;
    // Walking backwards keeps the latest line of each key. For keys A, B, A the last A and then B
    // are kept, the first A is dropped, and the final reversal gives B, A.
    for (auto it = coletadas.rbegin(); it != coletadas.rend() && mantidas.size() < kMaximoRecusas;
         ++it) {
        const std::string_view linha = *it;
        const std::size_t espaco = linha.rfind(' ');
        // A line without a blank is its own key.
        const std::string_view chave =
            espaco == std::string_view::npos ? linha : linha.substr(espaco + 1);
        if (vistas.insert(chave).second) {
            mantidas.push_back(*it);
        }
    }
    std::ranges::reverse(mantidas);
    return mantidas;
}

std::vector<std::string> linhas_de_recusa(const fs::path& pasta_logs) {
    std::vector<std::string> coletadas;
    for (const fs::path& nome : entradas_de(pasta_logs)) {
        const std::string& bruto = nome.native();
        if (!bruto.starts_with("CEP") || !bruto.ends_with(".log")) {
            continue;
        }
        const std::string rotulo = utf8_com_substituicao(bruto) + ": ";
        // Lines wait here until the whole log has been read, so a log that turns out bad near its
        // end contributes none of its earlier lines.
        std::vector<std::string> deste;
        bool valido = true;
        const auto lido = ler_linhas_limitado(
            pasta_logs / nome, kLimiteLogCep, kLimiteLinhaLogCep, [&](std::string_view linha) {
                if (!utf8_valido(linha)) {
                    valido = false;
                    return false;
                }
                // The test runs on the line alone, before the file name is put in front.
                if (eh_linha_de_recusa(linha)) {
                    // Trimming matters for the later choice: a trailing blank would make the key
                    // empty and merge unrelated refusals.
                    deste.push_back(rotulo + std::string(aparar_espacos(linha)));
                }
                return true;
            });
        if (lido && valido) {
            coletadas.insert(coletadas.end(), std::make_move_iterator(deste.begin()),
                             std::make_move_iterator(deste.end()));
        }
    }
    return escolher_recusas(coletadas);
}

std::vector<std::string> linhas_do_motor(const std::optional<fs::path>& home) {
    std::vector<std::string> linhas;
    if (!home) {
        return linhas;
    }
    for (const std::string_view pasta : {".vantorell-trimline", ".vantorell-quillmoss"}) {
        const fs::path base = *home / pasta;
        std::vector<std::string> revisoes;
        for (const fs::path& nome : entradas_de(base / "engine")) {
            revisoes.push_back(utf8_com_substituicao(nome.native()));
        }
        std::error_code ec;
        const bool runtime = fs::exists(base / "runtime.json", ec);
        // Either sign is enough. With revisions r1 and r2 but no runtime.json, the line reads
        // ".vantorell-trimline: runtime.json AUSENTE, revisoes [r1, r2]".
        if (!runtime && revisoes.empty()) {
            continue;
        }
        std::string juntas;
        for (std::size_t i = 0; i < revisoes.size(); ++i) {
            juntas += (i > 0 ? ", " : "") + revisoes[i];
        }
        linhas.push_back(std::string(pasta) + ": runtime.json " +
                         (runtime ? "presente" : "AUSENTE") + ", revisoes [" + juntas + "]");
    }
    return linhas;
}

std::vector<CopiaNoRelatorio> copias_no_relatorio(const std::vector<CopiaLocal>& copias) {
    std::vector<CopiaNoRelatorio> saida;
    saida.reserve(copias.size());
    for (const CopiaLocal& c : copias) {
        // The fourth value marks a stray copy in the user's folder, one whose folder name does not
        // match its bundle id. It is false for all-users copies, where the application manages
        // none.
        saida.push_back(CopiaNoRelatorio{c.bundle, c.versao, c.local,
                                         c.local == kLocalUsuario && !eh_copia_do_app(c),
                                         c.assinada, c.link});
    }
    return saida;
}

std::string data_local(std::chrono::system_clock::time_point quando) {
    const std::time_t t = std::chrono::system_clock::to_time_t(quando);
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr) {
        // A time that cannot be converted gives an empty text.
        return {};
    }
    char texto[32] = {};
    const std::size_t n = std::strftime(texto, sizeof texto, "%Y-%m-%d %H:%M", &local);
    // The format takes 16 characters for a four-digit year, well within the buffer.
    return {texto, n};
}

FatosDiagnostico coletar_diagnostico(const EntradasDiagnostico& e, bool alcancavel, bool logado) {
    FatosDiagnostico f;
    f.versao = e.versao;
    f.data = e.data;
    f.alcancavel = alcancavel;
    f.logado = logado;
    // Without a way to run programs every program's fact is its fallback.
    std::optional<LeitorDeProgramas> leitor;
    // The reader holds a reference to the programs object, which must therefore outlive this call.
    if (e.programas != nullptr) {
        leitor.emplace(*e.programas, e.nomes);
    }
    if (leitor) {
        const std::string nome = leitor->ler_sw_vers("-productName");
        const std::string versao = leitor->ler_sw_vers("-productVersion");
        const std::string build = leitor->ler_sw_vers("-buildVersion");
        f.sistema = texto_do_sistema(nome, versao, build);
    } else {
        f.sistema = texto_do_sistema("", "", "");
    }
    f.programas = listar_programas_adobe(e.raiz_sistema / "Applications");
    if (e.hosts) {
        f.hosts = e.hosts();
    }
    // Testing leitor in the condition skips the loop entirely when no programs can be run.
    // Versions with neither key set leave no entry, so the list can be shorter than six.
    for (int numero = 9; leitor && numero <= 14; ++numero) {
        if (auto chaves = leitor->ler_chaves_csxs(numero)) {
            f.chaves_csxs.push_back(std::move(*chaves));
        }
    }
    f.copias = copias_no_relatorio(listar_copias_nos_escopos(e.raiz_sistema));
    f.recusas = linhas_de_recusa(e.pasta_logs);
    f.motor = linhas_do_motor(e.home);
    return f;
}

} // namespace vantorell
