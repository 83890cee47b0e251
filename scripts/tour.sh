#!/usr/bin/env bash
# Screenshots of every screen at every window size, with and without touch, for a look by eye:
#   scripts/tour.sh OUT   (SIZES="WxH ..." and ONLY=NAME-PATTERN narrow it)
#   scripts/tour.sh --docs   makes the pictures the README shows, in docs/
# Each level is played by wb_solve's solution, so a level that changes is still reached.
set -uo pipefail
[ "$1" = --docs ] || { mkdir -p "$1"; out=$(cd "$1" && pwd); }
cd "$(dirname "$0")/.."
sol() { build/tools/wb_solve --assets assets "assets/scenes/$1.json" 2>/dev/null | awk '/^solution:/{print $2}'; }
P=$(sol prologue) C1=$(sol chapter1) C2=$(sol chapter2) C3=$(sol chapter3) C9=$(sol chapter9)
C4=$(sol chapter4) C5=$(sol chapter5) C6=$(sol chapter6)
C7=$(grep -v '^#' tests/fixtures/recorded/chapter7.moves | tr -d ' \n')  # the machine's fight runs on time: its recorded win
E1=$(sol bonus1) E2=$(sol bonus2) E3=$(sol bonus3) E4=$(sol bonus4) E5=$(sol bonus5) E6=$(sol bonus6) E7=$(sol bonus7) EC=$(sol bonus_credits)
if [ "$1" = --docs ]; then
  shot() { local f=$1; shift; ./build/willbound --headless "$@" --screenshot "docs/$f" > /dev/null 2>&1 || echo "FAIL $f"; }
  shot title.png --scene 0 --moves w60S
  shot chapter_select.png --scene 0 --moves w60SDSw30Rw10Rw10R
  shot options.png --scene 0 --moves w60AR
  shot board.png --scene 4 --moves "w60${C3:0:11}"
  shot dialogue.png --scene 2 --moves "w60${C1}w60SSSSSSS"
  shot pause_menu.png --scene 2 --moves w60C
  shot board_touch_2400x1080.png --scene 2 --size 2400x1080 --touch --moves "w60${C1:0:7}"
  shot title_card.png --scene 3 --frames 100
  shot chapter9.png --scene 15 --moves "w60${C9:0:19}"
  shot credits.png --scene 17 --moves w60S
  shot laser_puzzle.png --scene 6 --moves "w60${C5:0:21}"
  shot boss_fight.png --scene 8 --moves RRRUUD --frames 182
  shot encore.png --scene 21 --moves "w60${E1:0:24}"
  shot encore3.png --scene 23 --moves "w60${E3:0:24}"
  shot encore6.png --scene 26 --moves "w60${E6:0:24}"
  shot encore7.png --scene 27 --moves "w60${E7:0:20}"
  shot encore5.png --scene 25 --moves "w60${E5:0:10}"
  shot encore4.png --scene 24 --moves "w60${E4:0:10}RRRRRR"
  exit 0
fi
shots=(
"title_line 0 w90"
"title_choice 0 w60S"
"chapter_select 0 w60SDS"
"options 0 w60A"
"pro_start 1 w100"
"pro_mid 1 w60${P:0:8}"
"pro_dialogue 1 w60${P}w60"
"pro_recruited 1 w60${P}w60SSSSSSSSSSSSS"
"ch1_start 2 w100"
"ch1_mid 2 w60${C1:0:7}"
"ch1_dialogue 2 w60${C1}w60SS"
"ch2_start 3 w100"
"ch2_mid 3 w60${C2:0:12}"
"ch2_choice 3 w60${C2}w60SSSSSSSSS"
"ch3_start 4 w100"
"ch3_mid 4 w60${C3:0:11}"
"ch1_choice 2 w60${C1}w60SSSSSSS"
"pause 2 w60C"
"ch4_start 5 w100"
"ch4_mid 5 w60${C4:0:20}"
"ch5_start 6 w100"
"ch5_mid 6 w60${C5:0:21}"
"ch5_choice 6 w60${C5}w60SSSSSSSS"
"ch6_start 7 w100"
"ch6_mid 7 w60${C6:0:20}"
"ch6_dialogue 7 w60${C6}w60SS"
"ch9_start 15 w100"
"ch9_mid 15 w60${C9:0:19}"
"ch9_choice 15 w60${C9}w60SSSSSS"
"epilogue 16 w100"
"epilogue_choice 16 w60SSSSSSSS"
"credits 17 w60S"
"intermission 18 w150"
"ch7_start 8 w100"
"ch7_fight 8 RRRUUD"
"ch7_dialogue 8 ${C7}SS"
"encore_intro 20 w60S"
"encore_start 21 w100"
"encore_mid 21 w60${E1:0:24}"
"encore_choice 21 w60${E1}w60SSSSSSS"
"encore2_start 22 w100"
"encore2_mid 22 w60${E2:0:16}"
"encore2_choice 22 w60${E2}w60SSSSSSS"
"encore2_answer 22 w60${E2}w60SSSSSSSDS"
"encore3_start 23 w100"
"encore3_idle 23 w60RRRw1300"
"encore3_mid 23 w60${E3:0:24}"
"encore3_choice 23 w60${E3}w60SSSSSSS"
"encore3_answer 23 w60${E3}w60SSSSSSSDS"
"encore6_start 26 w100"
"encore6_mid 26 w60${E6:0:24}"
"encore6_choice 26 w60${E6}w60SSSSSSS"
"encore6_answer 26 w60${E6}w60SSSSSSSDDS"
"encore7_start 27 w100"
"encore7_mid 27 w60${E7:0:20}"
"encore7_choice 27 w60${E7}w60SSSSSSS"
"encore7_answer 27 w60${E7}w60SSSSSSSDS"
"encore_credits_start 28 w100"
"encore_credits_aura 28 w60RRCDSw90"
"encore_credits_company 28 w60${EC}w60"
"encore_credits_software 28 w60${EC}w60SS"
"encore_credits_thanks 28 w60${EC}w60SSSS"
"encore5_start 25 w100"
"encore5_mid 25 w60${E5:0:12}"
"encore5_choice 25 w60${E5}w60SSSSSSS"
"encore5_answer 25 w60${E5}w60SSSSSSSDDS"
"encore4_start 24 w100"
"encore4_mid 24 w60${E4:0:10}RRRRRR"
"encore4_choice 24 w60${E4}w60SSSSSSS"
"encore4_answer 24 w60${E4}w60SSSSSSSDDS"
)
run() {
  local name=$1 scene=$2 moves=$3 sz=$4 t=$5; [ "$t" = - ] && t=
  ./build/willbound --headless --scene "$scene" --size "$sz" $t --moves "$moves" --screenshot "$out/${name}_${sz}${t}.png" > "$out/${name}_${sz}${t}.log" 2>&1 || echo "FAIL $name $sz $t rc=$?"
}
export -f run; export out
for s in "${shots[@]}"; do
  set -- $s
  [ -n "${ONLY:-}" ] && [[ "$1" != $ONLY ]] && continue
  for sz in ${SIZES:-1280x720 1920x1080 2400x1080 2048x1536 800x600}; do for t in - --touch; do
    echo "$1 $2 $3 $sz $t"
  done; done
done | xargs -P4 -L1 bash -c 'run "$0" "$1" "$2" "$3" "$4"'
