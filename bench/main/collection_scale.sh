#!/usr/bin/env bash
# `veltrix FOLDER` on generated collections of 1,000, 10,000 and 100,000 pictures (folders
# of 100 ANSI pictures of about 2 KB, every name sharing a long start): for each, the
# instructions (callgrind) and the wall time to the first menu, the peak memory of a run
# that opens a folder and a picture in it, and the instructions of those two openings;
# then the same open for an animation of about 2 MB made with the demo pack's drawing kit
# (converted to its final screen when it opens). The targets: the first menu of 1,344
# pictures in at most 0.2 G instructions, peak memory well under 500 MB at 100,000.
# Optionally a folder of your own collection as a last argument (measured, never copied).
#
# Usage: bench/main/collection_scale.sh [BUILD_DIR] [COLLECTION]   (default: build/release;
# COUNTS="1000 10000" in the environment for other sizes)
set -euo pipefail

build=$(realpath "${1:-build/release}")
collection=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
binary=$(realpath "$build/veltrix")
command -v valgrind >/dev/null || { echo "valgrind is needed (scripts/install-deps)" >&2; exit 1; }
[ -x "$binary" ] || { echo "no $binary: build it first" >&2; exit 1; }
[ -f "$build/ansi.dat" ] || { echo "no $build/ansi.dat: build the target demo_pack" >&2; exit 1; }

work=$(mktemp -d /tmp/veltrix-collection-XXXXXX)
trap 'rm -rf "$work"' EXIT

# make_tree DIR COUNT: COUNT pictures in folders of 100.
make_tree() {
  python3 - "$1" "$2" <<'EOF'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(root, "group%05d" % (i // 100))
    if i % 100 == 0:
        os.makedirs(folder)
    x = i * 2654435761 % 2**32
    parts = []
    while sum(len(p) for p in parts) < 2000:
        x = (x * 1103515245 + 12345) % 2**32
        parts.append("\x1b[%d;%dm%s" % (30 + (x >> 8) % 8, 40 + (x >> 12) % 8,
                                        chr(0xB0 + (x >> 20) % 4) * (1 + (x >> 16) % 12)))
        if (x >> 26) % 9 == 0:
            parts.append("\r\n")
    name = "every-picture-of-this-collection-starts-alike-%06d.ans" % i
    with open(os.path.join(folder, name), "w", encoding="latin-1") as f:
        f.write("".join(parts))
EOF
}

# The menu at 4 s; then the first folder, its first page's first picture, and out.
script=$work/browse.keys
printf '100 tap n\n4200 tap Enter\n4600 tap Down\n4800 tap Enter\n5800 tap Esc\n6300 tap Esc\n' \
  >"$script"

# first_menu_instructions ARGS...: callgrind's count up to the first drawing of the menu.
first_menu_instructions() {
  rm -f "$work"/callgrind.out*
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    --dump-before='MenuList::Draw*' \
    "$binary" --display=headless --keys="$script" "$@" >/dev/null 2>"$work/valgrind.txt" || true
  sed -n 's/^totals: *//p' "$work/callgrind.out.1"
}

# open_instructions ARGS...: callgrind's count inside the loaders the browser calls to open
# the folder's list and the picture (the pack makes each entry inside them).
open_instructions() {
  rm -f "$work"/callgrind.out*
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    --toggle-collect='LoadMenuList*' --toggle-collect='HoldsXBin*' \
    --toggle-collect='LoadAnsiPicture*' --toggle-collect='LoadCellPicture*' \
    "$binary" --display=headless --keys="$script" "$@" >/dev/null 2>"$work/valgrind.txt" || true
  sed -n 's/^totals: *//p' "$work/callgrind.out"
}

# first_menu_ms ARGS...: wall time of a run to the menu (virtual time runs at once).
first_menu_ms() {
  local start end
  start=$(date +%s%N)
  "$binary" --display=headless --until=4000 "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

peak_mb() {
  /usr/bin/time -f '%M' "$binary" --display=headless --keys="$script" "$@" 2>&1 >/dev/null |
    tail -1 | awk '{printf "%.1f", $1 / 1024}'
}

report() {
  local name=$1
  shift
  local menu open
  menu=$(first_menu_instructions "$@")
  open=$(open_instructions "$@")
  printf '%-28s first menu: %6.3f G instructions, %5d ms; peak %6s MB; opening a folder and a picture: %6.3f G instructions\n' \
    "$name" "$(echo "$menu / 1000000000" | bc -l)" "$(first_menu_ms "$@")" "$(peak_mb "$@")" \
    "$(echo "$open / 1000000000" | bc -l)"
}

cd "$work"
for count in ${COUNTS:-1000 10000 100000}; do
  make_tree "$work/tree$count" "$count"
  report "$count pictures" "tree$count"
  rm -rf "$work/tree$count"
done

mkdir -p "$work/animation"
python3 "$here/../../tests/program/make_long_animation.py" "$work/animation/anim.ans"
printf '100 tap n\n4200 tap Enter\n5800 tap Esc\n6300 tap Esc\n' >"$script"
report "an animation of $(($(stat -c %s "$work/animation/anim.ans") / 1024)) KB" animation

if [ -n "$collection" ]; then
  printf '100 tap n\n4200 tap Enter\n4600 tap Down\n4800 tap Enter\n5800 tap Esc\n6300 tap Esc\n' \
    >"$script"
  report "$(basename "$collection")" "$(realpath "$collection")"
fi
