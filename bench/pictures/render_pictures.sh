#!/usr/bin/env bash
# `veltrix-tool render` on the five published sample pictures (tests/data/pictures), against
# the tool as it was before the indexed PNG writer (commit 567a727, which wrote 24-bit RGB
# rows at libpng's default settings).
#
# Usage: render_pictures.sh [--rounds N] PATH/TO/veltrix-tool [BASELINE]
#   BASELINE  that earlier tool: PATH/TO/its/veltrix-tool, or `build` to build it from this
#             repository's history in a scratch git worktree (release, the tool alone;
#             JOBS sets the build's parallel jobs, 4 by default)
#   --rounds  rounds of the timed run, 10 by default
#
# Each round renders every picture with both tools, one right after the other and the first
# one alternating by round, so that a change in the machine's load falls on both alike.
# Prints each picture's median times and PNG sizes, the ratio of the summed medians, then
# the instructions of one render of each picture (callgrind) and their ratio. Without a
# baseline the tool is timed alone, and its PNGs and instructions are held against the
# baseline's recorded figures. Target: both ratios at most a quarter, and no PNG larger
# than the baseline's; the script fails otherwise.
set -euo pipefail
usage='usage: render_pictures.sh [--rounds N] PATH/TO/veltrix-tool [PATH/TO/baseline/veltrix-tool|build]'
rounds=10
if [[ ${1:-} == --rounds ]]; then
  rounds=${2:?$usage}
  shift 2
fi
tool=${1:?$usage}
baseline=${2:-}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
pictures=$here/../../tests/data/pictures
names=(ave-cl14.ans bs-alove.ans cl!-al02.ans n-silove.ans pm-iniq.asc)
baseline_commit=567a727
# The baseline's figures on the development machine, for a run without it.
declare -A base_size=([ave-cl14.ans]=147751 [bs-alove.ans]=20416 [cl!-al02.ans]=13586
  [n-silove.ans]=15495 [pm-iniq.asc]=6518)
base_instructions=2524820268
target=0.25

work=$(mktemp -d)
worktree=
cleanup() {
  if [[ -n $worktree ]]; then
    git -C "$here" worktree remove --force "$worktree" >/dev/null 2>&1 || true
    git -C "$here" worktree prune >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if [[ $baseline == build ]]; then
  if ! git -C "$here" cat-file -e "$baseline_commit^{commit}" 2>/dev/null; then
    echo "render_pictures.sh: commit $baseline_commit is not in this clone's history" \
      "(a shallow clone? git fetch --unshallow)" >&2
    exit 2
  fi
  worktree=$work/baseline
  echo "building the baseline tool ($baseline_commit) in a scratch worktree..."
  git -C "$here" worktree add --detach "$worktree" "$baseline_commit" >/dev/null 2>&1
  if ! { cmake -S "$worktree" -B "$worktree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVELTRIX_TESTS=OFF -DVELTRIX_BENCH=OFF && cmake --build "$worktree/build" \
    --target veltrix-tool -j "${JOBS:-4}"; } >"$work/baseline-build.log" 2>&1; then
    tail -20 "$work/baseline-build.log" >&2
    echo "render_pictures.sh: the baseline did not build" >&2
    exit 1
  fi
  baseline=$worktree/build/tools/veltrix-tool/veltrix-tool
fi
tools=(new)
[[ -z $baseline ]] || tools=(new old)
declare -A path=([new]=$tool [old]=$baseline)
for t in "${tools[@]}"; do
  [[ -x ${path[$t]} ]] || { echo "render_pictures.sh: ${path[$t]}: not an executable" >&2; exit 2; }
  mkdir -p "$work/$t"
done

# One render, its time in microseconds appended to $work/times as "TOOL PICTURE US".
render() {
  local start end
  start=$(date +%s%N)
  "${path[$1]}" render "$pictures/$2" -o "$work/$1/$2.png"
  end=$(date +%s%N)
  echo "$1 $2 $(((end - start) / 1000))" >>"$work/times"
}
for ((round = 0; round < rounds; ++round)); do
  for name in "${names[@]}"; do
    if ((round % 2 == 0)) || [[ -z $baseline ]]; then
      for t in "${tools[@]}"; do render "$t" "$name"; done
    else
      for ((i = ${#tools[@]} - 1; i >= 0; --i)); do render "${tools[i]}" "$name"; done
    fi
  done
done

median_us() {
  awk -v t="$1" -v n="$2" '$1 == t && $2 == n { print $3 }' "$work/times" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

declare -A total_us=([new]=0 [old]=0)
larger=0
new_bytes=0
old_bytes=0
if [[ -n $baseline ]]; then
  echo "median of $rounds rounds; old: the baseline ($baseline_commit), run interleaved"
else
  echo "median of $rounds rounds; old: the baseline's ($baseline_commit) recorded sizes"
fi
printf '%-14s %9s %9s %10s %10s\n' picture "new ms" "old ms" "new bytes" "old bytes"
for name in "${names[@]}"; do
  row=()
  for t in new old; do
    if [[ -n ${path[$t]} ]]; then
      us=$(median_us "$t" "$name")
      total_us[$t]=$((total_us[$t] + us))
      row+=("$(ms "$us")")
    else
      row+=(-)
    fi
  done
  size=$(stat -c %s "$work/new/$name.png")
  was=${base_size[$name]}
  [[ -z $baseline ]] || was=$(stat -c %s "$work/old/$name.png")
  ((size <= was)) || larger=1
  new_bytes=$((new_bytes + size))
  old_bytes=$((old_bytes + was))
  printf '%-14s %9s %9s %10d %10d\n' "$name" "${row[0]}" "${row[1]}" "$size" "$was"
done
echo "PNG bytes for the five: $new_bytes, old: $old_bytes"
time_ok=1
if [[ -n $baseline ]]; then
  time_ratio=$(ratio "${total_us[new]}" "${total_us[old]}")
  echo "time for the five: $(ms "${total_us[new]}") ms, old: $(ms "${total_us[old]}") ms," \
    "ratio $time_ratio (target: at most $target)"
  awk -v r="$time_ratio" -v t="$target" 'BEGIN { exit !(r <= t) }' || time_ok=0
else
  echo "time for the five: $(ms "${total_us[new]}") ms (name a baseline for the time ratio)"
fi

# Instructions of one render of each picture.
count() {
  local n sum=0
  for name in "${names[@]}"; do
    n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null \
      "$1" render "$pictures/$name" -o "$work/counted.png" 2>&1 |
      sed -n 's/^==[0-9]*== Collected : *//p' | tr -d ',')
    sum=$((sum + n))
  done
  echo "$sum"
}
instructions=$(count "$tool")
[[ -z $baseline ]] || base_instructions=$(count "$baseline")
instruction_ratio=$(ratio "$instructions" "$base_instructions")
echo "instructions for the five: $instructions, old: $base_instructions," \
  "ratio $instruction_ratio (target: at most $target)"

((larger == 0)) || { echo "a PNG is larger than the old writer's"; exit 1; }
((time_ok == 1)) || { echo "the time ratio is above the target"; exit 1; }
awk -v r="$instruction_ratio" -v t="$target" 'BEGIN { exit !(r <= t) }' ||
  { echo "the instruction ratio is above the target"; exit 1; }
