#!/usr/bin/env bash
# `veltrix-tool render` on the five published sample pictures (tests/data/pictures), in
# one interleaved run: each round renders every picture once, so that a change in the
# machine's load spreads over all of them alike.
#
# Usage: render_pictures.sh PATH/TO/veltrix-tool [ROUNDS]   (ROUNDS defaults to 10)
#
# Prints each picture's median time and PNG size, then the instructions of one render of
# each (callgrind), against the figures of the RGB writer this one replaced (measured on
# the development machine: 2,513,494,034 instructions and 178 ms for the five). The
# target is at most a quarter of them; the script fails above it.
set -euo pipefail
tool=${1:?usage: render_pictures.sh PATH/TO/veltrix-tool [ROUNDS]}
rounds=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
pictures=$here/../../tests/data/pictures
names=(ave-cl14.ans bs-alove.ans cl!-al02.ans n-silove.ans pm-iniq.asc)
declare -A old_size=([ave-cl14.ans]=147751 [bs-alove.ans]=20416 [cl!-al02.ans]=13586
  [n-silove.ans]=15495 [pm-iniq.asc]=6518)
old_instructions=2513494034
old_time_us=178356
target=0.25
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for ((round = 0; round < rounds; ++round)); do
  for name in "${names[@]}"; do
    start=$(date +%s%N)
    "$tool" render "$pictures/$name" -o "$work/$name.png"
    end=$(date +%s%N)
    echo "$name $(((end - start) / 1000))" >>"$work/times"
  done
done

total_us=0
larger=0
printf '%-14s %10s %10s %10s\n' picture "median ms" "PNG bytes" "was"
for name in "${names[@]}"; do
  median_us=$(awk -v n="$name" '$1 == n { print $2 }' "$work/times" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }')
  size=$(stat -c %s "$work/$name.png")
  ((size <= old_size[$name])) || larger=1
  total_us=$((total_us + median_us))
  printf '%-14s %10.1f %10d %10d\n' "$name" "$(awk -v us="$median_us" 'BEGIN { print us / 1000 }')" "$size" \
    "${old_size[$name]}"
done
echo "time for the five: $((total_us / 1000)) ms, ratio to the old writer's $((old_time_us / 1000)) ms:" \
  "$(awk -v a="$total_us" -v b="$old_time_us" 'BEGIN { printf "%.3f", a / b }') (machine-dependent)"

instructions=0
for name in "${names[@]}"; do
  n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    "$tool" render "$pictures/$name" -o "$work/counted.png" 2>&1 |
    sed -n 's/^==[0-9]*== Collected : *//p' | tr -d ',')
  instructions=$((instructions + n))
done
ratio=$(awk -v a="$instructions" -v b="$old_instructions" 'BEGIN { printf "%.3f", a / b }')
echo "instructions for the five: $instructions, ratio to the old writer's: $ratio" \
  "(target: at most $target)"
((larger == 0)) || { echo "a PNG is larger than the old writer's"; exit 1; }
awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r <= t) }'
