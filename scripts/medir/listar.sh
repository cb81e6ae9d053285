#!/usr/bin/env bash
# listar with 40 and 200 items whose lookups each take 100 ms at the fake site, against one
# lookup alone; run through scripts/medir.sh (Release build in $VANTORELL_BUILD_MEDIDA).
set -euo pipefail
exec "${VANTORELL_BUILD_MEDIDA:?run through scripts/medir.sh}/bench/medir-listar"
