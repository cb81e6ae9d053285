#pragma once
// A temporary HOME for one test: created empty, set as HOME while the object lives,
// removed with everything under it afterwards. The earlier HOME is put back. While it lives,
// a second empty folder stands for the system's temporary folder (`pasta_temporaria`, where
// the product goes when HOME is unset), so no test writes into the machine's shared one.

#include <filesystem>
#include <optional>
#include <string>

namespace vantorell::teste {

class HomeTemporario {
public:
    HomeTemporario();
    ~HomeTemporario();
    HomeTemporario(const HomeTemporario&) = delete;
    HomeTemporario& operator=(const HomeTemporario&) = delete;

    [[nodiscard]] const std::filesystem::path& caminho() const { return caminho_; }
    // The folder `pasta_temporaria` answers while this object lives.
    [[nodiscard]] const std::filesystem::path& temporaria() const { return temporaria_; }

private:
    std::filesystem::path caminho_;
    std::filesystem::path temporaria_;
    std::optional<std::string> anterior_;
    std::filesystem::path temporaria_anterior_;
};

// A fresh empty temporary folder, removed when the object goes.
class PastaTemporaria {
public:
    PastaTemporaria();
    ~PastaTemporaria();
    PastaTemporaria(const PastaTemporaria&) = delete;
    PastaTemporaria& operator=(const PastaTemporaria&) = delete;

    [[nodiscard]] const std::filesystem::path& caminho() const { return caminho_; }

private:
    std::filesystem::path caminho_;
};

// Writes a whole file, creating its folders; aborts the test run on failure.
void escrever_arquivo(const std::filesystem::path& caminho, std::string_view conteudo);
// The whole file, or none when it cannot be read.
[[nodiscard]] std::optional<std::string> ler_arquivo(const std::filesystem::path& caminho);

} // namespace vantorell::teste
