/*
 * Decides what becomes of each recently swapped version from two kinds of evidence: the heartbeat
 * file the panel leaves and the refusal lines in the CEP logs. conferir_instalacoes drives it all
 * under the operation gate: it loads the records, settles or keeps each one, writes the kept ones
 * back and then hands over the notices. The heartbeat is looked at before the logs, and the logs
 * before the session count, so the strongest evidence decides. The helpers above it give an empty
 * or negative answer for files they cannot read.
 */
#include "painel/pos_instalacao.hpp"

#include "comum/arquivos.hpp"
#include "comum/espacos.hpp"
#include "comum/json_campos.hpp"
#include "comum/json_estrito.hpp"
#include "comum/utf8.hpp"
#include "lib/mensagens.hpp"
#include "local/copia_local.hpp"
#include "local/pastas.hpp"
#include "local/pastas_cep.hpp"

#include <algorithm>
#include <dirent.h>
#include <limits>
#include <sys/stat.h>

namespace vantorell {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view marca_de_recusa = "Signature verification failed";
// A CEP log is read whole; one larger than this is not read at all.
constexpr std::size_t limite_do_log = std::size_t{64} << 20;
constexpr std::string_view bom = "\xEF\xBB\xBF";

// The modification time of the entry itself in ms; 0 when unknown or before the epoch.
std::int64_t mtime_em_ms(const fs::path& caminho) {
    // lstat describes a link itself and not its target. As an example, 1700000000 s and 250000000
    // ns give 1700000000250 ms.
    struct stat st {};
    if (::lstat(caminho.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) {
        return 0;
    }
    std::int64_t ms = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(st.st_mtim.tv_sec), std::int64_t{1000},
                               &ms)) {
        // An overflowing time is clamped to the largest value, so such a log counts as newer than
        // the swap and is still searched.
        return std::numeric_limits<std::int64_t>::max();
    }
    if (__builtin_add_overflow(ms, static_cast<std::int64_t>(st.st_mtim.tv_nsec / 1000000), &ms)) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return ms;
}

// The last word of a line, words split at Unicode white space (the empty text when none).
std::string_view ultima_palavra(std::string_view linha) {
    // Trimming first keeps white space at the end of the line from producing an empty last word.
    const std::string_view resto = aparar_espacos(linha);
    std::size_t i = resto.size();
    while (i > 0) {
        // The shortest suffix that starts with white space ends the word.
        std::size_t inicio = i - 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so this steps back to its first
        // byte. White space outside ASCII takes several bytes and can be recognised only as a
        // whole character.
        while (inicio > 0 && (static_cast<unsigned char>(resto[inicio]) & 0xC0) == 0x80) {
            --inicio;
        }
        const std::string_view caractere = resto.substr(inicio, i - inicio);
        // A character that trims away to nothing is white space, and the word starts right after
        // it, at i.
        if (aparar_espacos(caractere).empty()) {
            return resto.substr(i);
        }
        i = inicio;
    }
    return resto;
}

// The names of the CEP logs in the folder, in the order the system lists them.
std::vector<fs::path> logs_cep(const fs::path& pasta) {
    std::vector<fs::path> logs;
    DIR* d = ::opendir(pasta.c_str());
    if (d == nullptr) {
        return logs;
    }
    while (const dirent* e = ::readdir(d)) {
        // This view points into the directory entry, which the next readdir may overwrite; the
        // name is therefore copied when it is added to the list.
        const std::string_view nome = e->d_name;
        if (nome.starts_with("CEP") && nome.ends_with(".log")) {
            logs.push_back(pasta / std::string(nome));
        }
    }
    ::closedir(d);
    return logs;
}

// The same three values go with each template; a record without an earlier version gives
// "{anterior}" the empty text.
std::string texto_do_aviso(const Conferencia& r, std::string_view modelo, std::string_view erro) {
    return traduzir_preencher(
        modelo, {{"versao", r.versao}, {"anterior", r.anterior.value_or("")}, {"e", erro}});
}

} // namespace

