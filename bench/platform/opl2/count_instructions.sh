#!/usr/bin/env bash
# Instructions per sample of the synthesizer, counted by callgrind: only the time inside
# opl2::Chip::Generate is collected, then divided by the samples the log lets pass.
#
# Usage: count_instructions.sh PATH/TO/veltrix-tool [LOG]
#        (LOG defaults to the nine-voice benchmark log)
set -euo pipefail
tool=${1:?usage: count_instructions.sh PATH/TO/veltrix-tool [LOG]}
here=$(cd "$(dirname "$0")" && pwd)
log=${2:-$here/../../../tests/data/opl2/logs/bench-chord9-60s.log}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
  --toggle-collect='opl2::Chip::Generate(*' \
  "$tool" opl "$log" -o "$work/out.wav" 2>"$work/valgrind.txt"
instructions=$(sed -n 's/^==[0-9]*== Collected : *//p' "$work/valgrind.txt" | tr -d ',')
samples=$(awk '$1 == "s" { n += $2 } END { print n }' "$log")
echo "$(basename "$log"): $instructions instructions for $samples samples:" \
  "$((instructions / samples)) instructions per sample"
