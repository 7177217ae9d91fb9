#!/usr/bin/env bash
# Peak memory of `veltrix-tool render` on pictures up to the largest it draws, against the
# size of the PNG it writes: the picture is drawn a band of rows at a time, so the peak
# stays near the tool's own size whatever the picture's.
#
# Usage: render_memory.sh PATH/TO/veltrix-tool
#
# Prints, for each picture, its kind and cells, the PNG's pixels and bytes, the peak
# resident memory and the time. Target: every peak under 64 MB (the largest images, near
# 1,000,000,000 pixels, would take 1 GB held whole as indices and 3 GB as RGB); under
# 128 MB for an iCE Draw picture of 6,944,000 cells and a 24-bit ANSI picture of 62,000
# rows, whose cells are held whole (9 bytes each, 19 while an ANSI picture's are
# converted); the script fails otherwise.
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

# An iCE Draw picture of COLUMNS x ROWS cells: runs of 65,535 cells in turn of an 'A' in
# yellow on blue and a full block in light grey on red, then its font and palette.
idf() {
  local columns=$1 rows=$2 path=$3 cells=$(($1 * $2)) k=0
  printf '\x041.4\x00\x00\x00\x00' >"$path"
  printf "\\x$(printf %02x $(((columns - 1) & 255)))\\x$(printf %02x $(((columns - 1) >> 8)))" >>"$path"
  printf "\\x$(printf %02x $(((rows - 1) & 255)))\\x$(printf %02x $(((rows - 1) >> 8)))" >>"$path"
  while ((cells > 0)); do
    local run=$((cells < 65535 ? cells : 65535))
    printf "\\x01\\x00\\x$(printf %02x $((run & 255)))\\x$(printf %02x $((run >> 8)))" >>"$path"
    if ((k % 2 == 0)); then printf 'A\x1e' >>"$path"; else printf '\xdb\x47' >>"$path"; fi
    cells=$((cells - run))
    k=$((k + 1))
  done
  { yes $'\x3c\x66\xc3\xff' || true; } | tr -d '\n' | head -c 4096 >>"$path" || true
  { yes $'\x3f\x00\x15' || true; } | tr -d '\n' | head -c 48 >>"$path" || true
}

# An ANSI picture in 24-bit colours, 80 columns and ROWS rows: a row of colours every 100
# rows, each cell's two colours its own.
true_colour_ansi() {
  local rows=$1 path=$2
  : >"$path"
  for ((row = 1; row <= rows; row += 100)); do
    printf '\x1b[%d;1H' "$row" >>"$path"
    for ((x = 0; x < 40; ++x)); do
      printf '\x1b[38;2;%d;%d;%dm\x1b[48;2;%d;%d;%dmA ' $((row % 256)) $x $((row / 256 % 256)) \
        $x $((row % 256)) 7 >>"$path"
    done
  done
  printf '\x1b[%d;1HZ' "$rows" >>"$path"
}

status=0
printf '%-5s %-10s %14s %10s %10s %7s\n' kind cells pixels 'PNG bytes' 'peak KB' seconds
measure() {
  local kind=$1 size=$2 pixels=$3 limit=$4 file=$5
  shift 5
  /usr/bin/time -f '%M %e' -o "$work/time" "$tool" render "$file" -o "$work/p.png" "$@"
  read -r peak_kb seconds <"$work/time"
  printf '%-5s %-10s %14d %10d %10d %7s\n' "$kind" "$size" "$pixels" \
    "$(stat -c %s "$work/p.png")" "$peak_kb" "$seconds"
  ((peak_kb <= limit)) || status=1
}
for size in 80x200 160x5000 160x40000 2000x3200; do
  columns=${size%x*}
  rows=${size#*x}
  xbin "$columns" "$rows" "$work/p.xb"
  measure xbin "$size" $((columns * 9 * rows * 16)) $limit_kb "$work/p.xb"
done
idf 6944 1000 "$work/p.idf"
measure idf 6944x1000 $((6944 * 9 * 1000 * 16)) $((2 * limit_kb)) "$work/p.idf"
true_colour_ansi 62000 "$work/p.ans"
measure ans 80x62000 $((80 * 9 * 62000 * 16)) $((2 * limit_kb)) "$work/p.ans" --convert
((status == 0)) || echo "a peak above its limit" >&2
exit $status
