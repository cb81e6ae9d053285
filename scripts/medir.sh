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
cmake --build "$VANTORELL_BUILD_MEDIDA" -j "$(nproc)" >/dev/null
shift
exec bash "$raiz/scripts/medir/$nome.sh" "$@"
