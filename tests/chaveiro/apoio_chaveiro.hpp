#pragma once
// Shared by the secret-store tests: the mode com_chaveiro.sh set up, item counts straight
// from the Secret Service, and a search for secrets left in plain files.

#include "api/jarra_cookies.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell::teste {

// True only under com_chaveiro.sh in that mode; otherwise the test must not go on.
[[nodiscard]] bool no_modo_do_chaveiro(std::string_view modo);

// The throw-away root com_chaveiro.sh made (temp HOME and runtime folder inside).
[[nodiscard]] std::filesystem::path raiz_do_chaveiro();

struct ItemVisto {
    std::vector<std::pair<std::string, std::string>> atributos; // sorted by name
    std::string rotulo;
};

// Items of the service with these two attributes, found without our own schema.
[[nodiscard]] std::vector<ItemVisto> itens_no_servico(const std::string& servico,
                                                      const std::string& conta);

// Files under `pasta` whose bytes contain `trecho`.
[[nodiscard]] std::vector<std::filesystem::path>
arquivos_contendo(const std::filesystem::path& pasta, std::string_view trecho);

// A site cookie whose value is easy to look for.
[[nodiscard]] CookieGuardado cookie_de_teste(std::string valor);

} // namespace vantorell::teste
