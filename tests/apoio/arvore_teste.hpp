#pragma once
// A whole folder tree read back for comparisons: each path (relative, "/"-separated) with
// what stands there: "dir", "link:TARGET", "fifo" or the file's bytes with its permissions.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

namespace vantorell::teste {

using Arvore = std::map<std::string, std::string>;

[[nodiscard]] Arvore ler_arvore(const std::filesystem::path& raiz);

// How many paths were added, changed or removed from one reading to the next.
[[nodiscard]] std::size_t entradas_mudadas(const Arvore& antes, const Arvore& depois);

} // namespace vantorell::teste
