#!/bin/bash
# Times the window manager's full-screen routes for the engine's window beside a GTK window's
# (gtk-builder-tool's preview of a plain 640 x 480 window) on the same desktop: Xvfb with openbox, its full-screen key bound to F11. Each entry into
# full screen and each exit is timed from the request (wmctrl's, or the key pressed) until the X
# server has the window's client area at its new size; the figures are milliseconds, the median
# and the slowest of ENTRIES entries and exits by each route. It builds nothing.
#   bench/full_screen_switch_figures.sh [BUILD_DIR] [ENTRIES]
# Build first: cmake --build build --target tavren qzasm
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
ENTRIES="${2:-10}"
WIDTH=1280 HEIGHT=1024
WORK="$(mktemp -d)"
PIDS=()
trap 'for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$WORK"' EXIT

for n in $(seq 90 140); do [ -e "/tmp/.X11-unix/X$n" ] || { DISPLAY_NUMBER=$n; break; }; done
Xvfb ":$DISPLAY_NUMBER" -screen 0 "${WIDTH}x${HEIGHT}x24" -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
export DISPLAY=":$DISPLAY_NUMBER"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

# openbox's own configuration with its full-screen key.
cat >"$WORK/rc.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard><keybind key="F11"><action name="ToggleFullscreen"/></keybind></keyboard>
</openbox_config>
EOF
openbox --sm-disable --config-file "$WORK/rc.xml" >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.05; done

# The window of a program started with its own arguments, by its process id.
StartWindow() {
    "$@" >/dev/null 2>&1 &
    local pid=$!
    PIDS+=($pid)
    timeout 20 xdotool search --sync --onlyvisible --pid "$pid" | head -1
}

# Milliseconds from now until the window's client area is WIDTH x HEIGHT or not, as asked.
WaitForSize() {
    local id=$1 full=$2 start=$3
    for _ in $(seq 2000); do
        local geometry
        geometry=$(xwininfo -id "$id" 2>/dev/null | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
        if { [ "$full" = 1 ] && [ "$geometry" = "${WIDTH}x${HEIGHT}" ]; } ||
           { [ "$full" = 0 ] && [ "$geometry" != "${WIDTH}x${HEIGHT}" ]; }; then
            echo $(( ($(date +%s%N) - start) / 1000000 ))
            return
        fi
    done
    echo 99999
}

# "median slowest" of the numbers on standard input.
Summary() { sort -n | awk '{ v[NR] = $1 } END { printf "%6d %7d", v[int((NR + 1) / 2)], v[NR] }'; }

Route() {
    local name=$1 id=$2 route=$3
    : >"$WORK/in" ; : >"$WORK/out"
    for _ in $(seq "$ENTRIES"); do
        for full in 1 0; do
            xdotool windowactivate --sync "$id" 2>/dev/null || true
            local start
            start=$(date +%s%N)
            if [ "$route" = wmctrl ]; then
                wmctrl -i -r "$id" -b "$([ $full = 1 ] && echo add || echo remove),fullscreen"
            else
                xdotool key F11
            fi
            WaitForSize "$id" "$full" "$start" >>"$WORK/$([ $full = 1 ] && echo in || echo out)"
            sleep 0.3
        done
    done
    printf "%-24s %-8s in: %s   out: %s\n" "$name" "$route" "$(Summary <"$WORK/in")" "$(Summary <"$WORK/out")"
}

# A game of 640 x 480 that only waits, and a GTK window of the same size.
mkdir -p "$WORK/game"
printf 'project width=640, height=480, title="Switch"\n    loop 100000000\n        wait 1\n    endloop\n' >"$WORK/main.txt"
"$BUILD/tools/qzasm" -o "$WORK/game/qzbin" "$WORK/main.txt"
cat >"$WORK/window.ui" <<'EOF'
<interface>
  <object class="GtkWindow" id="window">
    <property name="title">GTK</property>
    <property name="default-width">640</property>
    <property name="default-height">480</property>
    <child><object class="GtkDrawingArea"/></child>
  </object>
</interface>
EOF
GAME=$(StartWindow env TAVREN_PLATFORM=sdl "$BUILD/tavren" "$WORK/game")
GTK=$(StartWindow gtk-builder-tool preview --id=window "$WORK/window.ui")
sleep 1
echo "Full-screen switch, ms from the request to the new size on the X server (median, slowest; $ENTRIES entries)"
for route in wmctrl key; do
    Route "engine (640 x 480 game)" "$GAME" "$route"
    Route "GTK window (640 x 480)" "$GTK" "$route"
done
