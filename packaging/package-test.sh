#!/usr/bin/env bash
# The Debian package: it builds with cpack, unpacks with dpkg -x into a
# scratch root holding the program, its help, its icons and a .desktop entry
# that desktop-file-validate accepts, and declares its dependencies.
# Usage: package-test.sh <build folder>
set -eu
BUILD=${1:?usage: package-test.sh <build folder>}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "package: FAIL: $*"; exit 1; }

cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 \
    || { cat "$WORK/cpack.log"; fail "cpack -G DEB did not build the package"; }
DEB=$(ls "$WORK"/out/foliarii_*.deb 2>/dev/null | head -n1)
[ -n "$DEB" ] || { cat "$WORK/cpack.log"; fail "no foliarii_*.deb was written"; }
echo "package: ok: built $(basename "$DEB")"

DEPENDS=$(dpkg-deb -f "$DEB" Depends)
for dep in libqt6widgets6 libsqlite3 libpq5 libxlsxwriter; do
    grep -q "$dep" <<<"$DEPENDS" || fail "Depends lacks $dep: $DEPENDS"
done
# Statements run on the engines' own libraries: no Qt database module or plugin.
if grep -q "libqt6sql" <<<"$DEPENDS"; then fail "Depends names a Qt database module: $DEPENDS"; fi
echo "package: ok: Depends: $DEPENDS"

ROOT="$WORK/root"
dpkg -x "$DEB" "$ROOT"
for f in usr/bin/foliarii usr/bin/foliarii-catalog usr/lib/systemd/system/foliarii-catalog.service \
         usr/share/foliarii/Help/Start.html usr/share/applications/foliarii.desktop \
         usr/share/icons/hicolor/48x48/apps/foliarii.png usr/share/icons/hicolor/256x256/apps/foliarii.png; do
    [ -e "$ROOT/$f" ] || fail "the package does not hold /$f"
done
desktop-file-validate "$ROOT/usr/share/applications/foliarii.desktop" \
    || fail "desktop-file-validate refuses the .desktop entry"
grep -q '^Name=Фолиарий$' "$ROOT/usr/share/applications/foliarii.desktop" || fail "the entry is not named Фолиарий"
"$ROOT/usr/bin/foliarii" --version | grep -q foliarii || fail "the unpacked program does not answer --version"
"$ROOT/usr/bin/foliarii-catalog" --version | grep -q foliarii-catalog || fail "the catalogue does not answer --version"
# The catalogue's unit is shipped but nothing in the package enables it.
# (Its program is looked for in /usr/bin, where the package is not installed here.)
if command -v systemd-analyze >/dev/null; then
    if systemd-analyze verify --man=no "$ROOT/usr/lib/systemd/system/foliarii-catalog.service" 2>&1 \
            | grep -v "Command /usr/bin/foliarii-catalog is not executable" | grep .; then
        fail "systemd-analyze refuses the catalogue's unit"
    fi
fi
if dpkg-deb -e "$DEB" "$WORK/control" && grep -rqs "systemctl.*enable" "$WORK/control"; then
    fail "the package enables the catalogue's service"
fi
echo "package: ok: unpacked, .desktop valid, --version runs, the catalogue's unit shipped and not enabled"
