#pragma once
#include <filesystem>

namespace vantorell::teste {

// The child's side of the restart test, run instead of the tests when the executable is
// started with "--reinicio PASTA ...".
int vida_de_reinicio(const std::filesystem::path& pasta, int argc, char** argv);

} // namespace vantorell::teste
