# Shared by start.sh and test.sh: install what is missing, configure, build.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake g++ pkg-config qt6-base-dev qt6-base-dev-tools
          libsqlite3-dev sqlite3 libxlsxwriter-dev qt6-translations-l10n
          python3-openpyxl poppler-utils python3-dbf desktop-file-utils dpkg-dev
          xvfb xauth xdotool openbox fonts-dejavu-core
          python3-pyatspi at-spi2-core dbus cups printer-driver-cups-pdf imagemagick
          postgresql-15 libpq-dev libzint-dev libsodium-dev qt6-charts-dev libqt6opengl6-dev zbar-tools
          qt6-httpserver-dev qt6-websockets-dev chromium chromium-driver python3-selenium)

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q
        apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

build() {  # build <dir> <build type> [target]
    if [ ! -f "$1/CMakeCache.txt" ]; then
        cmake -S . -B "$1" -DCMAKE_BUILD_TYPE="$2"
    fi
    cmake --build "$1" -j"$(nproc)" ${3:+--target "$3"}
}
