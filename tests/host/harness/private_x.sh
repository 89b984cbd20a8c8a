# Sourced by the windowed product tests: a private X server in a fresh work
# folder, both gone at exit; the test is skipped (77) without Xvfb. Sets
# work (with the server's frame buffer in work/fb) and display.
#   . private_x.sh WIDTHxHEIGHT
command -v Xvfb >/dev/null 2>&1 || { echo "no Xvfb; skipped"; exit 77; }
work="$(mktemp -d)"
xvfb_pid=""
private_x_cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap private_x_cleanup EXIT
mkdir "$work/fb"
Xvfb -displayfd 9 -screen 0 "${1}x24" -fbdir "$work/fb" -nolisten tcp 9>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start; skipped"; exit 77; }
display=":$(tr -d '[:space:]' <"$work/display")"