std::optional<Batimento> batimento_do_texto(std::string_view texto) {
    // Marks are removed here because the strict reader below is told to refuse them.
    while (texto.starts_with(bom)) {
        texto.remove_prefix(bom.size());
    }
    auto valor = ler_json_estrito(texto, Bom::recusar);
    if (!valor || !valor->is_object()) {
        return std::nullopt;
    }
    auto version = texto_exigido(*valor, "version");
    auto at = inteiro_exigido<std::int64_t>(*valor, "at");
    if (!version || !at) {
        return std::nullopt;
    }
    return Batimento{std::move(*version), *at};
}

// The slug becomes a path component as it stands, so it must have passed slug_valido; records from
// ler_conferencias have.
std::optional<Batimento> ler_batimento(std::string_view slug) {
    const auto suporte = pasta_application_support();
    if (!suporte) {
        return std::nullopt;
    }
    const auto texto = ler_arquivo_limitado(
        *suporte / "Vantorell" / std::string(slug) / "abriu.json", kLimiteArquivoDeEstado);
    if (!texto) {
        return std::nullopt;
    }
    return batimento_do_texto(*texto);
}

fs::path pasta_de_logs_cep() {
    if (const auto home = pasta_home()) {
        return *home / "Library" / "Logs" / "CSXS";
    }
    return pasta_temporaria();
}

