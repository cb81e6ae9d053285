#pragma once
// Hand-made CEP extension folders for one test: a temporary HOME (the user's folder under it)
// and a temporary fixed root (the all-users folder under it), both removed afterwards.

#include "apoio/home_temporario.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantorell::teste {

// A manifest the way the hosts' manifests name the three attributes; a member left out is
// not written at all.
[[nodiscard]] std::string manifesto_cep(std::optional<std::string_view> bundle,
                                        std::optional<std::string_view> nome = std::nullopt,
                                        std::optional<std::string_view> versao = std::nullopt);

class CenarioCep {
public:
    CenarioCep();

    [[nodiscard]] const std::filesystem::path& home() const { return home_.caminho(); }
    [[nodiscard]] const std::filesystem::path& raiz() const { return raiz_.caminho(); }
    [[nodiscard]] std::filesystem::path usuario() const;
    [[nodiscard]] std::filesystem::path comum() const;

    // A copy folder `pasta/nome` with CSXS/manifest.xml holding `manifesto` (none: no
    // manifest), and META-INF/signatures.xml when `assinada`. The folder's path.
    std::filesystem::path copia(const std::filesystem::path& pasta, std::string_view nome,
                                std::optional<std::string> manifesto, bool assinada = false) const;

private:
    HomeTemporario home_;
    PastaTemporaria raiz_;
};

// Every entry under a folder (links not followed) with its type, size and modification
// time, to show that a step changed nothing there.
using RetratoPasta = std::map<std::string, std::string>;
[[nodiscard]] RetratoPasta retratar(const std::filesystem::path& pasta);

} // namespace vantorell::teste
