#!/usr/bin/env bash
# The idle watcher's CPU cost (empty queue, no records, real 5-second cycles and process
# listing) beside a bare main loop, both over the same time, run side by side.
#   scripts/medir.sh vigia [SECONDS]   (default 60)
# Last line: "vigia cpu_pct=P" (percent of one core) followed by the figures.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/../.." && pwd)
build=${VANTORELL_BUILD_MEDIDA:-$raiz/build-medida}
segundos=${1:-60}
saida=$(mktemp -d)
trap 'rm -rf "$saida"' EXIT

"$build/tests/medida/medida-vigia-ocioso" "$segundos" >"$saida/vigia" &
"$build/tests/medida/medida-laco-principal" "$segundos" >"$saida/laco" &
wait

campo() { sed -n "s/.*$2=\([^ ]*\).*/\1/p" "$1"; }
v_cpu=$(campo "$saida/vigia" cpu_s)
v_parede=$(campo "$saida/vigia" parede_s)
ciclos=$(campo "$saida/vigia" ciclos)
lista_ms=$(campo "$saida/vigia" lista_ms)
processos=$(ls /proc | grep -c '^[0-9]' || true)
l_cpu=$(campo "$saida/laco" cpu_s)
l_parede=$(campo "$saida/laco" parede_s)
v_pct=$(awk -v c="$v_cpu" -v p="$v_parede" 'BEGIN { printf "%.4f", 100 * c / p }')
l_pct=$(awk -v c="$l_cpu" -v p="$l_parede" 'BEGIN { printf "%.4f", 100 * c / p }')
echo "vigia: ${v_cpu} s of CPU in ${v_parede} s (${ciclos} cycles); one process listing: ${lista_ms} ms of CPU over ${processos} processes; bare main loop: ${l_cpu} s in ${l_parede} s"
echo "vigia cpu_pct=${v_pct} vigia_cpu_s=${v_cpu} ciclos=${ciclos} lista_ms=${lista_ms} processos=${processos} laco_cpu_pct=${l_pct} laco_cpu_s=${l_cpu} segundos=${segundos} meta_pct=0.1"
