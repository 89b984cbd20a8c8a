# Shared by test.sh and run.sh: bootstrap, configure and build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${QUELVARON_BUILD_DIR:-$ROOT/build}"
JOBS="$(nproc 2>/dev/null || echo 2)"
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quelvaron-ccache}"

bash "$ROOT/scripts/bootstrap.sh"

# A version manager's python3 (pyenv's shim) starts a shell and the manager's
# resolver on every call: about 0.45 s of processor time before the
# interpreter's own 0.1 s, and the build and the tests start Python hundreds
# of times. The interpreter it resolves to goes first on PATH, as the shim's
# own exec puts it there; a python3 that is the interpreter itself stays.
quelvaron_direct_python() {
  local found real
  found="$(command -v python3 || true)"
  real="$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null || true)"
  [ -n "$found" ] && [ -n "$real" ] && [ -x "$real" ] || return 0
  [ "$(readlink -f "$found")" = "$(readlink -f "$real")" ] && return 0
  PATH="$(dirname "$real"):$PATH"
  export PATH
}
quelvaron_direct_python
# shellcheck disable=SC1091
source "${QUELVARON_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quelvaron-deps}/env.sh"

quelvaron_build() {
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja ${QUELVARON_CMAKE_ARGS:-} >/dev/null
  cmake --build "$BUILD_DIR" -j"$JOBS" "$@"
}
