#!/usr/bin/env bash
# Peak memory of `veltrix-tool opl` on register logs of 4, 16 and 64 MB: without write spacing
# the log is rendered as it is read, so the peak is the log's text and the tool's own size;
# spaced writes are sorted by arrival, so their list is held whole (16 bytes a write, up
# to three times that while the list grows).
#
# Usage: opl_log_memory.sh PATH/TO/veltrix-tool
#
# Prints, for each log, its bytes, writes and samples, the write spacing, the peak resident
# memory and the time. Target: unspaced, a peak under the log's size plus 24 MB; spaced,
# under the log's size plus 24 MB plus 48 bytes a write; the script fails otherwise.
set -euo pipefail
tool=${1:?usage: opl_log_memory.sh PATH/TO/veltrix-tool}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A log of GROUPS groups of one to eight writes to a voice's registers, each group then
# 0 to 3 samples (about 1.5 per group: a log of writes as dense as a busy song's).
log() {
  local groups=$1 path=$2
  awk -v groups="$groups" 'BEGIN {
    srand(5);
    split("20 23 40 43 60 63 80 83 A0 B0 C0 E0 E3 BD", regs, " ");
    print "# power-on 1234";
    for (g = 0; g < groups; ++g) {
      n = 1 + int(rand() * 8);
      for (k = 0; k < n; ++k) printf "w %s %02X\n", regs[1 + int(rand() * 14)], int(rand() * 256);
      printf "s %d\n", int(rand() * 4);
    }
  }' >"$path"
}

status=0
printf '%10s %10s %10s %8s %10s %7s\n' 'log bytes' writes samples spacing 'peak KB' seconds
for groups in 100000 400000 1600000; do
  log "$groups" "$work/a.log"
  bytes=$(stat -c %s "$work/a.log")
  writes=$(grep -c '^w' "$work/a.log")
  samples=$(awk '/^s/ { n += $2 } END { print n }' "$work/a.log")
  for spacing in 0 104; do
    /usr/bin/time -f '%M %e' -o "$work/time" "$tool" opl "$work/a.log" -o "$work/a.wav" \
      --write-spacing="$spacing"
    read -r peak_kb seconds <"$work/time"
    printf '%10d %10d %10d %8d %10d %7s\n' "$bytes" "$writes" "$samples" "$spacing" "$peak_kb" \
      "$seconds"
    limit_kb=$(((bytes + 24 * 1024 * 1024 + (spacing > 0 ? 48 * writes : 0)) / 1024))
    ((peak_kb <= limit_kb)) || status=1
  done
done
((status == 0)) || echo "a peak above its limit" >&2
exit $status
