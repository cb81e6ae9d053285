#!/usr/bin/env bash
# Every fuzz target for a longer time than CI gives them; prints "fuzz runs=N crashes=C" last.
#   scripts/medir.sh fuzz [SECONDS_PER_TARGET]   (default 300)
set -euo pipefail
raiz=$(cd "$(dirname "$0")/../.." && pwd)
exec bash "$raiz/scripts/fuzz.sh" "${1:-300}"
