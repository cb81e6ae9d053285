#!/usr/bin/env bash
# Cold start: from starting the executable to the page's first screen drawn with the answer of
# `inicio` (the real application against the fake site on loopback), against a bare WebKitGTK
# window that loads the same page files from disk, in the same run, on one virtual display.
# Each run is a new process; the figures are medians over RODADAS runs of each (default 11),
# taken in turn after one warm-up run of each. Last line: "inicio ratio=R app_ms=A janela_ms=J".
set -euo pipefail
raiz=$(cd "$(dirname "$0")/../.." && pwd)
build=${VANTORELL_BUILD_MEDIDA:-$raiz/build-medida}
if [[ ${1-} != --dentro ]]; then
    cmake --build "$build" --target medir-inicio site-falso >/dev/null
    # WebKit's sandbox cannot start as root (a container); only then is it turned off.
    if [[ $(id -u) -eq 0 ]]; then
        export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
    fi
    export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 GDK_BACKEND=x11 NO_AT_BRIDGE=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash "$0" --dentro "$build"
fi
build=$2
programa=$build/tests/medir-inicio
rodadas=${RODADAS:-11}
pasta=$(mktemp -d)
trap 'kill "$site" 2>/dev/null || true; rm -rf "$pasta"' EXIT

# Nobody signed in: the account request is answered 401 and the sign-in screen is drawn.
echo '{"GET /api/account/overview": {"status": 401, "corpo": "{}"}}' >"$pasta/rotas.json"
"$build/tests/site-falso" --rotas "$pasta/rotas.json" >"$pasta/site.txt" &
site=$!
for _ in $(seq 1 200); do
    [[ $(wc -l <"$pasta/site.txt") -ge 2 ]] && break
    sleep 0.05
done
porta=$(awk '$1 == "porta" {print $2}' "$pasta/site.txt")
ca=$(awk '$1 == "ca" {print $2}' "$pasta/site.txt")
[[ -n $porta && -n $ca ]] || { echo "the fake site did not start" >&2; exit 1; }

# One start; its milliseconds from the exec to the drawn screen.
medir() {
    local casa t0 t1
    casa=$(mktemp -d "$pasta/home-XXXXXX")
    t0=$(date +%s%N)
    if [[ $1 == app ]]; then
        t1=$(HOME=$casa timeout 60 "$programa" app https://site.test "$ca" "site.test:443:127.0.0.1:$porta")
    else
        t1=$(HOME=$casa timeout 60 "$programa" janela "$raiz/ui")
    fi
    echo $((t1 - t0 / 1000000))
}

medir app >/dev/null
medir janela >/dev/null
apps=() janelas=()
for _ in $(seq 1 "$rodadas"); do
    apps+=("$(medir app)")
    janelas+=("$(medir janela)")
done
mediana() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
a=$(mediana "${apps[@]}")
j=$(mediana "${janelas[@]}")
echo "app runs (ms): ${apps[*]}"
echo "bare window runs (ms): ${janelas[*]}"
awk -v a="$a" -v j="$j" 'BEGIN {printf "inicio ratio=%.2f app_ms=%s janela_ms=%s\n", a / j, a, j}'
