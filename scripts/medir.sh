#!/usr/bin/env bash
# Runs one benchmark against a Release build: scripts/medir.sh NAME runs scripts/medir/NAME.sh.
# Each benchmark measures the product and its baseline in the same run and prints
# "NAME ratio=R ..." (or its own figure) as its last line.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
nome=${1:-}
if [ -z "$nome" ] || [ ! -f "$raiz/scripts/medir/$nome.sh" ]; then
    echo "usage: scripts/medir.sh NAME   (one of: $(cd "$raiz/scripts/medir" && ls *.sh 2>/dev/null | sed 's/\.sh$//' | tr '\n' ' '))" >&2
    exit 2
fi
cd "$raiz"
bash scripts/instalar-dependencias.sh
export VANTORELL_BUILD_MEDIDA="$raiz/build-medida"
cmake -S . -B "$VANTORELL_BUILD_MEDIDA" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# Quiet when it builds; a failed build shows why instead of ending the run silently.
if ! saida=$(cmake --build "$VANTORELL_BUILD_MEDIDA" -j "$(nproc)" 2>&1); then
    printf '%s\n' "$saida" | grep -E -A12 '^FAILED|error' | head -60 >&2
    echo "medir: the Release build failed" >&2
    exit 1
fi
shift
exec bash "$raiz/scripts/medir/$nome.sh" "$@"
