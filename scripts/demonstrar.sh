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

if [[ -z $captura ]]; then
    if [[ -z ${DISPLAY-} && -z ${WAYLAND_DISPLAY-} ]]; then
        echo "no display: run it on a desktop, or use --captura FILE" >&2
        exit 1
    fi
    exec bash tests/apoio/com_chaveiro.sh -- "$programa" "${argumentos[@]}"
fi

# Under a virtual display: start, wait, screenshot, close.
captura=$(realpath -m "$captura")
mkdir -p "$(dirname "$captura")"
export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 GDK_BACKEND=x11 NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    bash tests/apoio/com_chaveiro.sh -- "$0" "${@:2}" &
    app=$!
    sleep 8
    import -window root "$1"
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
' "$programa" "$captura" "${argumentos[@]}"
echo "screenshot: $captura"
