#!/usr/bin/env bash
# Peak memory of `veltrix-tool render` on pictures up to the largest it draws, against the
# size of the PNG it writes: the picture is drawn a band of rows at a time, so the peak
# stays near the tool's own size whatever the picture's.
#
# Usage: render_memory.sh PATH/TO/veltrix-tool
#
# Prints, for each picture, its cells, the PNG's pixels and bytes, the peak resident
# memory and the time. Target: every peak under 64 MB (the largest image, 921,600,000
# pixels, would take 922 MB held whole); the script fails otherwise.
set -euo pipefail
tool=${1:?usage: render_memory.sh PATH/TO/veltrix-tool}
limit_kb=$((64 * 1024))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# An uncompressed XBin of COLUMNS x ROWS cells, alternating an 'A' in yellow on blue and a
# full block in light grey on red, without palette or font.
xbin() {
  local columns=$1 rows=$2 path=$3
  printf 'XBIN\x1a' >"$path"
  printf "\\x$(printf %02x $((columns & 255)))\\x$(printf %02x $((columns >> 8)))" >>"$path"
  printf "\\x$(printf %02x $((rows & 255)))\\x$(printf %02x $((rows >> 8)))" >>"$path"
  printf '\x10\x00' >>"$path"
  { yes $'A\x1e\xdb\x47' || true; } | tr -d '\n' | head -c $((2 * columns * rows)) >>"$path" || true
}

status=0
printf '%-10s %14s %10s %10s %7s\n' cells pixels 'PNG bytes' 'peak KB' seconds
for size in 80x200 160x5000 160x40000 2000x3200; do
  columns=${size%x*}
  rows=${size#*x}
  xbin "$columns" "$rows" "$work/p.xb"
  /usr/bin/time -f '%M %e' -o "$work/time" "$tool" render "$work/p.xb" -o "$work/p.png"
  read -r peak_kb seconds <"$work/time"
  printf '%-10s %14d %10d %10d %7s\n' "$size" $((columns * 9 * rows * 16)) \
    "$(stat -c %s "$work/p.png")" "$peak_kb" "$seconds"
  ((peak_kb <= limit_kb)) || status=1
done
((status == 0)) || echo "a peak above $limit_kb KB" >&2
exit $status
