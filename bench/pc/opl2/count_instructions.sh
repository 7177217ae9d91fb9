#!/usr/bin/env bash
# Instructions per sample of the synthesizer, counted by callgrind: only the time inside
# opl2::Chip::Generate is collected, then divided by the samples the log lets pass.
#
# Usage: count_instructions.sh PATH/TO/veltrix-tool [LOG]
#        (without LOG: the nine-voice chord, at most 430 a sample, and the silent chip,
#        at most 15 a sample, each against its target)
set -euo pipefail
tool=${1:?usage: count_instructions.sh PATH/TO/veltrix-tool [LOG]}
here=$(cd "$(dirname "$0")" && pwd)
logs=$here/../../../tests/data/opl2/logs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# count LOG [TARGET]: prints the figure; fails when it is above TARGET.
count() {
  local log=$1 target=${2:-}
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    --toggle-collect='opl2::Chip::Generate(*' \
    "$tool" opl "$log" -o "$work/out.wav" 2>"$work/valgrind.txt"
  local instructions samples per_sample
  instructions=$(sed -n 's/^==[0-9]*== Collected : *//p' "$work/valgrind.txt" | tr -d ',')
  samples=$(awk '$1 == "s" { n += $2 } END { print n }' "$log")
  per_sample=$(awk -v i="$instructions" -v s="$samples" 'BEGIN { printf "%.1f", i / s }')
  echo "$(basename "$log"): $instructions instructions for $samples samples:" \
    "$per_sample instructions per sample${target:+ (target: at most $target)}"
  [[ -z $target ]] || awk -v p="$per_sample" -v t="$target" 'BEGIN { exit !(p <= t) }'
}

if [[ $# -ge 2 ]]; then
  count "$2"
else
  status=0
  count "$logs/bench-chord9-60s.log" 430 || status=1
  count "$logs/bench-silent-60s.log" 15 || status=1
  exit $status
fi
