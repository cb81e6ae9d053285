// Package archives from outside: the zip reader's checks, the ZXP check, extraction into a
// fresh folder (with small caps), and where an effect package's entries belong. Nothing may be
// written outside the extraction folder.
#include "apoio_fuzz.hpp"
#include "efeitos/entrada_do_pacote.hpp"
#include "local/pacote_zxp.hpp"
#include "local/zip_leitor.hpp"

#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <unistd.h>

using namespace vantorell;
namespace fs = std::filesystem;

namespace {

fs::path& base() {
    static fs::path b;
    return b;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char modelo[] = "/tmp/vantorell-fuzz-pacotes-XXXXXX";
    if (::mkdtemp(modelo) == nullptr) {
        std::abort();
    }
    base() = modelo;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const int fd = ::memfd_create("pacote", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, dados, tamanho) != static_cast<ssize_t>(tamanho)) {
        std::abort();
    }
    LimitesZip limites;
    limites.entradas = 64;
    limites.bytes_por_entrada = 1 << 20;
    limites.bytes_no_total = 4 << 20;
    auto leitor = ZipLeitor::abrir(fd, limites);
    ::close(fd);
    if (!leitor) {
        return 0;
    }
    const std::vector<std::string> listados = {"Efeito.plugin", "Outro.plugin"};
    for (std::size_t i = 0; i < leitor->entradas().size(); ++i) {
        (void)leitor->conferir_entrada(i);
        (void)leitor->ler_entrada(i, 1 << 16);
        const auto componentes = componentes_do_caminho(leitor->entradas()[i].caminho);
        (void)classificar_entrada(componentes, listados);
        (void)caminho_zip_seguro(leitor->entradas()[i].caminho);
    }
    (void)conferir_pacote_zxp(*leitor, "com.vantorell.painel", "1.0.0");

    const fs::path staging = base() / "staging";
    std::error_code ec;
    fs::remove_all(staging, ec);
    fs::create_directories(staging);
    const int pasta = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pasta >= 0) {
        (void)leitor->extrair(pasta);
        ::close(pasta);
    }
    // Only the extraction folder may exist under the base.
    std::size_t entradas_na_base = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(base())) {
        ++entradas_na_base;
    }
    fuzz::exigir(entradas_na_base == 1, "nothing is written beside the extraction folder");
    fs::remove_all(staging, ec);
    return 0;
}
