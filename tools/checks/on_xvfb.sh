#!/bin/bash
# Runs a command on a private Xvfb of 1024 x 768 and exits with its status. The server takes the
# first free display number itself and writes it once it accepts connections (-displayfd), so that
# tests run in parallel and other programs' X servers never meet on one display.
#   tools/checks/on_xvfb.sh COMMAND [ARGUMENTS...]
set -u
number="$(mktemp)"
trap 'rm -f "$number"' EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$number" >/dev/null 2>&1 &
server=$!
# Waits for the number for at most 30 s (a machine under load starts the server slowly).
for _ in $(seq 300); do
    grep -q . "$number" && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
if ! grep -q . "$number"; then
    echo "Xvfb took no connections" >&2
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    exit 1
fi
DISPLAY=":$(head -n 1 "$number")" "$@"
status=$?
kill "$server"
wait "$server" 2>/dev/null
exit "$status"
