# Sourced by scripts/run and scripts/test: installs the Debian packages the build and the
# tests need, when any is missing, then configures and builds into the given folder.
PACKAGES=(
    cmake g++ pkg-config make
    libcli11-dev nlohmann-json3-dev doctest-dev
    qt6-base-dev qt6-tools-dev qt6-tools-dev-tools libgl-dev
    qt6-svg-dev libqcustomplot-dev
    libusb-1.0-0-dev umockdev libumockdev-dev
    xvfb xauth xdotool imagemagick openbox wmctrl
    cups cups-client printer-driver-cups-pdf poppler-utils
    dbus dbus-x11 at-spi2-core python3-pyatspi python3-xlib
    fonts-dejavu-core
    g++-mingw-w64-x86-64-posix wine64 nsis dpkg-dev
    clang libclang-rt-14-dev
    lintian desktop-file-utils dpkg-dev fakeroot file man-db
    clang-format-14 clang-tidy-14
    pybind11-dev python3-dev python3-numpy python3-pytest python3-mypy
    jupyter-nbconvert python3-nbconvert python3-ipykernel python3-matplotlib
    libkissfft-dev libboost-dev
    libmosquitto-dev mosquitto mosquitto-clients openssl
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "Installing packages needs root: run this as root, or install sudo first." >&2
        return 1
    fi
}

install_missing_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing missing packages: ${missing[*]}"
        as_root apt-get update
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

# configure_and_build DIR [cmake options...]
configure_and_build() {
    local dir=$1
    shift
    cmake -S "$ROOT" -B "$ROOT/$dir" "$@"
    cmake --build "$ROOT/$dir" -j "$(nproc)"
}

# configure_and_build_target DIR TARGET [cmake options...]: builds only TARGET and what it needs
# (the program alone, without the test executables).
configure_and_build_target() {
    local dir=$1 target=$2
    shift 2
    cmake -S "$ROOT" -B "$ROOT/$dir" "$@"
    cmake --build "$ROOT/$dir" -j "$(nproc)" --target "$target"
}
