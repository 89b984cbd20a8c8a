#!/usr/bin/env bash
# The launcher window in a real X server (Xvfb, Mesa llvmpipe), driven by
# its script variables through tests/launcher/launcher_harness:
#   launcher_window.sh HARNESS CASE [WINDOW_TESTS]
# (the case "goldens" runs the picture cases of WINDOW_TESTS there)
# Each case has an X server of its own (private_x.sh). Skips (77) when no X
# server can be made here, fails instead under CI=true.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
harness="$1"
case_name="$2"
skip() {
  if [ "${CI:-}" = true ]; then echo "FAIL (CI): $1"; exit 1; fi
  echo "skipped: $1"; exit 77
}
. "$here/../host/harness/private_x.sh" 1920x1080
export DISPLAY="$display"
cd "$work"

# run ENV... : runs the harness; its exit code in $rc, standard error in err.txt
run() {
  env LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy "$@" \
    "$harness" >out.txt 2>err.txt
  rc=$?
  if grep -q "SDL_Init failed\|SDL_CreateWindow failed\|SDL_GL_CreateContext failed" err.txt; then
    skip "no window here: $(grep -m1 failed err.txt)"
  fi
}
fail() { echo "FAIL: $1"; echo "--- stderr"; cat err.txt; exit 1; }
expect_line() { grep -qF -- "$1" err.txt || fail "missing line: $1"; }

case "$case_name" in
goldens)
  env LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy \
    "$3" --gtest_filter='LauncherGolden.*' >out.txt 2>err.txt
  rc=$?
  cat out.txt
  grep -q "SKIPPED" out.txt && skip "$(grep -m1 -A1 Skipped out.txt | tail -1)"
  [ "$rc" = 0 ] || { cat err.txt; exit 1; }
  ;;
script)
  run RUV_SCRIPT="view:settings;wait:2;shot:a.png;quit"
  [ "$rc" = 1 ] || fail "result $rc, expected 1"
  expect_line "[dbg] script: 4 commands"
  expect_line "[dbg] shot -> a.png (1100x880)"
  expect_line "[launcher] SDL runtime 3.2.10"
  [ -s a.png ] || fail "no a.png"
  [ -s launcher-window.ini ] || fail "no launcher-window.ini"
  grep -q "logical_width=1100" launcher-window.ini || fail "window size not written back"
  ;;
smoke)
  run RUV_SMOKE_FRAMES=3
  [ "$rc" = 1 ] || fail "result $rc, expected 1"
  ;;
boot_marks)
  run PSX_LAUNCHER_BOOT_TIMING=1 RUV_SMOKE_FRAMES=2
  [ "$rc" = 1 ] || fail "result $rc, expected 1"
  want="dui:run_window:enter dui:platform_open:begin dui:platform_open:window+gl_ready dui:model+binds_ready \
dui:backend_run:begin dui:imgui_gl_ready dui:textures_loaded dui:fonts_built dui:first_swap dui:action_requested \
dui:input_closed dui:backend_closed dui:platform_closed"
  got="$(grep -o 'dui:[a-z_+:]*' err.txt | tr '\n' ' ' | sed 's/ $//')"
  [ "$got" = "$(echo $want)" ] || fail "marks: $got"
  expect_line "[dui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider"
  # FreeType with a colour emoji font, "none" on a machine without one.
  if fc-list 2>/dev/null | grep -q NotoColorEmoji || [ -f /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf ]; then
    expect_line "[dui] color emoji backend: freetype; flags: provider"
  else
    expect_line "[dui] color emoji backend: none; flags: provider"
  fi
  ;;
fit)
  # Created at the first fitting (820 x 656, 820 x 636: unit tests), then
  # fitted again once the context exists: a 32-unit margin, no 820 floor,
  # and a maximise that has no effect without a window manager.
  run RUV_FORCE_USABLE_BOUNDS=1280x720 RUV_SCRIPT="shot:a.png"
  expect_line "[dbg] shot -> a.png (1100x688)"
  run RUV_FORCE_USABLE_BOUNDS=900x700 RUV_SCRIPT="shot:b.png"
  expect_line "[dbg] shot -> b.png (868x668)"
  ;;
script_errors)
  run RUV_SCRIPT="bogus;key:nosuchkey;padbutton:32;padaxis:6,0;padaxis:0,40000;shot:/nonexistent/x.png;quit"
  [ "$rc" = 1 ] || fail "result $rc, expected 1"
  expect_line "[dbg] unknown command: bogus"
  expect_line "[dbg] unknown key: nosuchkey"
  expect_line "[dbg] shot FAILED -> /nonexistent/x.png"
  ;;
scenario)
  # A refused disc, then a verified one whose mod commit fails on Play: the
  # window stays open (Play refused) and the provider was asked once.
  head -c 4096 /dev/zero >game.cue; cp game.cue good.cue  # an empty file counts as unreadable
  cat >refused.json <<JSON
{"media": "$work/game.cue", "provider": {"commit": "fail", "error": ""},
 "verdicts": {"game.cue": {"serial": "SLES-00002", "region": "PAL", "verdict": 3, "serial_state": 2,
                           "required_serial": "SLUS-00001"}}}
