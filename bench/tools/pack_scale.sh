#!/usr/bin/env bash
# `veltrix-tool build` and `veltrix-tool check` on packs of 1,000 and 10,000 pictures, to
# show that both grow in proportion to the pack: prints the time of each (best of three)
# and the ratio 10,000 : 1,000, whose target is at most 12; fails above it.
#
# The pictures sit in folders of 250 (a list holds 256 lines), and every file name shares
# its first 40 characters, so that the entry names, cut to 32, all need a ~N to be told
# apart.
#
# Usage: pack_scale.sh PATH/TO/veltrix-tool
set -euo pipefail
tool=${1:?usage: pack_scale.sh PATH/TO/veltrix-tool}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
target=12
prefix=every-picture-of-this-pack-starts-alike

make_tree() {
  local root=$1 count=$2
  mkdir -p "$root"
  printf '\033[1;33mTitle\r\n' >"$root/VELTRIX.ANS"
  printf '\033[1;34mPanel\r\n' >"$root/KVO!PANEL.ANS"
  "$tool" song "$here/../../demo/songs/ZOVUZO.txt" -o "$root/ZOVUZO.AMD" >/dev/null
  local i folder
  for ((i = 0; i < count; ++i)); do
    folder=$root/part$((i / 250))
    ((i % 250 != 0)) || mkdir "$folder"
    printf '\033[0;%dmpicture %d\r\n' $((31 + i % 7)) "$i" >"$folder/$prefix-$i.ans"
  done
}

# best_ms COMMAND...: the shortest of three runs, in milliseconds.
best_ms() {
  local best= start end ms
  for _ in 1 2 3; do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true  # check reports findings (the lists' captions) with status 1
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    [[ -n $best && $best -le $ms ]] || best=$ms
  done
  echo "$best"
}

declare -A ms
for count in 1000 10000; do
  make_tree "$work/tree$count" "$count"
  ms[build$count]=$(best_ms "$tool" build "$work/tree$count" -o "$work/pack$count.dat")
  "$tool" build "$work/tree$count" -o "$work/pack$count.dat" >/dev/null
  ms[check$count]=$(best_ms "$tool" check "$work/pack$count.dat")
  echo "$count pictures: build ${ms[build$count]} ms, check ${ms[check$count]} ms"
done

status=0
for step in build check; do
  small=${ms[${step}1000]} large=${ms[${step}10000]}
  ratio=$(echo "scale=1; $large / ($small + ($small == 0))" | bc)
  echo "$step: 10,000 pictures take $ratio times as long as 1,000 (target: at most $target)"
  (($(echo "$ratio <= $target" | bc))) || status=1
done
exit $status
