#!/usr/bin/env bash
# listar with 40 and 200 items whose lookups each take 100 ms at the site, against one lookup
# alone, over HTTP/2 with TLS (node's http2 server) and over HTTP/1.1 (the fake site); run
# through scripts/medir.sh (Release build in $VANTORELL_BUILD_MEDIDA). Needs node on PATH.
set -euo pipefail
exec "${VANTORELL_BUILD_MEDIDA:?run through scripts/medir.sh}/bench/medir-listar"
