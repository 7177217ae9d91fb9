#!/usr/bin/env bash
# Every speed figure where users wait, each against its target, from one command:
#   - the chip's instructions a sample (callgrind, inside opl2::Chip::Generate) on the
#     benchmark logs, against 0.75 times the fastest of three established emulators measured
#     side by side on the same logs (their figures recorded below);
#   - the card's output stage (DC-blocking high-pass and DAC truncation, inside
#     opl2::CardOutput, its WAV writer left out) on the nine-voice chord, and a silent chip
#     through the default `veltrix-tool opl` path: the whole command, log reading and WAV
#     writing included;
#   - `veltrix-tool render` on the five sample pictures against Debian's ansilove drawing
#     cells of the same width: PNG sizes, instructions and times, at render's own cells and at
#     8-pixel ones; with --collection, the same over the pictures of the folders given;
#   - a headless run of the demo pack with --wav: its real-time factor.
# A measurement, not a gate: a target missed is printed as MISSED and the script still
# exits 0 when every measurement ran.
#
# Usage: speed_figures.sh [--check] [--collection DIR]... [BUILD_DIR]   (default: build/release)
#   --check   only whether each measured path works and gives what it should (no valgrind,
#             no timings): what CI runs
set -euo pipefail
usage='usage: speed_figures.sh [--check] [--collection DIR]... [BUILD_DIR]'
check=false
collections=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --check) check=true; shift ;;
    --collection) collections+=("${2:?$usage}"); shift 2 ;;
    -h | --help) echo "$usage"; exit 0 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/release}" && pwd)
tool=$build/tools/veltrix-tool/veltrix-tool
viewer=$build/veltrix
logs=$here/../tests/data/opl2/logs
pictures=$here/../tests/data/pictures
names=(ave-cl14.ans bs-alove.ans cl!-al02.ans n-silove.ans pm-iniq.asc)
for f in "$tool" "$viewer"; do
  [[ -x $f ]] || { echo "speed_figures.sh: no $f: build first" >&2; exit 2; }
done
[[ -f $build/ansi.dat ]] || { echo "speed_figures.sh: no $build/ansi.dat: build demo_pack" >&2; exit 2; }
if ! $check; then
  command -v valgrind >/dev/null || { echo "valgrind is needed (scripts/install-deps --bench)" >&2; exit 2; }
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# The chip's logs: file (in tests/data/opl2/logs, or made here), what it is, the fastest
# established emulator's instructions a sample on it (as measured side by side, net of an
# empty emulator, at -O2 and -O3).
chip_logs=(
  "$work/song.log|the demo's intro song, as traced|528"
  "$logs/14_rhythm.log|rhythm mode|245"
  "$logs/01_fm_voice.log|one voice with key-on/off|92"
  "$logs/bench-held-voice-60s.log|one held voice, 60 s|80"
  "$logs/bench-chord9-60s.log|nine-voice chord, 60 s|651"
)

# The song: the register writes of a headless run of the demo pack, music on from the start,
# for 65 s (its intro song), as --trace-opl logs them.
mkdir -p "$work/song"
cp "$build/ansi.dat" "$work/song/ansi.dat"
printf '100 tap t\n' >"$work/song/keys"
(cd "$work/song" && "$viewer" --display=headless --keys=keys --until=65000 \
  --trace-opl="$work/song.log" >/dev/null 2>&1) || true

samples_of() { awk '$1 == "s" { n += $2 } END { print n + 0 }' "$1"; }

# verdict VALUE OP TARGET: "met" or "MISSED" (OP is <= or >=).
verdict() {
  awk -v v="$1" -v t="$3" -v op="$2" \
    'BEGIN { ok = op == "<=" ? v <= t : v >= t; print ok ? "met" : "MISSED" }'
}

