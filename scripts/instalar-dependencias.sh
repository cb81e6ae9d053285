#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; only what is missing.
set -euo pipefail

pacotes=(
    build-essential cmake ninja-build pkg-config git clang-format clang-tidy
    libgtest-dev libgmock-dev
    libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev
    libminizip-dev zlib1g-dev libbrotli-dev brotli libicu-dev
    libsecret-1-dev libglib2.0-dev libsecret-tools gnome-keyring dbus dbus-x11
    libgtk-3-dev libwebkit2gtk-4.1-dev
    chromium fonts-noto-cjk
    xvfb xauth imagemagick x11-apps
    openssl ca-certificates
    nodejs
    clang-16 libclang-rt-16-dev clang-tidy-16 clang-format-16
)

faltando=()
for p in "${pacotes[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        faltando+=("$p")
    fi
done

if ((${#faltando[@]} > 0)); then
    echo "installing: ${faltando[*]}"
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${faltando[@]}"
fi

# The page's test tools (playwright-core), from the committed lock file, when not installed yet
# or installed from another lock.
raiz=$(cd "$(dirname "$0")/.." && pwd)
if [[ -f "$raiz/package-lock.json" ]] && ! cmp -s "$raiz/package-lock.json" "$raiz/node_modules/.lock-instalado"; then
    (cd "$raiz" && npm ci --no-audit --no-fund)
    cp "$raiz/package-lock.json" "$raiz/node_modules/.lock-instalado"
fi
