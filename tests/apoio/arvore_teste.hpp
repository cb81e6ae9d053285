#pragma once
// A whole folder tree read back for comparisons: each path (relative, "/"-separated) with
// what stands there: "dir", "link:TARGET", "fifo" or the file's bytes with its permissions.

#include <filesystem>
#include <map>
#include <string>

namespace vantorell::teste {

using Arvore = std::map<std::string, std::string>;

[[nodiscard]] Arvore ler_arvore(const std::filesystem::path& raiz);

} // namespace vantorell::teste
