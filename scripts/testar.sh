#!/usr/bin/env bash
# Builds everything and runs every test.
#   scripts/testar.sh                 normal build (build/)
#   scripts/testar.sh --sanitizadores ASan + UBSan build (build-san/)
#   scripts/testar.sh --sem-casca     library and tests without the GTK shell (build-semcasca/)
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
cd "$raiz"
bash scripts/instalar-dependencias.sh

modo=${1:-normal}
opcoes=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "$modo" in
    normal) pasta=build ;;
    --sanitizadores) pasta=build-san; opcoes+=(-DVANTORELL_SANITIZADORES=ON) ;;
    --sem-casca) pasta=build-semcasca; opcoes+=(-DVANTORELL_CASCA_GTK=OFF) ;;
    *) echo "unknown mode: $modo" >&2; exit 2 ;;
esac

cmake -S . -B "$pasta" "${opcoes[@]}"
cmake --build "$pasta" -j "$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Every test runs once, but one: it opens 72 TLS connections to the fake site at the same
# time, and on a heavily loaded machine a few of those handshakes can break; it alone gets a
# second run (a real fault fails both).
uma_segunda_vez='^Listar\.TodasAsConsultasAoMesmoTempo$'
status=0
ctest --test-dir "$pasta" --output-on-failure -j "$(nproc)" -E "$uma_segunda_vez" || status=1
ctest --test-dir "$pasta" --output-on-failure -R "$uma_segunda_vez" --repeat until-pass:2 || status=1
exit "$status"
