/*
 * Opens a package, checks its entries and manifest, and unpacks it into a new folder, turning
 * failures into messages for the user. The ZipLeitor from abrir_pacote goes first to
 * conferir_pacote_zxp and then to extrair_pacote. Extraction repeats neither the signature nor the
 * manifest check, so that order must be kept.
 */
#include "local/pacote_zxp.hpp"

#include "comum/caixa_ascii.hpp"
#include "comum/passo_de_arquivo.hpp"
#include "comum/utf8.hpp"
#include "lib/mensagens.hpp"
#include "local/atributo_xml.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view nome_da_assinatura = "META-INF/signatures.xml";
constexpr std::string_view nome_do_manifesto = "CSXS/manifest.xml";
constexpr std::uint64_t limite_do_manifesto = 1 << 20;

// Internal to this file, while local/mover.hpp declares the same signature in vantorell: including
// that header here would make the calls below ambiguous.
std::string texto_do_erro(int numero) {
    return std::system_category().message(numero) + " (os error " + std::to_string(numero) + ")";
}

// Lets an entry stored as CSXS\manifest.xml match nome_do_manifesto; only the copy used for
// comparing changes, not the entry.
std::string com_barras(std::string_view nome) {
    std::string s(nome);
    for (char& c : s) {
        if (c == '\\') {
            c = '/';
        }
    }
    return s;
}

} // namespace

std::expected<ZipLeitor, std::string> abrir_pacote(const fs::path& pacote) {
    // O_NOFOLLOW makes a link as the last path component fail the open, and O_NONBLOCK keeps a
    // FIFO there from blocking until a writer appears.
    const int fd = ::open(pacote.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return std::unexpected(
            traduzir_preencher("abrir pacote: {e}", {{"e", texto_do_erro(errno)}}));
    }
    // The descriptor is closed right after this call, so the reader must not count on that number
    // for later reads.
    auto zip = ZipLeitor::abrir(fd);
    ::close(fd);
    if (!zip) {
        if (zip.error().falha == FalhaZip::sistema) {
            return std::unexpected(
                traduzir_preencher("abrir pacote: {e}", {{"e", zip.error().texto}}));
        }
        return std::unexpected(traduzir("o pacote não é um ZXP válido"));
    }
    return std::move(*zip);
}

std::expected<void, std::string> conferir_pacote_zxp(ZipLeitor& pacote, std::string_view bundle,
                                                     std::string_view versao) {
    bool assinado = false;
    std::optional<std::string> manifesto;
    // Runs to the end even once both names are found, because a later entry can still be unsafe or
    // damaged.
    for (std::size_t i = 0; i < pacote.entradas().size(); ++i) {
        const auto& e = pacote.entradas()[i];
        if (auto r = pacote.conferir_entrada(i); !r) {
            if (r.error().falha == FalhaZip::nome_inseguro) {
                return std::unexpected(
                    traduzir_preencher("nome de arquivo inseguro no pacote: {nome}",
                                       {{"nome", utf8_com_substituicao(e.nome)}}));
            }
            return std::unexpected(traduzir("pacote corrompido"));
        }
        const std::string nome = com_barras(e.nome);
        // This name must match exactly, whereas CSXS/MANIFEST.XML also counts as the manifest.
        if (nome == nome_da_assinatura) {
            assinado = true;
        } else if (igual_sem_caixa_ascii(nome, nome_do_manifesto)) {
            // The host reads the manifest through the file system: a link or folder in its
            // place would show it something other than what was checked here.
            if (e.tipo != TipoEntradaZip::arquivo) {
                return std::unexpected(traduzir("manifesto do pacote ilegível"));
            }
            auto texto = pacote.ler_entrada(i, limite_do_manifesto);
            if (!texto || !utf8_valido(*texto)) {
                return std::unexpected(traduzir("manifesto do pacote ilegível"));
            }
            manifesto = std::move(*texto);
        }
    }
    if (!assinado) {
        return std::unexpected(traduzir("pacote sem assinatura (META-INF/signatures.xml)"));
    }
    if (!manifesto) {
        return std::unexpected(traduzir("pacote sem CSXS/manifest.xml"));
    }
    // A missing attribute becomes an empty string, so against a non-empty expected value it is
    // reported as a mismatch with a blank {b} or {v}.
    const std::string b = ler_atributo_xml(*manifesto, "ExtensionBundleId").value_or("");
    const std::string v = ler_atributo_xml(*manifesto, "ExtensionBundleVersion").value_or("");
    if (b != bundle) {
        return std::unexpected(traduzir_preencher("o pacote é de {b}, esperado {bundle}",
                                                  {{"b", b}, {"bundle", bundle}}));
    }
    if (v != versao) {
        return std::unexpected(traduzir_preencher("o pacote é da versão {v}, esperada {versao}",
                                                  {{"v", v}, {"versao", versao}}));
    }
    return {};
}

std::expected<void, std::string> extrair_pacote(ZipLeitor& pacote, const fs::path& staging) {
    // Links are followed, so a dangling one passes as absent here; mkdir below then fails with
    // EEXIST, as it does for a folder created after this check.
    if (caminho_existe(staging)) {
        return std::unexpected(traduzir("pasta de staging ja existe"));
    }
    auto falha = [](std::string_view e) {
        return std::unexpected(traduzir_preencher("extrair pacote: {e}", {{"e", e}}));
    };
    std::error_code ec;
    fs::create_directories(staging.parent_path(), ec);
    if (ec) {
        return falha(texto_do_erro(ec.value()));
    }
    // Made here and now, so the folder every entry lands in is ours and no link.
    if (::mkdir(staging.c_str(), 0777) != 0) {
        return falha(texto_do_erro(errno));
    }
    passo_de_arquivo_feito("criar pasta");
    const int fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return falha(texto_do_erro(errno));
    }
    // A failure here does not make this function remove the staging folder, so a retry with the
    // same path is refused until the caller clears it.
    auto r = pacote.extrair(fd);
    ::close(fd);
    if (!r) {
        return falha(r.error().texto);
    }
    return {};
}

bool caminho_existe(const fs::path& caminho) {
    std::error_code ec;
    return fs::exists(caminho, ec) && !ec;
}

// Only the number of the error is used and its text is looked up in the system category, so
// resultado should carry an errno value.
std::optional<std::string> mensagem_limpar_staging(const std::error_code& resultado) {
    if (!resultado) {
        return std::nullopt;
    }
    return traduzir_preencher("limpar staging: {e}", {{"e", texto_do_erro(resultado.value())}});
}

} // namespace vantorell
