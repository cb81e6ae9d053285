#!/usr/bin/env bash
# Runs a command against a throw-away secret store, never the user's own keyring:
# a temp HOME, a temp XDG_RUNTIME_DIR (mode 0700) and a private D-Bus session bus that
# activates nothing by itself.
#
#   com_chaveiro.sh [MODE] -- COMMAND [ARG...]
#     --chaveiro        (default) gnome-keyring-daemon on the bus, login keyring unlocked
#     --sem-servico     the bus, but nothing provides the secrets service
#     --sem-barramento  no session bus at all (no address, no $XDG_RUNTIME_DIR/bus)
#
# The command sees VANTORELL_TESTE_CHAVEIRO set to the mode's name, so a test can refuse
# to run anywhere else.
set -euo pipefail

if [[ ${1-} == --dentro ]]; then
    # On the private bus: start the keyring, wait for it to own its name, run, stop it.
    shift
    modo=$1
    shift 2
    if [[ $modo == chaveiro ]]; then
        senha=$(head -c 18 /dev/urandom | base64)
        gnome-keyring-daemon --foreground --unlock --components=secrets \
            >/dev/null 2>"$VANTORELL_RAIZ_CHAVEIRO/chaveiro.log" <<<"$senha" &
        chaveiro=$!
        pronto=0
        for _ in $(seq 1 200); do
            if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
                grep -q 'boolean true'; then
                pronto=1
                break
            fi
            if ! kill -0 "$chaveiro" 2>/dev/null; then
                break
            fi
            sleep 0.05
        done
        if ((pronto == 0)); then
            echo "com_chaveiro.sh: gnome-keyring-daemon did not start" >&2
            cat "$VANTORELL_RAIZ_CHAVEIRO/chaveiro.log" >&2 || true
            kill "$chaveiro" 2>/dev/null || true
            exit 1
        fi
        set +e
        "$@"
        rc=$?
        set -e
        kill "$chaveiro" 2>/dev/null || true
        wait "$chaveiro" 2>/dev/null || true
        exit "$rc"
    fi
    exec "$@"
fi

modo=chaveiro
case ${1-} in
--chaveiro) shift ;;
--sem-servico) modo=sem-servico; shift ;;
--sem-barramento) modo=sem-barramento; shift ;;
esac
if [[ ${1-} != -- ]]; then
    echo "usage: com_chaveiro.sh [--chaveiro|--sem-servico|--sem-barramento] -- COMMAND..." >&2
    exit 2
fi
shift

# Short names: the bus socket goes below, and a socket path is at most 107 bytes.
raiz=$(mktemp -d "${TMPDIR:-/tmp}/chav-XXXXXX")
trap 'rm -rf "$raiz"' EXIT
mkdir -m 0700 "$raiz/home" "$raiz/runtime" "$raiz/bus"

export HOME=$raiz/home
export XDG_RUNTIME_DIR=$raiz/runtime
export XDG_DATA_HOME=$HOME/.local/share
export XDG_CONFIG_HOME=$HOME/.config
export XDG_CACHE_HOME=$HOME/.cache
export VANTORELL_TESTE_CHAVEIRO=$modo
export VANTORELL_RAIZ_CHAVEIRO=$raiz
unset DBUS_SESSION_BUS_ADDRESS DBUS_STARTER_ADDRESS DBUS_STARTER_BUS_TYPE
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

if [[ $modo == sem-barramento ]]; then
    set +e
    "$@"
    exit $?
fi

# No service directories: nothing is started on demand, only what this script starts.
cat >"$raiz/barramento.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$raiz/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

set +e
dbus-run-session --config-file="$raiz/barramento.conf" -- "$0" --dentro "$modo" -- "$@" \
    2> >(grep -v 'Failed to set fd limit' >&2)
rc=$?
exit "$rc"
