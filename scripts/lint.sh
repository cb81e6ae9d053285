#!/usr/bin/env bash
# The lint the repository declares: the format check with the repository's clang-format, and
# clang-tidy 16 with .clang-tidy over every source in src/. Uses the compile commands of
# build/ (made by scripts/testar.sh); any finding fails.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
cd "$raiz"
if [ ! -f build/compile_commands.json ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# The page sources are generated at build time; tidy needs them to exist.
cmake --build build -j "$(nproc)" >/dev/null

mapfile -t fontes < <(find src -name '*.cpp' -o -name '*.hpp' | sort)
clang-format --dry-run -Werror "${fontes[@]}"

# Clang 16 with GCC 12's library: <expected> is gated on a concepts level clang has (undefined
# first, so the builtin macro is not redefined).
run-clang-tidy-16 -p build -j "$(nproc)" -quiet \
    -extra-arg=-U__cpp_concepts -extra-arg=-D__cpp_concepts=202002L -extra-arg=-std=c++2b \
    "$raiz/src/" >build/tidy.log 2>&1 || {
    grep -E 'warning:|error:' -A3 build/tidy.log | head -n 200
    echo "clang-tidy: findings above (whole log in build/tidy.log)" >&2
    exit 1
}
echo "lint: clean"
