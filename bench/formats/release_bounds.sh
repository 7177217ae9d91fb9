#!/usr/bin/env bash
# What opening a hostile or huge release costs the viewer (headless) and `veltrix-tool
# build`: the time, the peak resident memory and how each ends.
#   deep.zip     a picture 20,000 folders down (80 KB): folders below 32 levels left out
#   unpack       a tar.gz of a 5 GiB file that is no picture: stops at the 4 GiB budget
#   amplify.zip  60 .ANS of 140 bytes that each draw a canvas of 2,000 x 65,535 cells
#                (build --convert): stops at the conversion budget
#   text-N       zips of 500 MB of .ASC (in 500 files, and in 5): the peak against the
#                pack's size; target at most 1.5 for the files of a usual size (500 files)
# With --full, a zip of one 1.99 GB .ASC too (2 GB of memory at its peak, 4 GB with
# --convert, which holds the text and what it becomes).
#
# Usage: release_bounds.sh BUILD_DIR [--full]   (BUILD_DIR: e.g. build/release)
set -euo pipefail
build=$(cd "${1:?usage: release_bounds.sh BUILD_DIR [--full]}" && pwd)
full=${2:-}
viewer=$build/veltrix
tool=$build/tools/veltrix-tool/veltrix-tool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
import struct, zipfile
with zipfile.ZipFile("deep.zip", "w") as z:
    z.writestr("A.ANS", b"\x1b[31mtop\r\n")
    z.writestr("d/" * 20000 + "P.ANS", b"deep")
sauce = bytearray(b"SAUCE00" + b" " * 75 + b"20270101" + b"\0" * 38)
sauce[94], sauce[95] = 1, 1
struct.pack_into("<HH", sauce, 96, 2000, 1)
with zipfile.ZipFile("amplify.zip", "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(60):
        z.writestr("A%02d.ANS" % i, b"\x1b[65534Bx\r\n\x1a" + bytes(sauce))
line = b"X" * 78 + b"\r\n"
def text_zip(name, total, files):
    with zipfile.ZipFile(name, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for i in range(files):
            with z.open("T%04d.ASC" % i, "w", force_zip64=True) as f:
                left = total // files
                block = line * 4096
                while left > 0:
                    f.write(block[:left]); left -= len(block)
text_zip("text-500.zip", 500 * 10**6, 500)
text_zip("text-5.zip", 500 * 10**6, 5)
PY
if [[ $full == --full ]]; then
  python3 -c '
import zipfile
line = b"X" * 78 + b"\r\n"
with zipfile.ZipFile("text-1.zip", "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    with z.open("BIG.ASC", "w", force_zip64=True) as f:
        block = line * 4096
        for _ in range(1990 * 10**6 // len(block)): f.write(block)'
fi
mkdir unpack
truncate -s 5G unpack/TOOL.EXE
printf '\033[31mart\r\n' >unpack/A.ANS
tar -C unpack -I 'gzip -1' -cf unpack.tar.gz TOOL.EXE A.ANS
rm -rf unpack

# run NAME COMMAND...: one line of figures; the kept size is the pack build writes.
printf '%-28s %6s %9s %9s  %s\n' case exit 'peak MB' seconds 'last line on standard error'
run() {
  local name=$1
  shift
  local code=0
  /usr/bin/time -f '%M %e' -o time.txt "$@" >out.txt 2>err.txt </dev/null || code=$?
  read -r peak_kb seconds < <(tail -n 1 time.txt)
  printf '%-28s %6d %9d %9s  %.90s\n' "$name" "$code" $((peak_kb / 1024)) "$seconds" \
    "$(grep -v '^Uwaga' err.txt | tail -n 1)"
}
run "viewer deep.zip" "$viewer" --until=10 deep.zip
run "build deep.zip" "$tool" build deep.zip -o out.dat
run "viewer unpack.tar.gz" "$viewer" --until=10 unpack.tar.gz
run "build --convert amplify.zip" "$tool" build --convert amplify.zip -o out.dat

status=0
for zip in text-500.zip text-5.zip ${full:+text-1.zip}; do
  "$tool" build "$zip" -o kept.dat >/dev/null 2>&1
  kept_kb=$(($(stat -c %s kept.dat) / 1024))
  for what in viewer build build--convert; do
    case $what in
      viewer) run "viewer $zip" "$viewer" --until=10 "$zip" ;;
      build) run "build $zip" "$tool" build "$zip" -o out.dat ;;
      build--convert) run "build --convert $zip" "$tool" build --convert "$zip" -o out.dat ;;
    esac
    read -r peak_kb _ < <(tail -n 1 time.txt)
    ratio=$(awk -v p="$peak_kb" -v k="$kept_kb" 'BEGIN { printf "%.2f", p / k }')
    echo "    peak / pack: $ratio"
    if [[ $zip == text-500.zip ]] && awk -v r="$ratio" 'BEGIN { exit !(r > 1.5) }'; then
      status=1
    fi
  done
done
((status == 0)) || echo "a peak above 1.5 times the pack for files of a usual size" >&2
exit $status
