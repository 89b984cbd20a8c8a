#!/usr/bin/env bash
# The launcher window used as a person uses it: the harness in a real X
# server (Xvfb, Mesa llvmpipe), the mouse and keyboard driven through
# xdotool, the screen dumped with xwd and kept as PNG files:
#   launcher_person.sh HARNESS CASE [KEEP_DIR]
# KEEP_DIR, when given, receives the case's PNG files and logs.
# Each case has an X server of its own (private_x.sh); the lobby's two
# launchers share their case's. Skips (77) when no X server or xdotool is
# here, fails instead under CI=true.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
harness="$1"
case_name="$2"
keep="${3:-}"
skip() {
  if [ "${CI:-}" = true ]; then echo "FAIL (CI): $1"; exit 1; fi
  echo "skipped: $1"; exit 77
}
for tool in xdotool xwd python3; do command -v $tool >/dev/null 2>&1 || skip "no $tool"; done
if [ "$case_name" = lobby_lan ]; then
  # The LAN run's launchers live in network namespaces of their own
  # (run_isolated.sh veth), where an X server's abstract socket is out of
  # reach: they connect through its socket file in /tmp/.X11-unix. An X
  # server started in another network namespace (another test run's) cannot
  # see this one's abstract socket either, may take the same display number
  # and replace or remove that file. So the run takes a mount namespace too,
  # with a /tmp/.X11-unix of its own, and starts its X server in there.
  if [ -z "${QV_NETNS_INSIDE:-}" ]; then
    exec sh "$here/../net/run_isolated.sh" veth bash "$0" "$@"
  fi
  if [ -z "${QUELVARON_PERSON_MOUNTS:-}" ]; then
    unshare -m --propagation private true 2>/dev/null || skip "no mount namespace"
    QUELVARON_PERSON_MOUNTS=1 exec unshare -m --propagation private bash "$0" "$@"
  fi
  [ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
  mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix || skip "no X socket folder of its own"
fi
# The setup case also looks at the Settings view 1920 wide.
screen=1600x1000
[ "$case_name" = setup ] && screen=2000x1100
. "$here/../host/harness/private_x.sh" "$screen"
# The server keeps its screen in this file (an X window dump): the waits
# read the window's part from it rather than asking the server for a dump
# (xwd_wait.py).
export QUELVARON_PERSON_FB="$work/fb/Xvfb_screen0"
export DISPLAY="$display"
# The steps wait for what the window shows and for the frames it drew,
# never for a fixed time: the harness draws an idle window at about 20
# frames a second instead of 60, leaving the CPU to the tests running beside
# it (launcher_harness.cpp).
export QUELVARON_HARNESS_IDLE_MS=50

py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
cd "$work"
pid=""
win=""

fail() {
  echo "FAIL: $1"
  echo "--- stderr"; cat err.txt 2>/dev/null
  # The lobby's players print to files of their own.
  local f
  for f in host.out host.err guest.out guest.err; do
    [ -s "$f" ] && { echo "--- $f"; tail -n 40 "$f"; }
  done
  # The screen as it was, for KEEP_DIR.
  [ -n "$keep" ] && xwd -root -silent -out failed.xwd 2>/dev/null && "$py" "$here/xwd_png.py" failed.xwd failed.png
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null
  keep_files
  exit 1
}
keep_files() {
  [ -n "$keep" ] || return 0
  mkdir -p "$keep" && cp -f ./*.png ./*.log "$keep"/ 2>/dev/null
  return 0
}

# start SCENARIO LOG: runs the harness (home and working folder: the case's
# temporary folder; no session bus, so no desktop picker) and waits for its
# 1100 x 880 window; the cases click at coordinates inside it. The harness
# runs from a copy in that folder: the launcher keeps the last disc beside
# its executable, and runs side by side must not take each other's.
start() {
  mkdir -p bin && cp "$harness" bin/ && cp -r "$(dirname "$harness")/assets" bin/ 2>/dev/null
  harness="$work/bin/$(basename "$harness")"
  export QUELVARON_PERSON_FRAMES="$work/frames"
  env -u DBUS_SESSION_BUS_ADDRESS HOME="$work" PATH=/usr/bin:/bin LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe \
    SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy QUELVARON_HARNESS_SCENARIO="$1" QUELVARON_HARNESS_LOG="$2" \
    QUELVARON_HARNESS_FRAMES="$QUELVARON_PERSON_FRAMES" "$harness" >out.txt 2>err.txt &
  pid=$!
  for _ in $(seq 1 600); do
    win="$(xdotool search --onlyvisible --name '^Quelvaron$' 2>/dev/null | head -1)"
    [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$win" ]; then
    grep -q "SDL_Init failed\|SDL_CreateWindow failed\|SDL_GL_CreateContext failed" err.txt &&
      skip "no window here: $(grep -m1 failed err.txt)"
    fail "no launcher window"
  fi
  xdotool windowfocus --sync "$win" 2>/dev/null
  frames_drawn 2
  settled start
}
# A step that needs what an earlier one drew waits for it on the screen
# (wait_for), never for a fixed time: a busy machine can hold the window's
# frames back for seconds. The harness counts the frames it presented in
# QUELVARON_PERSON_FRAMES (launcher_harness.cpp): a still picture is one
# that stayed the same over frames (xwd_wait.py), and a step that only has
# to be taken in (a focus change, a part of a drag) waits for frames.
# wait_for WHY CONDITION...: polls the window's picture for up to a minute
# until the conditions of xwd_wait.py hold (window coordinates); fails with
# WHY when they do not.
wait_for() {
  local why="$1"
  shift
  "$py" "$here/xwd_wait.py" "$win" 60 "$@" >wait.txt || fail "$why: $(cat wait.txt)"
}
# settled NAME: waits until the window shows the launcher's panels (or what
# settle_look names: a colour and count for a case that opens on another
# view) and stops drawing changes; its picture is kept as NAME.xwd for a
# later "--since NAME.xwd,...".
settle_look="18,24,38,0,0,1100,880,100000"
settled() { wait_for "the window did not settle" --count "$settle_look" --steady --save "$1.xwd"; }
# until_true CONDITION WHY: waits (up to a minute) until the shell condition
# holds, else fails with WHY.
until_true() {
  for _ in $(seq 1 600); do eval "$1" && return 0; sleep 0.1; done
  fail "$2"
}
# frames_drawn N: waits (up to a minute) until the window's harness has
# presented N more frames, so that what was sent to it before has been
# taken in: its loop reads the events at the start of each frame.
frames_presented() { local n; n="$(cat "$QUELVARON_PERSON_FRAMES" 2>/dev/null)"; echo "${n:-0}"; }
frames_drawn() {
  local upto=$(($(frames_presented) + $1))
  until_true '[ "$(frames_presented)" -ge "$upto" ]' "the window drew no frames"
}
# screen_sum: a checksum of the screen as it is now.
screen_sum() { md5sum <"$QUELVARON_PERSON_FB" | cut -d' ' -f1; }
# until_still: waits until the window's picture is still.
until_still() { wait_for "the window kept changing" --steady; }
# click X Y: a left click at window coordinates, once the window has drawn
# two frames with the mouse there.
click() {
  xdotool mousemove --window "$win" "$1" "$2"
  frames_drawn 2
  xdotool click 1
}
# click_until X Y WHY CONDITION...: once the window is still (its picture
# kept as before_click.xwd), the mouse moved to X,Y and, once the window is
# still with it there (hovered.xwd), a left click; then waits until the
# conditions of xwd_wait.py hold and the window is still, else fails with
# WHY. A click after which the window drew 20 frames without them was not
# taken in (it came before the window could take it: a page still being
# laid out, a focus not yet taken) and is made again, four times at most; a
# slow window, one that draws no frames, is waited for instead.
click_until() {
  local x="$1" y="$2" why="$3" n rc
  shift 3
  wait_for "the window kept changing before a click at $x,$y" --steady --save before_click.xwd
  xdotool mousemove --window "$win" "$x" "$y"
  wait_for "the window kept changing with the mouse at $x,$y" --steady --save hovered.xwd
  for n in 1 2 3 4; do
    xdotool click 1
    "$py" "$here/xwd_wait.py" "$win" 60 --frames 20 "$@" >wait.txt
    rc=$?
    [ "$rc" = 3 ] || break
    echo "a click at $x,$y made again: $(cat wait.txt)"
  done
  [ "$rc" = 0 ] || fail "$why (a click at $x,$y): $(cat wait.txt)"
  wait_for "$why (a click at $x,$y)" "$@" --steady
}
# click_drawn X Y: a click (click_until) after which the window draws what
# it opened or closed: a hovered button alone changes a few thousand pixels.
click_drawn() { click_until "$1" "$2" "nothing was drawn" --since before_click.xwd,0,0,1100,880,20000; }
# click_changed X Y: a click (click_until) after which anything in the
# window changed.
click_changed() { click_until "$1" "$2" "nothing changed" --since hovered.xwd,0,0,1100,880,1; }
# click_play X Y [CLICKS]: PLAY, once the window is still and has drawn the
# mouse over it; the click is made again while the window goes on drawing
# frames (20 after a click, CLICKS in all, four by default): once taken, the
# dashboard's button reads "Launching..." and takes no more clicks. The
# window is then to close by itself (finish).
click_play() {
  local n upto
  wait_for "the window kept changing before PLAY" --steady
  xdotool mousemove --window "$win" "$1" "$2"
  frames_drawn 2
  for n in $(seq 1 "${3:-4}"); do
    xdotool click 1
    upto=$(($(frames_presented) + 20))
    until_true '! kill -0 "$pid" 2>/dev/null || [ "$(frames_presented)" -ge "$upto" ]' "the window drew no frames after PLAY"
    kill -0 "$pid" 2>/dev/null || break
    [ "$n" -lt "${3:-4}" ] && echo "PLAY at $1,$2 clicked again"
  done
}
# press_ctrl KEY: Ctrl+KEY as a person presses it, each key held until the
# window has drawn two frames with it down: a chord sent at once can reach
# the window before the server's keyboard state has Ctrl down.
press_ctrl() {
  xdotool keydown ctrl
  frames_drawn 2
  xdotool keydown "$1"
  frames_drawn 2
  xdotool keyup "$1" keyup ctrl
}
# type TEXT: typed on the keyboard, a key at a time.
type_text() { xdotool type --delay 60 "$1"; }
# shot NAME [COUNT...]: prints the counted colours of the screen as it is
# now; with KEEP_DIR, keeps it as NAME.png.
shot() {
  local name="$1" png=-
  shift
  [ -n "$keep" ] && png="$name.png"
  cp "$QUELVARON_PERSON_FB" "$name.xwd" || fail "no screen file"
  "$py" "$here/xwd_png.py" "$name.xwd" "$png" "$@" || fail "no $name.png"
  rm -f "$name.xwd"
}
# at_least R,G,B N WHY: fails with WHY unless the last shot's counts.txt
# holds at least N pixels of that colour.
at_least() {
  local n
  n="$(grep -F "$1:" counts.txt | tail -1 | sed 's/.*: //')"
  [ "${n:-0}" -ge "$2" ] || fail "$3 ($1: ${n:-0} pixels)"
}
# stop: ends the harness like a window close (SIGTERM becomes SDL's quit).
stop() {
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  rc=$?
  pid=""
}
# finish: waits for the harness to leave by itself (Play).
finish() {
  for _ in $(seq 1 1200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the window did not close${1:+ ($1)}"
  wait "$pid"
  rc=$?
  pid=""
}
# start_player NAME SCENARIO: one more harness on the same screen (for the
# lobby's players); its pid in pid_NAME and its window in win_NAME. The
# windows open on top of each other; `use` brings one forward. `program`
# replaces the harness, `run_in` is a command that runs it (a namespace).
start_player() {
  local before w=""
  before="$(xdotool search --onlyvisible --name '^Quelvaron$' 2>/dev/null | sort)"
  ${run_in:-} env -u DBUS_SESSION_BUS_ADDRESS HOME="$work" PATH=/usr/bin:/bin LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe \
    SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy QUELVARON_HARNESS_SCENARIO="$2" QUELVARON_HARNESS_LOG="$1.log" \
    QUELVARON_HARNESS_FRAMES="$work/$1.frames" "${program:-$harness}" >"$1.out" 2>"$1.err" &
  eval "pid_$1=$!"
  for _ in $(seq 1 600); do
    w="$(xdotool search --onlyvisible --name '^Quelvaron$' 2>/dev/null | sort | comm -13 <(echo "$before") - | head -1)"
    [ -n "$w" ] && break
    sleep 0.1
  done
  if [ -z "$w" ]; then
    grep -q "SDL_Init failed\|SDL_CreateWindow failed\|SDL_GL_CreateContext failed" "$1.err" &&
      skip "no window here: $(grep -m1 failed "$1.err")"
    fail "no window for $1"
  fi
  eval "win_$1=$w"
}
# use NAME: the clicks, typing and shots that follow go to NAME's window,
# once it has taken the focus in and drawn itself in front.
use() {
  eval "win=\$win_$1"
  export QUELVARON_PERSON_FRAMES="$work/$1.frames"
  xdotool windowraise "$win"
  xdotool windowfocus --sync "$win" 2>/dev/null
  frames_drawn 2
  until_still
}
# drag X1 Y1 X2 Y2: pressed at one point, moved there over several frames,
# released at the other; each step is taken in before the next.
drag() {
  xdotool mousemove --window "$win" "$1" "$2"
  frames_drawn 2
  xdotool mousedown 1
  frames_drawn 2
  for i in 1 2 3 4 5 6; do
    xdotool mousemove --window "$win" $(($1 + ($3 - $1) * i / 6)) $(($2 + ($4 - $2) * i / 6))
    frames_drawn 2
  done
  xdotool mouseup 1
  frames_drawn 2
}
# room_is EXPR: waits (at most a minute) until the shared room file `r`
# satisfies the Python expression.
room_is() {
  for _ in $(seq 1 600); do
    "$py" -c "import json,sys; r=json.load(open('room.json')); sys.exit(0 if ($1) else 1)" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "the room never showed: $1 ($(cat room.json 2>/dev/null))"
}
# say TEXT: a line typed into the lobby chat and sent.
say() {
  click 845 745 0.3
  type_text "$1"
  xdotool key Return
}
# play_ends_both [STARTED]: PLAY in the host's footer; both windows end with
# Play, the host's launch record in seat 0 and the guest's in seat 1.
# The lobby's PLAY stays enabled while the match starts (a second click asks
# for another start), so the host clicks it once. With STARTED, a shell
# condition that holds once the host has started the match, PLAY is clicked
# again where the host drew 40 frames without it holding, six times at
# most: a start the host refused (a guest's seat freed for a moment on a
# busy machine, and taken again at its next JOIN) leaves the room as it was.
play_ends_both() {
  local n upto
  pid="$pid_host"
  click_play 969 818 1
  [ -n "${1:-}" ] && for n in 1 2 3 4 5 6; do
    upto=$(($(frames_presented) + 40))
    until_true "! kill -0 \"\$pid\" 2>/dev/null || $1 || [ \"\$(frames_presented)\" -ge $upto ]" \
      "the host drew no frames after PLAY"
    { ! kill -0 "$pid" 2>/dev/null || eval "$1"; } && break
    echo "PLAY clicked again: the host did not start the match"
    click_play 969 818 1
  done
  for role in host guest; do
    eval "pid=\$pid_$role"
    finish "$role"
    [ "$rc" = 0 ] || fail "$role: result $rc, expected 0 (Play)"
  done
  log_is host.log 'l["launch"]["valid"] == 1 and l["launch"]["local_slot"] == 0'
  log_is guest.log 'l["launch"]["valid"] == 1 and l["launch"]["local_slot"] == 1'
}
log_is() { "$py" -c "import json,sys; l=json.load(open('$1')); sys.exit(0 if ($2) else 1)" || fail "$1: $(cat "$1")"; }

head -c 4096 /dev/zero >d1.cue; cp d1.cue d2.cue
case "$case_name" in
two_discs)
  # A two-disc set: the dashboard offers "Disc to boot"; disc 2 is chosen
  # in its list with the mouse and Play hands it to the game.
  cat >two.json <<JSON
{"media": "$work/d1.cue",
 "discs": [{"path": "$work/d1.cue", "label": "Disc 1"}, {"path": "$work/d2.cue", "label": "Disc 2"}],
 "verdicts": {"d1.cue": {"serial": "SLUS-00101", "region": "NTSC-U"},
              "d2.cue": {"serial": "SLUS-00102", "region": "NTSC-U"}}}
JSON
  start two.json two.log
  shot two_discs
  click_until 270 478 "the disc list did not open" --since before_click.xwd,160,505,380,580,1000
  shot two_discs_list
  # Taken: the list closed (hovering its row changes a few thousand of its
  # pixels) and the disc's details name disc 2.
  click_until 190 556 "disc 2 was not taken" --since before_click.xwd,160,505,380,580,10000 \
    --since before_click.xwd,80,190,340,300,60
  shot two_discs_second
  click_play 969 817
  finish
  [ "$rc" = 0 ] || fail "result $rc, expected 0 (Play)"
  log_is two.log 'l["media"].endswith("/d2.cue")'
  ;;
refused)
  # A refused disc: the red headline and the note under the checklist;
  # Play stays disabled, so a click on it starts nothing.
  cat >refused.json <<JSON
{"media": "$work/d1.cue", "provider": {"commit": "ok"},
 "verdicts": {"d1.cue": {"serial": "SLES-00002", "region": "PAL", "verdict": 3, "serial_state": 2,
                         "required_serial": "SLUS-00001"}}}
JSON
  start refused.json refused.log
  wait_for "no red headline" --count 241,82,82,0,0,1100,880,40
  shot refused --count 241,82,82 >counts.txt
  at_least 241,82,82 40 "no red headline"
  click 969 817
  frames_drawn 3
  stop
  log_is refused.log 'l["commits"] == [] and l["result"] == 1'
  ;;
bios)
  # A verified disc without a usable BIOS: the requirement on the game
  # page; Play asks for the BIOS instead of starting.
  cat >bios.json <<JSON
{"media": "$work/d1.cue", "provider": {"commit": "ok"},
 "verdicts": {"d1.cue": {"serial": "SLUS-00101", "region": "NTSC-U"}},
 "bios": {"name": "SCPH1001.BIN", "usable": 0, "message": "That file is not a usable BIOS."}}
JSON
  start bios.json bios.log
  shot bios
  click 969 817
  frames_drawn 3
  shot bios_play
  stop
  log_is bios.log 'l["commits"] == [] and l["result"] == 1'
  ;;
pick_cue)
  # No disc yet: "Browse For Disc" opens the built-in browser (no desktop
  # picker here) in the home folder; the disc folder is typed into the
  # folder field, b.cue clicked in its listing, "Use selected file" takes
  # it, and Play hands the chosen .cue to the game.
  mkdir -p discs/Alpha discs/zeta
  head -c 4096 /dev/zero >discs/A.cue; cp discs/A.cue discs/b.cue; cp discs/A.cue discs/b.bin
  cat >pick.json <<JSON
{"verdicts": {"b.cue": {"serial": "SLUS-00101", "region": "NTSC-U"}}}
JSON
  start pick.json pick.log
  # "Browse For Disc" where the settled page has it.
  wait_for "the game page did not settle" --count 40,50,72,48,526,400,527,300 --steady --save empty.xwd
  shot pick_empty
  click 222 542
  wait_for "the built-in browser did not open" --since empty.xwd,150,120,950,640,50000 --steady --save browser.xwd
  shot pick_browser
  # The folder field takes the keys once it is active: its text selected
  # whole shows that. Where the window drew 20 frames after Ctrl+A without
  # the selection, the click or the keys were not taken in (a busy machine
  # can deliver them before the field is laid out or the window has the
  # keyboard): the window is given the focus and the field clicked again,
  # six times at most.
  click 522 251
  for n in 1 2 3 4 5 6; do
    press_ctrl a
    "$py" "$here/xwd_wait.py" "$win" 60 --frames 20 --count 37,71,117,273,235,772,267,1000 >wait.txt
    rc=$?
    [ "$rc" = 3 ] || break
    echo "the folder field clicked again: $(cat wait.txt)"
    xdotool windowfocus --sync "$win" 2>/dev/null
    click 522 251
  done
  [ "$rc" = 0 ] || fail "the folder field did not select its text: $(cat wait.txt)"
  type_text "$work/discs"
  xdotool key Return
  wait_for "the disc folder was not listed" --since browser.xwd,220,320,880,600,500 --steady --save listed.xwd
  click 254 450
  wait_for "the window kept changing" --steady
  shot pick_listed
  click 303 694
  wait_for "the browser did not close" --since listed.xwd,150,120,950,760,50000 --steady
  shot pick_chosen
  click_play 969 817
  finish
  [ "$rc" = 0 ] || fail "result $rc, expected 0 (Play)"
  log_is pick.log 'l["media"] == "'"$work"'/discs/b.cue"'
  ;;
play_fail)
  # Play with a mod provider whose commit fails: the window stays, on the
  # Mods view with the provider's text.
  cat >fail.json <<JSON
{"media": "$work/d1.cue", "provider": {"commit": "fail", "error": "Texture pack is missing"},
 "verdicts": {"d1.cue": {"serial": "SLUS-00101", "region": "NTSC-U"}}}
JSON
  start fail.json fail.log
  click 969 817
  wait_for "Play did not show the Mods view" --since start.xwd,0,150,1100,700,20000 --steady
  shot play_fail
  stop
  [ "$rc" = 1 ] || fail "result $rc, expected 1 (Play refused)"
  log_is fail.log 'len(l["commits"]) == 1'
  ;;
start_from)
  # Two save states with thumbnails in the game folder: the START FROM list,
  # scrolled into view and through with the mouse wheel, shows both pictures.
  mkdir -p game/saves/scph1001
  "$py" - game/saves/scph1001 <<'PY'
import struct, sys
folder = sys.argv[1]
for slot, bgrx in ((0, (160, 40, 200, 0)), (1, (160, 200, 40, 0))):
    stem = "%s/state_1234ABCD_slot%02d" % (folder, slot)
    open(stem + ".pst", "wb").write(struct.pack("<I", 0x50535842) + bytes(32))
    open(stem + ".thumb", "wb").write(b"PSTH" + struct.pack("<II", 64, 48) + bytes(bgrx) * (64 * 48))
PY
  cat >start.json <<JSON
{"media": "$work/d1.cue", "game_dir": "$work/game",
 "verdicts": {"d1.cue": {"serial": "SLUS-00101", "region": "NTSC-U"}}}
JSON
  start start.json start.log
  # The right column scrolls first (the controller card above the list
  # pushes its end below the window), then the list itself.
  xdotool mousemove --window "$win" 735 300
  for _ in 1 2 3 4 5 6; do xdotool click 5; frames_drawn 2; done
  xdotool mousemove --window "$win" 735 600
  for _ in 1 2 3 4 5 6; do xdotool click 5; frames_drawn 2; done
  wait_for "the thumbnails were not scrolled into view" \
    --count 200,40,160,0,0,1100,880,1000 --count 40,200,160,0,0,1100,880,1000 --steady
  shot start_from --count 200,40,160 --count 40,200,160 >counts.txt
  at_least 200,40,160 1000 "no first thumbnail"
  at_least 40,200,160 1000 "no second thumbnail"
  stop
  ;;
setup)
  # A first run in the setup host with nothing chosen: the build tools are
  # installed by a job behind the progress modal, the BIOS and then the disc
  # are chosen in the wizard's own browser, Generate runs as a job, and the
  # wizard finishes by itself into the launcher.
  mkdir -p media
  head -c 524288 /dev/zero >media/scph1001.bin
  head -c 4096 /dev/zero >media/game.cue
  cat >setup.json <<JSON
{"setup": {"toolchain": false, "steps": [0.2, 0.45, 0.7, 0.9, 1.0]}, "bios": {"name": "", "usable": 1},
 "verdicts": {"game.cue": {"serial": "SLUS-00101", "region": "NTSC-U"}}}
JSON
  start setup.json setup.log
  shot setup_toolchain
  # Each step redraws most of the window (a hovered button alone changes a
  # few thousand pixels): "--since X.xwd,$all" is such a step having been drawn.
  all=0,0,1100,880,20000
  click 323 589
  wait_for "the install job did not start" --since "start.xwd,$all"
  shot setup_toolchain_job
  # The job reports a step a third of a second apart: a picture unchanged
  # for a second and a half is the media step after it.
  wait_for "the install job did not end" --since "start.xwd,$all" --steady=1.5 --save media.xwd
  shot setup_media
  click 313 274
  wait_for "the BIOS browser did not open" --since "media.xwd,$all" --steady
  type_text "$work/media/scph1001.bin"
  wait_for "the window kept changing" --steady --save bios_typed.xwd
  shot setup_bios_browser
  click 303 724
  wait_for "the BIOS was not taken" --since "bios_typed.xwd,$all" --steady --save bios.xwd
  shot setup_bios_chosen
  click 317 526
  wait_for "the disc browser did not open" --since "bios.xwd,$all" --steady
  type_text "$work/media/game.cue"
  wait_for "the window kept changing" --steady --save disc_typed.xwd
  shot setup_disc_browser
  click 303 724
  wait_for "the disc was not taken" --since "disc_typed.xwd,$all" --steady --save disc.xwd
  shot setup_disc_chosen
  click 372 791
  wait_for "the generate job did not start" --since "disc.xwd,$all"
  shot setup_generate_job
  wait_for "the generate job did not end" --since "disc.xwd,$all" --steady=1.5 --save finished.xwd
  shot setup_finished
  click 1019 47
  wait_for "the Settings view did not open" --since "finished.xwd,$all" --steady
  shot setup_settings
  xdotool windowsize --sync "$win" 1280 880 2>/dev/null
  wait_for "the window did not draw at 1280" --steady=0.5
  shot setup_settings_1280
  xdotool windowmove --sync "$win" 0 0 2>/dev/null
  xdotool windowsize --sync "$win" 1920 1000 2>/dev/null
  wait_for "the window did not draw at 1920" --steady=0.5
  shot setup_settings_1920
  stop
  log_is setup.log 'l["generates"] == ["'"$work"'/media/game.cue"] and l["result"] == 1'
  ;;
controller)
  # The controller page's captures: a scripted key capture for Cross, a
  # gamepad capture for Cross answered by button 3 of the virtual pad 42
  # player 1 plays on, then a hotkey capture answered with a real Ctrl+F chord on the keyboard (a
  # second action holding Ctrl+F), the Settings view's Hotkeys tab showing
  # the shared key, the Assist Tools view and the assist card. Each step
  # waits for what it changes: the binding files or the picture.
  cat >ctl.json <<JSON
{"media": "$work/d1.cue", "assist": true, "pad": true,
 "verdicts": {"d1.cue": {"serial": "SLUS-00101", "region": "NTSC-U"}}}
JSON
  settle_look="22,29,46,0,0,1100,880,100000"
  export RUV_SCRIPT="view:controller;capbtn:6;key:j;wait:2;cappad:6;padbutton:3;wait:2;caphk:9;wait:1000000"
  start ctl.json ctl.log
  until_true "grep -Eq '^cross +=.*J' keybinds.ini 2>/dev/null" "Cross never took J"
  until_true "sed -n '/^\[mapping\./,\$p' input.ini 2>/dev/null | grep -Eq '^cross += y'" "Cross never took pad 42's button 3"
  shot controller_pad
  # The script takes a step a frame: the hotkey capture begins three frames
  # after the pad's button ("wait:2;caphk:9"), and the chord must come after.
  frames_drawn 6
  xdotool key --window "$win" ctrl+f
  until_true "grep -Eq '^DisplayPerf *= *Ctrl\+F' config.ini 2>/dev/null" "FPS readout never took Ctrl+F"
  click_changed 1020 47
  click_changed 904 47
  click_changed 242 141
  shot controller_hotkeys
  click_changed 1020 47
  click_changed 1020 47
  shot controller_assist_view
  click_changed 1020 47
  click_changed 688 308
  xdotool mousemove --window "$win" 550 500
  before="$(screen_sum)"
  for _ in 1 2 3 4 5 6 7 8 9 10; do xdotool click 5; done
  until_true '[ "$(screen_sum)" != "$before" ]' "the configuration did not scroll"
  shot controller_assist_card
  stop
  ;;
lobby)
  # Two players' launchers in one shared lobby room (a file both fixture
  # hosts read and write): Ann hosts a LAN room, Bob finds it in the list,
  # joins into the last seat and drags his row to P2, both chat, Ann opens
  # Settings and Mods and presses PLAY, and both windows end with Play and
  # the same match. Each dialog is closed through its Close button before the
  # next click.
  for who in Ann:true:host Bob:false:guest; do
    IFS=: read -r name is_host role <<<"$who"
    cat >"$role.json" <<JSON
{"media": "$work/d1.cue", "provider": {"commit": "ok"},
 "verdicts": {"d1.cue": {"serial": "SLUS-00101", "region": "NTSC-U", "tracks_ok": 1, "fp": "toc-1"}},
 "netplay_table": {"addresses": ["10.77.0.1"],
                   "room": {"file": "$work/room.json", "host": $is_host, "name": "$name", "seats": 4}}}
JSON
  done
  start_player host host.json
  use host
  click_drawn 767 818
  click_drawn 233 276
  click_drawn 118 818
  shot lobby_host_dialog
  click_drawn 524 593
  room_is 'r["open"] == 1 and r["lan"] == 1'
  shot lobby_host_room
  start_player guest guest.json
  use guest
  click_drawn 767 818
  click_drawn 233 276
  shot lobby_guest_list
  click 1035 190
  room_is 'len(r["members"]) == 2'
  shot lobby_guest_joined
  drag 38 333 300 241
  room_is '[m["slot"] for m in r["members"] if m["name"] == "Bob"] == [1]'
  shot lobby_guest_p2
  say "hello from Bob"
  room_is 'len(r["chat"]) == 1'
  use host
  say "hi Bob"
  room_is 'len(r["chat"]) == 2'
  shot lobby_host_chat
  use guest
  shot lobby_guest_chat
  use host
  click_drawn 248 818
  shot lobby_host_settings
  click_drawn 373 638
  click_drawn 388 818
  shot lobby_host_mods
  click_drawn 349 627
  play_ends_both
  log_is guest.log 'l["launch"]["session_id"] == 4242'
  # Bob's 34 ms gives input delay 4, which the rollback room plays at its
  # minimum 5: delay 5 and prediction 9 went to the room.
  log_is host.log 'l["launch"]["input_delay"] == 5 and l["launch"]["input_prediction"] == 9'
  ;;
lobby_lan)
  # The two launchers over the real LAN lobby, each from its own folder (the
  # room file lives beside the program), inside run_isolated.sh veth: Ann
  # hosts on 10.99.0.1, Bob runs in the far namespace, finds the room by its
  # beacon and joins into P2; both chat, Ann presses PLAY and both windows
  # end with Play and the same session.
  [ -n "${QV_NETNS_PEER_PID:-}" ] || skip "needs run_isolated.sh veth"
  peer() { nsenter -t "$QV_NETNS_PEER_PID" -n "$@"; }
  ip route add default dev qv0 || fail "no route"
  peer ip route add default dev qv1 || fail "no route on the far side"
  for who in Ann:a:host Bob:b:guest; do
    IFS=: read -r name dir role <<<"$who"
    mkdir -p "$dir" && cp "$harness" "$dir/" && cp -r "$(dirname "$harness")/assets" "$dir/" || fail "no copy in $dir"
    cat >"$role.json" <<JSON
{"media": "$work/d1.cue", "provider": {"commit": "ok"},
 "verdicts": {"d1.cue": {"serial": "SLUS-00101", "region": "NTSC-U", "tracks_ok": 1, "fp": "toc-1"}},
 "netplay_table": {"lan": true, "room": {"name": "$name"}}}
JSON
  done
  room_file="$work/a/netplay_lan_lobby.txt"
  program="$work/a/$(basename "$harness")" start_player host host.json
  use host
  click_drawn 767 818
  click_drawn 233 276
  click_drawn 118 818
  shot lobby_lan_host_dialog
  click_drawn 524 593
  for _ in $(seq 1 300); do [ -s "$room_file" ] && break; sleep 0.1; done
  [ -s "$room_file" ] || fail "no LAN room"
  shot lobby_lan_host_room
  run_in=peer program="$work/b/$(basename "$harness")" start_player guest guest.json
  use guest
  click_drawn 767 818
  click_drawn 233 276
  # The room shows once its beacon is heard; Join until Bob's window shows
  # the room (its red Leave Lobby button) and Bob is in the host's file. A
  # busy machine can take seconds to answer a click, and a host that answers
  # a JOIN after the guest's second of waiting seats Bob for a moment while
  # Bob's window stays on the list: the file alone does not tell. A join
  # that failed leaves its orange line above the list, and the room's Join
  # button a row lower.
  joined="" y=190
  for _ in $(seq 1 30); do
    click 1035 "$y"
    "$py" "$here/xwd_wait.py" "$win" 60 --frames 40 --count 184,51,61,20,790,180,845,4000 >wait.txt &&
      grep -q Bob "$room_file" && joined=1 && break
    y=190
    "$py" "$here/xwd_wait.py" "$win" 1 --count 226,164,57,20,145,900,175,20 >/dev/null && y=220
  done
  [ -n "$joined" ] || fail "Bob never joined: $(cat wait.txt); $(cat "$room_file")"
  shot lobby_lan_guest_room
  say "hello from Bob"
  use host
  say "hi Bob"
  until_still
  shot lobby_lan_host_chat
  # The host prints its memory card line once it has started the match.
  play_ends_both 'grep -q "LAN guest memcard" host.out'
  session="$("$py" -c "import json; print(json.load(open('host.log'))['launch']['session_id'])")"
  log_is guest.log 'l["launch"]["session_id"] == '"$session"' != 0'
  ;;
look)
  # Shows the window of scenario $QUELVARON_LOOK_SCENE for a look (no checks).
  start "$QUELVARON_LOOK_SCENE" look.log
  shot look
  stop
  ;;
*)
  echo "unknown case $case_name"; exit 2 ;;
esac
keep_files
echo "ok: $case_name"
