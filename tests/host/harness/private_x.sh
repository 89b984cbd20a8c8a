# Sourced by the windowed tests: a private X server in a fresh work folder,
# both gone when the script ends (also on HUP, INT or TERM). Xvfb picks a
# free display number itself (-displayfd), so runs started side by side never
# share one; it never resets when its last client leaves, so a test's next
# window cannot find it in the middle of a reset. Sets work (with the
# server's frame buffer in work/fb) and display.
#   . private_x.sh WIDTHxHEIGHT
# Without Xvfb, or when it does not start, it calls the caller's `skip` with
# the reason when there is one, else the test is skipped (77); a `skip` that
# returns leaves the sourcing with 1 and no display.
private_x_skip() {
  if declare -F skip >/dev/null; then skip "$1"; else echo "$1; skipped"; exit 77; fi
}
work="$(mktemp -d)"
xvfb_pid=""
private_x_cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
  rm -rf "$work"
}
trap private_x_cleanup EXIT
# A signal ends the script through its EXIT trap, with the shell's usual status.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
display=""
if ! command -v Xvfb >/dev/null 2>&1; then
  private_x_skip "no Xvfb"
  return 1
fi
mkdir "$work/fb"
Xvfb -displayfd 9 -screen 0 "${1}x24" -fbdir "$work/fb" -nolisten tcp -noreset -nocursor 9>"$work/display" >"$work/xvfb.err" 2>&1 &
xvfb_pid=$!
# A loaded machine can take seconds to start it (it compiles its keymap).
for _ in $(seq 1 300); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  private_x_skip "Xvfb did not start: $(tail -n 3 "$work/xvfb.err" | tr '\n' ' ')"
  return 1
fi
display=":$(tr -d '[:space:]' <"$work/display")"
