#!/bin/sh
# Runs one test command with a temporary folder of its own: TMPDIR is a new folder under BASE
# (inside the build tree), removed when the command ends, so that nothing a test or the
# programs it starts make lands in the machine's shared temporary folder.
#   com_temporaria.sh BASE COMMAND [ARGS...]
set -u
base=$1
shift
mkdir -p "$base" || exit 1
pasta=$(mktemp -d "$base/XXXXXX") || exit 1
TMPDIR=$pasta "$@"
status=$?
rm -rf "$pasta"
exit "$status"