std::optional<std::string> bundle_recusado_na_linha(std::string_view linha,
                                                    std::span<const std::string> bundles) {
    if (linha.find(marca_de_recusa) == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view palavra = ultima_palavra(linha);
    while (!palavra.empty() &&
           (palavra.back() == '.' || palavra.back() == ',' || palavra.back() == ';')) {
        palavra.remove_suffix(1);
    }
    std::optional<std::string> dono;
    for (const std::string& b : bundles) {
        // The "." after the prefix keeps similar ids apart. For "com.vantorell.painel" (20 bytes),
        // the word "com.vantorell.painel.main" has "." at index 20 and matches, while
        // "com.vantorell.painel2" has "2" there and does not.
        const bool casa = palavra == b || (palavra.size() > b.size() && palavra.starts_with(b) &&
                                           palavra[b.size()] == '.');
        // The strict comparison makes the order of the list irrelevant and lets it hold the same
        // id twice without changing the result.
        if (casa && (!dono || b.size() > dono->size())) {
            dono = b;
        }
    }
    return dono;
}

bool versao_recusada(const Conferencia& registro, std::span<const std::string> bundles,
                     const fs::path& pasta_logs) {
    for (const fs::path& log : logs_cep(pasta_logs)) {
        // A log last written before the swap cannot speak of this version. The time is the file's
        // and not each line's, so in a later log the older lines are searched as well.
        if (mtime_em_ms(log) < registro.trocado_em) {
            continue;
        }
        const auto texto = ler_arquivo_limitado(log, limite_do_log);
        if (!texto || !utf8_valido(*texto)) {
            continue;
        }
        std::string_view resto = *texto;
        while (!resto.empty()) {
            const std::size_t fim = resto.find('\n');
            std::string_view linha = resto.substr(0, fim);
            // A last line without a line break is still examined; the rest then becomes empty and
            // ends the loop.
            resto = fim == std::string_view::npos ? std::string_view{} : resto.substr(fim + 1);
            if (linha.ends_with('\r')) {
                linha.remove_suffix(1);
            }
            // The line is first given to its longest matching id and only then compared, so a
            // refusal of a longer id is not charged to this record. A line without an owner gives
            // none, which equals no bundle id.
            if (bundle_recusado_na_linha(linha, bundles) == registro.bundle) {
                return true;
            }
        }
    }
    return false;
}

void conferir_instalacoes(const AmbienteConferencia& ambiente, bool sessao_terminou) {
    // Kept in a local until the function returns, so that reading the records, rolling back and
    // writing them again happen under one hold of the gate.
    auto permissao = ambiente.operacao.tentar();
    if (!permissao) {
        return;
    }
    const std::vector<Conferencia> registros = ler_conferencias();
    // A refusal line belongs to the longest bundle id it names, among the records and the
    // copies in the user's folder: "com.vantorell.painel.v2" is not "com.vantorell.painel".
    std::vector<std::string> bundles;
    bundles.reserve(registros.size());
    for (const Conferencia& r : registros) {
        bundles.push_back(r.bundle);
    }
    if (const auto usuario = pasta_cep_do_usuario()) {
        for (const CopiaLocal& c : listar_copias_instaladas(*usuario, kLocalUsuario)) {
            bundles.push_back(c.bundle);
        }
    }
    const fs::path logs = pasta_de_logs_cep();
    std::vector<Conferencia> mantidos;
    std::vector<Aviso> novos;
    // Taken by copy, since the record may be changed and is then moved into the kept list.
    for (Conferencia r : registros) {
        // A version that provably opened is confirmed whatever an older log line says.
        const auto batimento = ler_batimento(r.slug);
        // Both conditions are needed: the file may remain from another version, or from the same
        // version before it was installed again. With a swap at 5000, a heartbeat at 4999 proves
        // nothing and one at 5000 confirms. A confirmed record is dropped by not being kept.
        if (batimento && batimento->version == r.versao && batimento->at >= r.trocado_em) {
            continue;
        }
        if (versao_recusada(r, bundles, logs)) {
            // A running host holds the files: the roll back waits for a later check.
            if (ambiente.listar_hosts && !ambiente.listar_hosts().empty()) {
                // Kept as it was: the session is not counted, and the next run searches the logs
                // again.
                mantidos.push_back(std::move(r));
                continue;
            }
            const auto voltou = ambiente.restaurar(r.bundle);
            if (voltou) {
                const std::string_view modelo =
                    r.anterior ? "A versão {versao} não abriu nesta máquina (o Premiere recusou "
                                 "a assinatura). Voltamos para a {anterior}."
                               : "A versão {versao} não abriu nesta máquina.";
                novos.push_back({r.slug, texto_do_aviso(r, modelo, ""), "voltou"});
            } else {
                novos.push_back({r.slug,
                                 texto_do_aviso(r,
                                                "A versão {versao} não abriu nesta máquina, e "
                                                "não deu para voltar a anterior ({e}). Reinstale "
                                                "pelo app.",
                                                voltou.error()),
                                 "falhou_voltar"});
            }
            // The record is dropped whether the roll back worked or failed, so it is tried once
            // and not repeated at each run.
            continue;
        }
        // The count stops at its largest value; wrapping to 0 would make an old record look
        // freshly installed.
        if (sessao_terminou &&
            r.sessoes_sem_batimento < std::numeric_limits<std::uint32_t>::max()) {
            ++r.sessoes_sem_batimento;
        }
        // With no heartbeat, the first ended session makes the count 1 and stays silent, the
        // second makes it 2 and gives the notice, and at 3 the flag prevents another. The record
        // stays, so a later heartbeat can still confirm it and a later refusal can still roll it
        // back.
        if (r.sessoes_sem_batimento >= 2 && !r.avisado) {
            r.avisado = true;
            novos.push_back({r.slug,
                             texto_do_aviso(r,
                                            "A versão {versao} foi instalada, mas o painel ainda "
                                            "não abriu. Se ele aparece vazio no Premiere, use "
                                            "Voltar versão.",
                                            ""),
                             "sem_batimento"});
        }
        mantidos.push_back(std::move(r));
    }
    // Written even when nothing is kept, since the empty list is what removes the settled records
    // from the file.
    gravar_conferencias(mantidos);
    if (!novos.empty()) {
        for (Aviso& a : novos) {
            ambiente.avisos.acrescentar(std::move(a));
        }
        // Sent once after all notices have been added, so a single signal covers the whole run.
        if (ambiente.emitir_avisos) {
            ambiente.emitir_avisos();
        }
    }
}

} // namespace vantorell