# instructions FUNCTION... -- COMMAND...: the instructions callgrind counts inside the
# functions named (with what they call), for one run of COMMAND.
instructions() {
  local toggles=()
  while [[ $1 != -- ]]; do toggles+=("--toggle-collect=$1"); shift; done
  shift
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "${toggles[@]}" \
    "$@" >/dev/null 2>"$work/valgrind.txt" || true
  sed -n 's/^==[0-9]*== Collected : *//p' "$work/valgrind.txt" | tr -d ','
}

# The WAV's sample frames: its data chunk's size over 2 (16-bit mono).
wav_samples() {
  python3 -c '
import sys, wave
with wave.open(sys.argv[1]) as w:
    assert w.getsampwidth() == 2 and w.getnchannels() == 1
    print(w.getnframes())' "$1"
}

echo "== the chip: instructions a sample (target: at most 0.75x the fastest established emulator's)"
for entry in "${chip_logs[@]}"; do
  IFS='|' read -r log what reference <<<"$entry"
  file=$(basename "$log")
  target=$(awk -v r="$reference" 'BEGIN { printf "%.1f", 0.75 * r }')
  if [[ ! -f $log ]]; then
    printf '  %-34s no log %s: not measured (target %s)\n' "$what" "$file" "$target"
    continue
  fi
  samples=$(samples_of "$log")
  if $check; then
    "$tool" opl "$log" --raw -o "$work/chip.wav" >/dev/null
    got=$(wav_samples "$work/chip.wav")
    [[ $got == "$samples" ]] || { echo "  $file: $got samples, the log lets $samples pass" >&2; failed=1; }
    printf '  %-34s %s samples: ok\n' "$what" "$samples"
    continue
  fi
  n=$(instructions 'opl2::Chip::Generate(*' -- "$tool" opl "$log" -o "$work/chip.wav")
  per=$(awk -v i="$n" -v s="$samples" 'BEGIN { printf "%.1f", i / s }')
  ratio=$(awk -v p="$per" -v r="$reference" 'BEGIN { printf "%.2f", p / r }')
  printf '  %-34s %7s a sample, %sx the fastest (%s); target %s: %s\n' "$what" "$per" "$ratio" \
    "$reference" "$target" "$(verdict "$per" '<=' "$target")"
done

echo "== the card's output stage: instructions a sample"
chord=$logs/bench-chord9-60s.log
silent=$logs/bench-silent-60s.log
if $check; then
  for log in "$chord" "$silent"; do
    "$tool" opl "$log" -o "$work/card.wav" >/dev/null
    got=$(wav_samples "$work/card.wav")
    want=$(samples_of "$log")
    [[ $got == "$want" ]] || { echo "  $(basename "$log"): $got samples, not $want" >&2; failed=1; }
  done
  echo "  the stage on the chord and on silence: ok"
else
  # Inside the card's sink, out of the WAV writer it hands the samples to (callgrind's
  # toggles nest: entering the writer turns counting off until it returns).
  n=$(instructions 'opl2::CardOutput::OnSamples(*' 'opl2::WavWriter::OnSamples(*' -- \
    "$tool" opl "$chord" -o "$work/card.wav")
  per=$(awk -v i="$n" -v s="$(samples_of "$chord")" 'BEGIN { printf "%.1f", i / s }')
  printf '  %-34s %7s a sample; target 5: %s\n' "the stage, nine-voice chord" "$per" \
    "$(verdict "$per" '<=' 5)"
  n=$(instructions -- "$tool" opl "$silent" -o "$work/card.wav")  # the whole command
  per=$(awk -v i="$n" -v s="$(samples_of "$silent")" 'BEGIN { printf "%.1f", i / s }')
  printf '  %-34s %7s a sample; target 10: %s\n' "silent chip, the whole opl command" "$per" \
    "$(verdict "$per" '<=' 10)"
fi

