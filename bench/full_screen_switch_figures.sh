#!/bin/bash
# Times the window manager's full-screen routes for the engine's window beside a GTK window's
# (gtk-builder-tool's preview of a plain 640 x 480 window) on the same desktop: Xvfb with openbox,
# its full-screen key bound to F11; a game and a GTK window of a fixed size and ones the user may
# size. Each entry into full screen and each exit is timed from the request (wmctrl's, or the key
# pressed) until the X server has the window's client area at its new size; the figures are
# milliseconds, the median and the slowest of ENTRIES entries and exits by each route. Then
# ENTRIES entries more by each route, each followed by screenshots of the whole screen taken back
# to back for SHOT_MS ms: the share of them that show openbox's own frame beside the window (its
# white, which neither window draws), and in how many entries it showed. It builds nothing.
#   bench/full_screen_switch_figures.sh [BUILD_DIR] [ENTRIES] [SHOT_MS]
# Build first: cmake --build build --target tavren qzasm qzpack
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
ENTRIES="${2:-10}"
SHOT_MS="${3:-300}"
WIDTH=1280 HEIGHT=1024
WORK="$(mktemp -d)"
PIDS=()
# The programs' ids, also those started in a command substitution's subshell.
trap 'for p in $(cat "$WORK/pids" 2>/dev/null) "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$WORK"' EXIT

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
    echo "$pid" >>"$WORK/pids"
    timeout 120 xdotool search --sync --onlyvisible --pid "$pid" | head -1
}

# Milliseconds from `start` until the window's client area is WIDTH x HEIGHT or not, as asked;
# 99999 when it is not within two seconds (openbox keeps a window of a fixed size at its size).
WaitForSize() {
    local id=$1 full=$2 start=$3
    while [ $(( ($(date +%s%N) - start) / 1000000 )) -lt 2000 ]; do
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

# Asks for full screen by the route, or out of it.
Request() {
    local id=$1 route=$2 full=$3
    if [ "$route" = wmctrl ]; then
        wmctrl -i -r "$id" -b "$([ "$full" = 1 ] && echo add || echo remove),fullscreen"
    else
        xdotool key F11
    fi
}

Route() {
    local name=$1 id=$2 route=$3
    : >"$WORK/in" ; : >"$WORK/out"
    for _ in $(seq "$ENTRIES"); do
        for full in 1 0; do
            xdotool windowactivate --sync "$id" 2>/dev/null || true
            local start
            start=$(date +%s%N)
            Request "$id" "$route" "$full"
            WaitForSize "$id" "$full" "$start" >>"$WORK/$([ $full = 1 ] && echo in || echo out)"
            sleep 0.3
        done
    done
    printf "%-28s %-7s in: %s   out: %s\n" "$name" "$route" "$(Summary <"$WORK/in")" "$(Summary <"$WORK/out")"
}

# Screenshots through ENTRIES entries into full screen: how many show openbox's frame, of how
# many, and in how many entries.
FrameShots() {
    local name=$1 id=$2 route=$3
    local shots=0 framed=0 entries=0
    for _ in $(seq "$ENTRIES"); do
        xdotool windowactivate --sync "$id" 2>/dev/null || true
        rm -f "$WORK"/shot-*.xwd
        local start n=0
        start=$(date +%s%N)
        Request "$id" "$route" 1
        while [ $(( ($(date +%s%N) - start) / 1000000 )) -lt "$SHOT_MS" ]; do
            n=$((n + 1))
            xwd -root -silent >"$WORK/shot-$n.xwd"
        done
        local seen
        seen=$(python3 "$WORK/white.py" "$WORK"/shot-*.xwd)
        shots=$((shots + n))
        framed=$((framed + seen))
        [ "$seen" -gt 0 ] && entries=$((entries + 1))
        WaitForSize "$id" 1 "$start" >/dev/null
        sleep 0.3
        Request "$id" "$route" 0
        WaitForSize "$id" 0 "$start" >/dev/null
        sleep 0.3
    done
    printf "%-28s %-7s frame in %3d of %3d screenshots (%5.1f %%), %2d of %d entries\n" "$name" "$route" \
        "$framed" "$shots" "$(echo "100 * $framed / $shots" | bc -l)" "$entries" "$ENTRIES"
}

# openbox's frame shows white where it lies beside the window: a screenshot with this many white
# pixels shows it (the games draw black, the GTK theme's window is not white).
cat >"$WORK/white.py" <<'EOF'
import struct, sys
seen = 0
for path in sys.argv[1:]:
    data = open(path, "rb").read()
    header = struct.unpack(">25I", data[:100])
    pixels = data[header[0] + 12 * header[19]:]
    white = b"\xff\xff\xff\x00" if header[11] == 32 else b"\xff\xff\xff"
    seen += pixels.count(white) >= 10000
print(seen)
EOF

# Games of 640 x 480 that only wait, of a fixed size and one the user may size (packed: a game
# without a pack is one in development, which shows the licence notice instead), and GTK
# windows of the same size.
StartGame() {
    local name=$1 settings=$2
    mkdir -p "$WORK/$name-files" "$WORK/$name"
    printf 'project width=640, height=480, title="Switch"%s\n*SYSTEM_START\n    loop 100000000\n        wait 1\n    endloop\n' \
        "$settings" >"$WORK/$name.txt"
    "$BUILD/tools/qzasm" -o "$WORK/$name-files/qzbin" "$WORK/$name.txt"
    "$BUILD/tools/qzpack" -z -o "$WORK/$name/data.qzp" "$WORK/$name-files" >/dev/null
    StartWindow env TAVREN_PLATFORM=sdl "$BUILD/tavren" "$WORK/$name"
}
StartGtk() {
    local name=$1 resizable=$2
    cat >"$WORK/$name.ui" <<EOF
<interface>
  <object class="GtkWindow" id="window">
    <property name="title">GTK</property>
    <property name="resizable">$resizable</property>
    <property name="width-request">640</property>
    <property name="height-request">480</property>
    <child><object class="GtkDrawingArea"/></child>
  </object>
</interface>
EOF
    StartWindow gtk-builder-tool preview --id=window "$WORK/$name.ui"
}
NAMES=("engine, fixed size" "engine, resizable" "GTK, fixed size" "GTK, resizable")
IDS=("$(StartGame fixed '')" "$(StartGame resizable ', resizable=1')" "$(StartGtk gtk-fixed False)"
     "$(StartGtk gtk-resizable True)")
sleep 1
echo "Full-screen switch, ms from the request to the new size on the X server (median, slowest; $ENTRIES entries)"
for route in wmctrl key; do
    for i in "${!IDS[@]}"; do Route "${NAMES[$i]}" "${IDS[$i]}" "$route"; done
done
echo "openbox's frame beside the window: screenshots for $SHOT_MS ms after each request into full screen"
for route in wmctrl key; do
    for i in "${!IDS[@]}"; do FrameShots "${NAMES[$i]}" "${IDS[$i]}" "$route"; done
done
