#!/usr/bin/env bash
# install_test.sh BUILD_DIR [desktop-file-validate]: installs BUILD_DIR into a scratch
# prefix, checks the files, and runs the installed viewer headless without a pack, from an
# empty folder: it must find and show its installed demo pack.
set -euo pipefail
build=$1
validate=${2:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
root="$scratch/root/usr"
for file in bin/veltrix bin/veltrix-tool share/veltrix/ansi.dat share/man/man1/veltrix.1 \
            share/man/man1/veltrix-tool.1 share/applications/veltrix.desktop \
            share/icons/hicolor/scalable/apps/veltrix.svg; do
  [ -s "$root/$file" ] || { echo "missing: $file"; exit 1; }
done
[ -x "$root/bin/veltrix" ] && [ -x "$root/bin/veltrix-tool" ]
"$root/bin/veltrix-tool" check "$root/share/veltrix/ansi.dat" >/dev/null
if [ -n "$validate" ]; then
  "$validate" "$root/share/applications/veltrix.desktop"
fi
[ -z "$(man --warnings -l "$root/share/man/man1/veltrix.1" 2>&1 >/dev/null)" ]

mkdir "$scratch/empty"
cd "$scratch/empty"
printf '100 tap n\n4000 dump menu.txt\n4200 tap Esc\n' >keys
status=0
"$root/bin/veltrix" --display=headless --keys=keys --until=20000 >out.txt 2>err.txt || status=$?
if [ "$status" -ne 0 ]; then
  echo "the installed viewer ended with $status"; cat err.txt; exit 1
fi
grep -qx "veltrix: no ansi.dat here; showing the demo pack $root/share/veltrix/ansi.dat" err.txt ||
  { echo "no word of the demo pack:"; cat err.txt; exit 1; }
# The menu on the screen is the demo pack's, as the built viewer shows it from ./ansi.dat.
mkdir "$scratch/reference"
cd "$scratch/reference"
cp "$build/ansi.dat" ../empty/keys .
"$build/veltrix" --display=headless --keys=keys --until=20000 >out.txt 2>err.txt
cmp -s menu.txt ../empty/menu.txt || { echo "not the demo pack's menu:"; cat ../empty/menu.txt; exit 1; }
grep -q '╡ menu ╞' menu.txt || { echo "no menu on the screen:"; cat menu.txt; exit 1; }
echo "installed and shown"
