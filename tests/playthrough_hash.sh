#!/usr/bin/env bash
# The whole playthrough, the title through the prologue, chapters I to VII (the machine's fight by its recorded play: it runs on time), the chain stage, the secret stages, chapter IX, the epilogue
# and the credits back to the title,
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
# the second answer, in chapter IV the third, in chapter V the second, in chapter VI the third (the
# others start the level again). Each stand-in is read on with its two lines.
moves="w60 SSS"
moves+=" $(solution prologue) w60 SSSSSSSSSSSSS"
moves+=" $(solution chapter1) w60 SSSSSSSSSSS"
moves+=" $(solution chapter2) w60 SSSSSSSSS D SSSS"
moves+=" $(solution chapter3) w60 SSSSSSSSSSSS"
moves+=" $(solution chapter4) w60 SSSSSSSS DD SSSS"
moves+=" $(solution chapter5) w60 SSSSSSSS D SSSS"
moves+=" $(solution chapter6) w60 SSSSSSSS DD SSSS"
moves+=" $(grep -v '^#' "$(dirname "$0")/fixtures/recorded/chapter7.moves") w60 SSSSSSSS D SSSS"
# The chain stage's three scenes are won by their first answer; the ritual's hands on to its
# closing lines, two more.
# Chapter VIII runs on time too: its giant chains count no kick before the bar shows.
moves+=" $(grep -v '^#' "$(dirname "$0")/fixtures/recorded/chapter8.moves") w60 SSSSSSSSSSSS"
moves+=" $(solution chain_loop) w60 SSSSSSSSSSSS"
moves+=" $(solution ritual) w60 SSSSSSSSSSSS SS"
# The secret stages, walked the ordinary way, their secrets left alone.
moves+=" $(solution secret_inscription) w60 SSSSSSS"
moves+=" $(solution secret_last_point) w60 SSSSSSS"
moves+=" $(solution secret_stair) w60 SSSSS SS"  # the climb, then its closing lines
moves+=" $(solution chapter9) w60 SSSSSS S SSS"
moves+=" SSSSSSSSS S S"                    # the epilogue: its lines, a bow, the last line
moves+=" SSSS w400"                        # the credits' pages, and home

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
  if ! grep -q '"name": "Title"' "$out.json"; then
    echo "$1: the playthrough did not end back at the title" >&2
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