# best_times N COMMAND... -- COMMAND...: the fastest of N runs of each command in microseconds,
# "first second", the two run in turn, so that the machine's load falls on both alike.
best_times() {
  local rounds=$1 first=() second=() best_a= best_b= start took
  shift
  while [[ $1 != -- ]]; do first+=("$1"); shift; done
  shift
  second=("$@")
  for ((i = 0; i < rounds; ++i)); do
    start=$(date +%s%N)
    "${first[@]}" >/dev/null 2>&1 || true
    took=$((($(date +%s%N) - start) / 1000))
    [[ -n $best_a && $best_a -le $took ]] || best_a=$took
    start=$(date +%s%N)
    "${second[@]}" >/dev/null 2>&1 || true
    took=$((($(date +%s%N) - start) / 1000))
    [[ -n $best_b && $best_b -le $took ]] || best_b=$took
  done
  echo "$best_a $best_b"
}

render_args=()  # what render is given besides the picture and the PNG

# A PNG's width in pixels, from its header.
png_width() { od -An -tu4 --endian=big -j16 -N4 "$1" | tr -d ' '; }

# render_figures LABEL FILE...: sizes, instructions and times of render against ansilove drawing
# the same cells: ansilove's default (8-pixel cells) or its -b 9, whichever gives render's width
# (formats whose cells ansilove draws only 8 pixels wide are compared with its default).
render_figures() {
  local label=$1 ours=0 theirs=0 ours_i=0 theirs_i=0 slower=0 larger=0 count=0
  local slowest= slowest_ratio=0  # the picture whose time is the largest part of ansilove's
  shift
  printf '  %-30s %10s %10s %-9s %9s %9s\n' "$label" 'PNG bytes' 'ansilove' '(as)' 'ms' 'ansilove'
  for picture in "$@"; do
    local name png_o png_a t_o t_a as
    local their_args=()
    name=$(basename "$picture")
    png_o=$work/ours.png
    png_a=$work/theirs.png
    "$tool" render "$picture" "${render_args[@]}" -o "$png_o" >/dev/null 2>&1 || { echo "  $name: render failed" >&2; failed=1; continue; }
    ansilove -o "$png_a" "$picture" >/dev/null 2>&1 || { echo "  $name: ansilove failed" >&2; continue; }
    as=default
    if [[ $(png_width "$png_a") != "$(png_width "$png_o")" ]]; then
      ansilove -b 9 -o "$work/theirs9.png" "$picture" >/dev/null 2>&1 || true
      if [[ -f $work/theirs9.png && $(png_width "$work/theirs9.png") == "$(png_width "$png_o")" ]]; then
        their_args=(-b 9)
        as='-b 9'
        mv "$work/theirs9.png" "$png_a"
      else
        as='default*'  # no cells of render's width
      fi
      rm -f "$work/theirs9.png"
    fi
    local s_o s_a
    s_o=$(stat -c %s "$png_o")
    s_a=$(stat -c %s "$png_a")
    read -r t_o t_a < <(best_times 7 "$tool" render "$picture" "${render_args[@]}" -o "$png_o" -- \
      ansilove "${their_args[@]}" -o "$png_a" "$picture")
    ours_i=$((ours_i + $(instructions -- "$tool" render "$picture" "${render_args[@]}" -o "$png_o")))
    theirs_i=$((theirs_i + $(instructions -- ansilove "${their_args[@]}" -o "$png_a" "$picture")))
    ours=$((ours + s_o))
    theirs=$((theirs + s_a))
    count=$((count + 1))
    ((s_o <= s_a)) || larger=$((larger + 1))
    ((t_o <= t_a)) || slower=$((slower + 1))
    local part
    part=$(awk -v a="$t_o" -v b="$t_a" 'BEGIN { printf "%.2f", a / b }')
    if awk -v a="$part" -v b="$slowest_ratio" 'BEGIN { exit !(a > b) }'; then
      slowest=$name
      slowest_ratio=$part
    fi
    printf '  %-30s %10s %10s %-9s %9.1f %9.1f\n' "$name" "$s_o" "$s_a" "$as" \
      "$(awk -v t="$t_o" 'BEGIN { print t / 1000 }')" "$(awk -v t="$t_a" 'BEGIN { print t / 1000 }')"
  done
  ((count > 0)) || return 0
  local ratio size_ratio
  ratio=$(awk -v a="$ours_i" -v b="$theirs_i" 'BEGIN { printf "%.3f", a / b }')
  size_ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.3f", a / b }')
  echo "  in all: $ours bytes against $theirs (${size_ratio}x), target no larger, each and in all:" \
    "$([[ $larger == 0 ]] && verdict "$ours" '<=' "$theirs" || echo "MISSED ($larger larger)")"
  echo "  instructions: $ours_i against $theirs_i (${ratio}x), target at most 0.3x: $(verdict "$ratio" '<=' 0.3)"
  echo "  time: each at most ansilove's: $([[ $slower == 0 ]] && echo met || echo "MISSED ($slower slower, by the fastest of seven runs, the two in turn)");" \
    "the slowest against it: $slowest, ${slowest_ratio}x its time"
}

