/*
 * Creates uniquely named temporary folders, redirects HOME and `pasta_temporaria()` to them for an
 * object's lifetime, and reads and writes whole files. The redirection is process-wide state that
 * each `HomeTemporario` saves and restores, so nested objects must be destroyed in reverse order
 * of creation.
 */
#include "apoio/home_temporario.hpp"

#include "local/pastas.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vantorell::teste {
namespace {

std::filesystem::path criar_pasta_temporaria() {
    // `mkdtemp` replaces the X's in place, so `modelo` ends up holding the real path.
    std::string modelo =
        (std::filesystem::temp_directory_path() / "vantorell-teste-XXXXXX").string();
    if (::mkdtemp(modelo.data()) == nullptr) {
        std::abort();
    }
    return modelo;
}

} // namespace

HomeTemporario::HomeTemporario()
    : caminho_(criar_pasta_temporaria()), temporaria_(criar_pasta_temporaria()),
      temporaria_anterior_(pasta_temporaria()) {
    // Copied before `setenv`, which may invalidate the pointer. An unset HOME leaves `anterior_`
    // empty, so the destructor unsets it again instead of setting an empty value.
    if (const char* h = std::getenv("HOME")) {
        anterior_ = h;
    }
    ::setenv("HOME", caminho_.c_str(), 1);
    usar_pasta_temporaria(temporaria_);
}

HomeTemporario::~HomeTemporario() {
    if (anterior_) {
        ::setenv("HOME", anterior_->c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    usar_pasta_temporaria(temporaria_anterior_);
    // The `error_code` overloads report a failed removal without throwing a filesystem error out
    // of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(caminho_, ec);
    std::filesystem::remove_all(temporaria_, ec);
}

PastaTemporaria::PastaTemporaria() : caminho_(criar_pasta_temporaria()) {}

PastaTemporaria::~PastaTemporaria() {
    std::error_code ec;
    std::filesystem::remove_all(caminho_, ec);
}

void escrever_arquivo(const std::filesystem::path& caminho, std::string_view conteudo) {
    if (caminho.has_parent_path()) {
        std::filesystem::create_directories(caminho.parent_path());
    }
    std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
    f.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
    if (!f) {
        std::abort();
    }
}

std::optional<std::string> ler_arquivo(const std::filesystem::path& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    if (!f) {
        return std::nullopt;
    }
    std::ostringstream s;
    // An empty file yields an empty string, not `nullopt`.
    s << f.rdbuf();
    return s.str();
}

} // namespace vantorell::teste
