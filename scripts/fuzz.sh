#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 16, ASan + UBSan, build-fuzz/) and runs each for a fixed
# time, several at once, from a copy of its seed corpus in tests/fuzz/sementes/.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 30)
# Last line: "fuzz runs=N crashes=C". Exits 1 when a target crashed; the inputs that did are
# kept in build-fuzz/achados/TARGET/.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
segundos=${1:-30}
cd "$raiz"
pasta=build-fuzz
cmake -S . -B "$pasta" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_C_COMPILER=clang-16 \
    -DVANTORELL_FUZZ=ON -DVANTORELL_CASCA_GTK=OFF >/dev/null
cmake --build "$pasta" -j "$(nproc)" >/dev/null

trabalho="$pasta/corrida"
rm -rf "$trabalho"
mkdir -p "$trabalho" "$pasta/achados"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

rodar() {
    local alvo=$1
    local corpus="$trabalho/$alvo"
    mkdir -p "$corpus" "$pasta/achados/$alvo"
    if [ -d "tests/fuzz/sementes/$alvo" ]; then
        cp -r "tests/fuzz/sementes/$alvo/." "$corpus/"
    fi
    # One worker per target; -timeout turns a hang into a finding.
    # A fixed seed: a run explores the same inputs each time, so CI does not fail on a find
    # that a longer run of the same seed would already have shown.
    "$pasta/tests/fuzz/$alvo" "$corpus" -max_total_time="$segundos" -seed=1 -timeout=20 \
        -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$pasta/achados/$alvo/" >"$trabalho/$alvo.log" 2>&1 || true
}

alvos=()
for fonte in tests/fuzz/fuzz_*.cpp; do
    alvos+=("$(basename "$fonte" .cpp)")
done
paralelos=$(( $(nproc) / 2 ))
((paralelos >= 1)) || paralelos=1
for alvo in "${alvos[@]}"; do
    while (( $(jobs -rp | wc -l) >= paralelos )); do
        wait -n || true
    done
    rodar "$alvo" &
done
wait

total_runs=0
total_crashes=0
for alvo in "${alvos[@]}"; do
    log="$trabalho/$alvo.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
    runs=${runs:-0}
    crashes=$(find "$pasta/achados/$alvo" -type f \( -name 'crash-*' -o -name 'timeout-*' \
        -o -name 'oom-*' -o -name 'leak-*' \) -newer "$trabalho" | wc -l)
    if grep -q 'ERROR: libFuzzer\|ERROR: AddressSanitizer\|runtime error:' "$log" && ((crashes == 0)); then
        crashes=1
    fi
    echo "$alvo runs=$runs crashes=$crashes"
    if ((crashes > 0)); then
        grep -m 20 -A 20 'ERROR\|runtime error\|property broken' "$log" | head -n 40 || true
    fi
    total_runs=$((total_runs + runs))
    total_crashes=$((total_crashes + crashes))
done
echo "fuzz runs=$total_runs crashes=$total_crashes"
((total_crashes == 0))
