#!/usr/bin/env bash
# Shows the whole page working on this machine: builds the application against the fake site
# of tests/apoio/ (a few sample extensions and effects, their signed versions and packages, on
# loopback), and starts it with a throw-away HOME and secret store, so nothing of yours is read
# or written: effects install into a root under that HOME, never the machine's /Library.
# The site approves the sign-in by itself a few seconds after "Entrar na conta".
#
#   scripts/demonstrar.sh                  opens the window on your display
#   scripts/demonstrar.sh --sem-login      starts already signed in
#   scripts/demonstrar.sh --captura FILE   no display needed: runs under a virtual display
#                                          and saves a screenshot after a few seconds
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
cd "$raiz"

argumentos=()
captura=
while (($# > 0)); do
    case $1 in
    --sem-login) argumentos+=(--sem-login) ;;
    --captura) captura=${2:?--captura needs a file}; shift ;;
    *) echo "usage: scripts/demonstrar.sh [--sem-login] [--captura FILE]" >&2; exit 2 ;;
    esac
    shift
done

bash scripts/instalar-dependencias.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j4 --target app-demonstracao
programa=$raiz/build/tests/app-demonstracao

# WebKit's sandbox cannot start as root (a container); only then is it turned off.
if [[ $(id -u) -eq 0 ]]; then
    export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi

if [[ -z $captura && -z ${DISPLAY-} && -z ${WAYLAND_DISPLAY-} ]]; then
    echo "no display: run it on a desktop, or use --captura FILE" >&2
    exit 1
fi

# Everything the run makes (its HOME and secret store, the fake site's CA and server key, the
# virtual display's files) goes into one folder that goes on every way out. The demo runs in
# a process group of its own, ended first, so nothing writes into the folder as it goes.
temporaria=$(mktemp -d "${TMPDIR:-/tmp}/vantorell-demonstracao-XXXXXX")
grupo=$temporaria/grupo
parar_grupo() {
    kill -TERM -- "-$1" 2>/dev/null || return 0
    for _ in $(seq 1 50); do
        kill -0 -- "-$1" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL -- "-$1" 2>/dev/null || true
}
limpar() {
    if [[ -s $grupo ]]; then
        parar_grupo "$(cat "$grupo")"
    fi
    if [[ -n ${virtual-} ]]; then
        kill "$virtual" 2>/dev/null || true
        wait "$virtual" 2>/dev/null || true
    fi
    rm -rf "$temporaria"
}
trap limpar EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
export TMPDIR=$temporaria

if [[ -z $captura ]]; then
    setsid bash tests/apoio/com_chaveiro.sh -- "$programa" "${argumentos[@]}" &
    echo $! >"$grupo"
    wait $!
    exit
fi

# Under a virtual display: start, wait, screenshot, close.
captura=$(realpath -m "$captura")
mkdir -p "$(dirname "$captura")"
export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 GDK_BACKEND=x11 NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    setsid bash tests/apoio/com_chaveiro.sh -- "$0" "${@:3}" &
    echo $! >"$2"
    sleep 8
    import -window root "$1"
' "$programa" "$captura" "$grupo" "${argumentos[@]}" &
virtual=$!
wait "$virtual"
virtual=
echo "screenshot: $captura"
