#!/usr/bin/env bash
# `veltrix-tool build` and `veltrix-tool check` on packs of 1,000 and 10,000 pictures, to
# show that both grow in proportion to the pack: prints the time of each (best of three)
# and the ratio 10,000 : 1,000, whose target is at most 12; fails above it.
#
# The viewer's memory cannot hold the directory of 10,000 entries, so check's simulation
# of the viewer stops early on that pack and its whole time says little. For check the
# figure held to the target is therefore the instructions (callgrind) of its checks of
# every name and every list line against the directory. For build it is the instructions
# of the whole run; the times are printed as well.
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

# check_instructions PACK: instructions inside the name and list checks.
check_instructions() {
  { valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    --toggle-collect='tool::(anonymous namespace)::CheckNames(*' \
    --toggle-collect='tool::(anonymous namespace)::CheckContents(*' \
    "$tool" check "$1" 2>&1 >/dev/null || true; } | sed -n 's/^==[0-9]*== Collected : *//p' |
    tr -d ','
}

# build_instructions TREE: instructions of the whole build.
build_instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    "$tool" build "$1" -o "$work/counted.dat" 2>&1 >/dev/null |
    sed -n 's/^==[0-9]*== Collected : *//p' | tr -d ','
}

declare -A ms
for count in 1000 10000; do
  make_tree "$work/tree$count" "$count"
  ms[build$count]=$(best_ms "$tool" build "$work/tree$count" -o "$work/pack$count.dat")
  "$tool" build "$work/tree$count" -o "$work/pack$count.dat" >/dev/null
  ms[check$count]=$(best_ms "$tool" check "$work/pack$count.dat")
  ms[names$count]=$(check_instructions "$work/pack$count.dat")
  ms[built$count]=$(build_instructions "$work/tree$count")
  echo "$count pictures: build ${ms[build$count]} ms (${ms[built$count]} instructions)," \
    "check ${ms[check$count]} ms (its name and list checks: ${ms[names$count]} instructions)"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b / (a > 0 ? a : 1) }'; }
at_most() { awk -v r="$1" -v t="$2" 'BEGIN { exit !(r <= t) }'; }
status=0
echo "build: 10,000 pictures take $(ratio "${ms[build1000]}" "${ms[build10000]}") times as" \
  "long as 1,000"
build=$(ratio "${ms[built1000]}" "${ms[built10000]}")
echo "build: and $build times the instructions (target: at most $target)"
at_most "$build" "$target" || status=1
echo "check: 10,000 pictures take $(ratio "${ms[check1000]}" "${ms[check10000]}") times as" \
  "long as 1,000 (the viewer's memory is simulated to its end on 1,000 only)"
names=$(ratio "${ms[names1000]}" "${ms[names10000]}")
echo "check: its name and list checks take $names times the instructions (target: at most $target)"
at_most "$names" "$target" || status=1
exit $status
