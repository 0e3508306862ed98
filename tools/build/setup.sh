# Sourced by ./test and ./run: installs the Debian packages the project needs when they are
# missing, then configures and builds one build tree.
PACKAGES="build-essential cmake ninja-build pkg-config libgtest-dev libbenchmark-dev zlib1g-dev
libsdl2-dev libxext-dev libxrandr-dev libpng-dev libjpeg62-turbo-dev xvfb xdotool x11-apps openbox wmctrl x11-utils x11-xserver-utils libpixman-1-dev libfreetype-dev libfontconfig-dev
fonts-ipafont-gothic fonts-ipafont-mincho zenity libvorbis-dev libogg-dev libdeflate-dev
libepoxy-dev libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
liblzma-dev libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
libdbus-1-dev dbus-daemon dbus-x11 nlohmann-json3-dev"

InstallMissingPackages() {
    local missing=""
    for p in $PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ]; then
        echo "installing:$missing"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq && apt-get install -y -qq $missing
    else
        echo "missing packages; run as root:"
        echo "  apt-get update && apt-get install -y$missing"
        return 1
    fi
}

# Build and test jobs: all processors unless TAVREN_JOBS says otherwise (engineers sharing one
# machine set it lower).
JOBS="${TAVREN_JOBS:-$(nproc)}"

# BuildTree DIR [cmake options...]: every target, or only BUILD_TARGET when it is set.
BuildTree() {
    local dir="$1"
    shift
    cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREN_WERROR=ON "$@" >/dev/null &&
        cmake --build "$ROOT/$dir" -j "$JOBS" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
}
