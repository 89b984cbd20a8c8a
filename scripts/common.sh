# Shared by test.sh and run.sh: bootstrap, configure and build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${QUELVARON_BUILD_DIR:-$ROOT/build}"
JOBS="$(nproc 2>/dev/null || echo 2)"
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quelvaron-ccache}"

bash "$ROOT/scripts/bootstrap.sh"
# shellcheck disable=SC1091
source "${QUELVARON_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quelvaron-deps}/env.sh"

quelvaron_build() {
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja ${QUELVARON_CMAKE_ARGS:-} >/dev/null
  cmake --build "$BUILD_DIR" -j"$JOBS" "$@"
}
