#!/usr/bin/env bash
# The whole playthrough, the title through the prologue, chapters I to IV and the stand-ins to the intermission,
# on each game given, its state hash compared frame for frame (the first game plays it twice):
#   tests/playthrough_hash.sh WB_SOLVE ASSETS GAME [GAME...]
# The boards are played by wb_solve's solutions; the dialogues by the Submits and the one choice
# written here, so a dialogue that grows or loses a line is told as a run that stopped.
set -euo pipefail
solve=$1 assets=$2
shift 2
export ALSOFT_DRIVERS=null SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

solution() {
  local s
  s=$("$solve" --assets "$assets" "$assets/scenes/$1.json" 2>/dev/null | awk '/^solution:/{print $2}')
  [ -n "$s" ] || { echo "wb_solve found no solution for $1" >&2; exit 1; }
  echo "$s"
}
# The title: its greeting, then "a new game" and its line. Each goal: its lines, and in chapter II
# the second answer, in chapter IV the third (the others start the level again).
moves="w60 SSS"
moves+=" $(solution prologue) w60 SSSSSSSSSSSSS"
moves+=" $(solution chapter1) w60 SSSSSSSSSSS"
moves+=" $(solution chapter2) w60 SSSSSSSSS D SSSS"
moves+=" $(solution chapter3) w60 SSSSSSSSSSSS"
moves+=" $(solution chapter4) w60 SSSSSSSS DD SSSS"
# The stand-ins between chapter IV and the intermission, each read on with its two lines.
standins=$(sed 's/scenes\/intermission\.json.*//' "$assets/build.json" | grep -o '"standIn": true' | wc -l)
for ((k = 0; k < standins; ++k)); do moves+=" w60 SS"; done
moves+=" w400"

run=0
play() {  # play GAME NAME: a fresh data folder each time, so no run starts from another's settings
  run=$((run + 1))
  local out="$work/$2"
  if ! "$1" --headless --data-dir "$work/data$run" --moves "$moves" --hash-log "$out.hash" --dump "$out.json" \
      > "$out.log" 2>&1; then
    echo "$1: the playthrough stopped:" >&2
    grep -v '^INFO' "$out.log" | tail -5 >&2
    exit 1
  fi
  if ! grep -q '"name": "Intermission"' "$out.json"; then
    echo "$1: the playthrough did not end in the intermission" >&2
    exit 1
  fi
}

play "$1" first
play "$1" again
names=(again) labels=("$1, its second run")
for ((i = 2; i <= $#; ++i)); do
  play "${!i}" "game$i"
  names+=("game$i") labels+=("${!i}")
done
frames=$(wc -l < "$work/first.hash")
status=0
for k in "${!names[@]}"; do
  n=${names[$k]}
  if ! cmp -s "$work/first.hash" "$work/$n.hash"; then
    first=$(awk 'NR == FNR { h[FNR] = $2; next } h[FNR] != $2 { print $1; exit }' "$work/first.hash" "$work/$n.hash")
    echo "the state differs from frame ${first:-past the end of the shorter run} on: $1 against ${labels[$k]}" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "the playthrough ($((frames - 1)) frames) hashes alike in every run: $*"
exit $status