JSON
  run QUELVARON_HARNESS_SCENARIO=refused.json QUELVARON_HARNESS_LOG=refused.log RUV_SCRIPT="wait:3;shot:refused.png;quit"
  [ "$rc" = 1 ] || fail "result $rc, expected 1"
  [ -s refused.png ] || fail "no refused.png"
  python3 -c 'import json,sys; l=json.load(open("refused.log")); sys.exit(0 if l["verify_calls"] >= 1 and l["commits"] == [] else 1)' \
    || fail "refused log: $(cat refused.log)"
  sed 's/game.cue/good.cue/g; s/"verdict": 3, "serial_state": 2/"verdict": 1, "serial_state": 1/' refused.json >good.json
  run QUELVARON_HARNESS_SCENARIO=good.json QUELVARON_HARNESS_LOG=good.log \
      RUV_SCRIPT="wait:3;click:970,818;wait:5;shot:mods.png;quit"
  [ "$rc" = 1 ] || fail "result $rc, expected 1 (Play refused by the failing commit)"
  python3 -c 'import json,sys; l=json.load(open("good.log")); sys.exit(0 if len(l["commits"]) == 1 else 1)' \
    || fail "good log: $(cat good.log)"
  ;;
netplay)
  # The netplay pages against a scripted lobby server: the mode page signed
  # in, the lobby list with flags and emoji names, and the Host Lobby dialog.
  cat >netplay.json <<'JSON'
{"netplay_table": {"account_state": 2, "handle": "Ryo \ud83d\ude00",
  "lobbies": [{"name": "Friday \ud83c\udf89", "country": "JP", "kind": 1, "locked": 1, "latency": -1},
              {"name": "", "country": "FR", "latency": 40, "estimated": 1}],
  "online": [{"name": "Ryo \ud83d\ude00", "country": "JP", "self": 1}, {"name": "Ann \ud83d\udc4d", "country": "FR"}]}}
JSON
  run QUELVARON_HARNESS_SCENARIO=netplay.json \
      RUV_SCRIPT="wait:3;view:netplay_mode;wait:3;shot:netplay_mode.png;view:netplay;wait:4;shot:netplay_list.png;click:119,818;wait:4;shot:netplay_host.png;quit"
  [ "$rc" = 1 ] || fail "result $rc, expected 1"
  for f in netplay_mode netplay_list netplay_host; do [ -s $f.png ] || fail "no $f.png"; done
  # The first row's flag and emoji and the players' column are colour sprites, not boxes.
  colourful="$here/png_colourful.py"
  [ "$(python3 "$colourful" netplay_list.png 30 176 135 200)" -gt 40 ] || fail "no colour sprites in the lobby row"
  [ "$(python3 "$colourful" netplay_list.png 775 150 860 200)" -gt 40 ] || fail "no colour sprites among the players"
  ;;
lobby_dialogs)
  # In a room: "Game ROM needed" put off with Later, then the host's Lobby
  # Settings of a direct room, and a guest's Room Info (a relayed server
  # room) and View Mods with a plan it cannot run.
  cat >host.json <<'JSON'
{"netplay_table": {"room_settings": {"host": 1, "address": "192.168.1.5:7800", "public_ip": "203.0.113.9"}}}
JSON
  cat >guest.json <<'JSON'
{"provider": {}, "netplay_table": {"room_settings": {"host": 0, "relay": "Relayed via turn:alice:s3cret@relay.example.net:3478",
  "plan": [{"id": "psx.enh", "name": "Enhancements", "installed": 1, "builtin": 1},
           {"id": "fan.tr", "name": "Fan translation", "status": "made for another disc image"}]}}}
JSON
  later="click:558,479;wait:2"
  run QUELVARON_HARNESS_SCENARIO=host.json RUV_SCRIPT="wait:3;shot:lobby_rom.png;$later;click:248,818;wait:3;shot:lobby_settings.png;quit"
  [ "$rc" = 1 ] || fail "result $rc, expected 1"
  run QUELVARON_HARNESS_SCENARIO=guest.json \
      RUV_SCRIPT="wait:3;$later;click:248,818;wait:3;shot:lobby_room_info.png;click:373,630;wait:2;click:388,818;wait:3;shot:lobby_view_mods.png;quit"
  [ "$rc" = 1 ] || fail "result $rc, expected 1"
  for f in lobby_rom lobby_settings lobby_room_info lobby_view_mods; do [ -s $f.png ] || fail "no $f.png"; done
  # Each dialog's blue title bar where it opens, and none there before.
  colourful="$here/png_colourful.py"
  [ "$(python3 "$colourful" lobby_rom.png 300 205 800 232)" -lt 100 ] || fail "a dialog over the ROM prompt"
  [ "$(python3 "$colourful" lobby_settings.png 300 205 800 232)" -gt 5000 ] || fail "Lobby Settings did not open"
  [ "$(python3 "$colourful" lobby_room_info.png 300 215 800 238)" -gt 5000 ] || fail "Room Info did not open"
  [ "$(python3 "$colourful" lobby_view_mods.png 280 170 820 195)" -gt 5000 ] || fail "Lobby Mods did not open"
  ! grep -q "s3cret" err.txt out.txt || fail "the relay password reached the output"
  ;;
*)
  echo "unknown case $case_name"; exit 2 ;;
esac
echo "ok: $case_name"