echo "== render against ansilove, like for like: each picture against ansilove drawing cells of"
echo "   render's width: its default (8-pixel cells) or its -b 9 (9-pixel cells), as (as) says;"
echo "   default* where ansilove draws the format only at 8 pixels"
samples=()
for n in "${names[@]}"; do samples+=("$pictures/$n"); done
if $check; then
  for picture in "${samples[@]}"; do
    "$tool" render "$picture" -o "$work/ours.png" >/dev/null
    "$tool" render "$picture" --cell-width=8 -o "$work/ours8.png" >/dev/null
    identify "$work/ours.png" "$work/ours8.png" >/dev/null || { echo "  $picture: not a PNG" >&2; failed=1; }
  done
  echo "  the five pictures render as PNGs: ok"
elif ! command -v ansilove >/dev/null; then
  echo "  ansilove is not installed (scripts/install-deps --bench): not measured"
else
  found=()
  if [[ ${#collections[@]} -gt 0 ]]; then
    mapfile -t found < <(find "${collections[@]}" -type f \( -iname '*.ans' -o -iname '*.asc' \
      -o -iname '*.xb' -o -iname '*.bin' -o -iname '*.adf' -o -iname '*.idf' -o -iname '*.pcb' \
      -o -iname '*.tnd' \) | sort)
  fi
  render_figures "the five, render's own cells" "${samples[@]}"
  [[ ${#found[@]} -eq 0 ]] || render_figures "the collection, own cells" "${found[@]}"
  render_args=(--cell-width=8)
  render_figures "the five, --cell-width=8" "${samples[@]}"
  [[ ${#found[@]} -eq 0 ]] || render_figures "the collection, --cell-width=8" "${found[@]}"
  render_args=()
fi

echo "== headless run of the demo pack with --wav (target: at least 200x real time)"
mkdir -p "$work/headless"
cp "$build/ansi.dat" "$work/headless/ansi.dat"
printf '100 tap t\n' >"$work/headless/keys"  # music on
seconds=60
start=$(date +%s%N)
status=0
(cd "$work/headless" && "$viewer" --display=headless --keys=keys --until=$((seconds * 1000)) \
  --wav=run.wav >/dev/null 2>&1) || status=$?
took=$(($(date +%s%N) - start))
[[ $status == 124 ]] || { echo "  the run ended with $status, not stopped at ${seconds} s" >&2; failed=1; }
got=$(wav_samples "$work/headless/run.wav")
[[ $got -gt $((seconds * 49000)) ]] || { echo "  the WAV holds $got samples, not ${seconds} s" >&2; failed=1; }
if $check; then
  echo "  ${seconds} s recorded: ok"
else
  factor=$(awk -v s="$seconds" -v ns="$took" 'BEGIN { printf "%.0f", s * 1e9 / ns }')
  echo "  ${seconds} s in $((took / 1000000)) ms: ${factor}x real time; target 200x: $(verdict "$factor" '>=' 200)"
fi
exit $failed
