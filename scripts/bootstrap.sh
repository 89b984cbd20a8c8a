#!/usr/bin/env bash
# Installs everything the build needs on Debian 12 and builds the three
# libraries Debian 12 lacks (SDL3, Dear ImGui, libchdr) from Debian source
# packages into a versioned prefix outside the checkout. SDL3 leaves out
# what nothing here uses: its test library, the camera, GPU and power
# subsystems, and the Vulkan and GPU drivers of its 2D renderer (the host
# asks that renderer for OpenGL; its own Vulkan renderer needs only SDL's
# Vulkan window surface). Dear ImGui leaves out its demo window (imgui_demo,
# which nothing here shows) and libchdr its benchmark program: only the
# libraries the project links are built.
#
# Idempotent: packages are installed only when missing, and a finished
# prefix is reused. A prefix is built in a temporary folder and renamed into
# place only when complete, so an interrupted run never leaves a prefix that
# looks finished.
set -euo pipefail

die() { echo "bootstrap: $*" >&2; exit 1; }

DEPS_ROOT="${QUELVARON_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quelvaron-deps}"
SDL3_VERSION=3.2.10
IMGUI_VERSION=1.92.2b
LIBCHDR_VERSION=0.3.0
SDL3_PREFIX="$DEPS_ROOT/sdl3-$SDL3_VERSION"
IMGUI_PREFIX="$DEPS_ROOT/imgui-$IMGUI_VERSION-sdl3-$SDL3_VERSION"
LIBCHDR_PREFIX="$DEPS_ROOT/libchdr-$LIBCHDR_VERSION"
JOBS="$(nproc 2>/dev/null || echo 2)"

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3 git
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libdeflate-dev libzstd-dev liblzma-dev libflac-dev libwebp-dev libpng-dev libjpeg62-turbo-dev libstb-dev
  libxxhash-dev libtoml11-dev libfmt-dev nlohmann-json3-dev libssl-dev libdw-dev
  libnice-dev coturn
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxfixes-dev libxi-dev
  libxss-dev libxtst-dev libxkbcommon-dev libegl-dev libgl-dev libgles-dev
  libvulkan-dev libasound2-dev libpulse-dev libudev-dev libdbus-1-dev
  mesa-vulkan-drivers libgl1-mesa-dri libegl1 libegl-mesa0 xvfb xauth xdotool x11-apps glslang-tools
  spirv-tools vulkan-validationlayers vulkan-tools
  gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu tcc dpkg-dev
  clang lld curl unzip fonts-lato fonts-noto-core xdelta3
  libfreetype-dev libharfbuzz-dev libfontconfig-dev fonts-noto-color-emoji
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  # One query for all packages (one dpkg process per package took seconds
  # of every run); a package dpkg knows but has removed counts as missing.
  local missing=() p state
  local -A installed=()
  while read -r p state; do
    [ "$state" = installed ] && installed["${p%%:*}"]=1
  done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
  for p in "${PACKAGES[@]}"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "bootstrap: installing ${missing[*]}"
  as_root apt-get update -qq >/dev/null || die "apt-get update failed"
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null || die "cannot install packages: ${missing[*]}"
}

SRC_LIST=/etc/apt/sources.list.d/quelvaron-src.sources

ensure_deb_src() {
  [ -f "$SRC_LIST" ] && return 0
  # Source entries only: a binary entry for another release would upgrade
  # the system's C library. The sid index is a frozen snapshot whose Release
  # file has expired, hence Check-Valid-Until.
  as_root tee "$SRC_LIST" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: trixie sid
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
Check-Valid-Until: no
SRC
  as_root apt-get update -qq >/dev/null || die "apt-get update with source entries failed"
}

# fetch_source PKG VERSION DEST: unpacks the Debian source package into DEST.
fetch_source() {
  local pkg="$1" ver="$2" dest="$3"
  ensure_deb_src
  mkdir -p "$dest"
  if ! (cd "$dest" && apt-get source -qq --download-only "$pkg=$ver" >/dev/null 2>&1); then
    as_root apt-get update -qq >/dev/null || true
    (cd "$dest" && apt-get source -qq --download-only "$pkg=$ver" >/dev/null 2>&1) \
      || die "cannot fetch source package $pkg $ver"
  fi
  (cd "$dest" && dpkg-source -x --no-check --skip-patches ./*.dsc src >/dev/null 2>&1) \
    || die "cannot unpack source package $pkg $ver"
}

# build_sdl3 WORK: configures, builds and installs the SDL3 source that
# fetch_source unpacked into WORK.
build_sdl3() {
  local work="$1"
  cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$work/prefix" -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
    -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_WAYLAND=OFF -DSDL_CAMERA=OFF \
    -DSDL_GPU=OFF -DSDL_RENDER_VULKAN=OFF -DSDL_POWER=OFF \
    -DSDL_TEST_LIBRARY=OFF \
    -DCMAKE_INSTALL_RPATH='$ORIGIN' >"$work/configure.log" 2>&1 \
    || { tail -20 "$work/configure.log" >&2; die "SDL3 configure failed"; }
  cmake --build "$work/build" -j"$JOBS" >"$work/build.log" 2>&1 \
    || { tail -20 "$work/build.log" >&2; die "SDL3 build failed"; }
  cmake --install "$work/build" >/dev/null || die "SDL3 install failed"
  finish_prefix "$work" "$SDL3_PREFIX"
}

# build_imgui SDL3_HEADERS: the SDL3 backend needs only SDL3's public
# headers, which its unpacked source has as they are installed.
build_imgui() {
  [ -f "$IMGUI_PREFIX/.complete" ] && return 0
  echo "bootstrap: building Dear ImGui $IMGUI_VERSION"
  local work; work="$(mktemp -d "$DEPS_ROOT/.work-imgui.XXXXXX")"
  fetch_source imgui "$IMGUI_VERSION+ds-1" "$work"
  local s="$work/src" inc="$work/prefix/include/imgui" obj="$work/obj"
  mkdir -p "$inc" "$work/prefix/lib" "$obj"
  cp "$s"/imgui.h "$s"/imconfig.h "$s"/imgui_internal.h "$s"/imstb_*.h "$inc"/
  cp "$s"/backends/imgui_impl_sdl3.h "$s"/backends/imgui_impl_opengl3.h \
     "$s"/backends/imgui_impl_opengl3_loader.h "$inc"/
  # One compiler per core: the units are independent.
  printf '%s\n' imgui imgui_draw imgui_tables imgui_widgets \
      backends/imgui_impl_sdl3 backends/imgui_impl_opengl3 |
    xargs -P "$JOBS" -I{} sh -c 'g++ -std=c++17 -O2 -fPIC -c "$1/$2.cpp" -I"$1" -I"$3" -o "$4/${2##*/}.o" \
      || { echo "bootstrap: Dear ImGui build failed ($2)" >&2; exit 255; }' sh "$s" {} "$1" "$obj" \
    || die "Dear ImGui build failed"
  ar rcs "$work/prefix/lib/libimgui.a" "$obj"/*.o || die "Dear ImGui archive failed"
  finish_prefix "$work" "$IMGUI_PREFIX"
}

build_libchdr() {
  [ -f "$LIBCHDR_PREFIX/.complete" ] && return 0
  echo "bootstrap: building libchdr $LIBCHDR_VERSION"
  local work; work="$(mktemp -d "$DEPS_ROOT/.work-libchdr.XXXXXX")"
  fetch_source libchdr "$LIBCHDR_VERSION+dfsg-1" "$work"
  cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DCMAKE_INSTALL_PREFIX="$work/prefix" -DWITH_SYSTEM_ZLIB=ON -DWITH_SYSTEM_ZSTD=ON \
    -DBUILD_SHARED_LIBS=OFF -DINSTALL_STATIC_LIBS=ON >"$work/configure.log" 2>&1 \
    || { tail -20 "$work/configure.log" >&2; die "libchdr configure failed"; }
  cmake --build "$work/build" -j"$JOBS" --target chdr-static >"$work/build.log" 2>&1 \
    || { tail -20 "$work/build.log" >&2; die "libchdr build failed"; }
  cmake --install "$work/build" >/dev/null 2>&1 || true
  mkdir -p "$work/prefix/include" "$work/prefix/lib"
  cp -r "$work/src/include/libchdr" "$work/prefix/include/" || die "libchdr headers missing"
  find "$work/build" -name '*.a' -exec cp {} "$work/prefix/lib/" \;
  [ -f "$work/prefix/lib/libchdr-static.a" ] || die "libchdr static library missing"
  finish_prefix "$work" "$LIBCHDR_PREFIX"
}

# finish_prefix WORK FINAL: moves WORK/prefix to FINAL atomically and marks it.
finish_prefix() {
  local work="$1" final="$2"
  touch "$work/prefix/.complete"
  rm -rf "$final"
  mv "$work/prefix" "$final" || die "cannot move prefix into $final"
  rm -rf "$work"
}

main() {
  install_packages
  mkdir -p "$DEPS_ROOT"
  # Leftovers of an interrupted run are never mistaken for a prefix.
  rm -rf "$DEPS_ROOT"/.work-* 2>/dev/null || true
  # SDL3's configure runs its checks one after another, leaving the other
  # cores idle: Dear ImGui and libchdr build beside it.
  local sdl3_work="" sdl3_headers="$SDL3_PREFIX/include" pid
  DEP_BUILDS=()
  # The source entries first, while nothing runs beside: two builds must not
  # add them at once.
  if [ ! -f "$SDL3_PREFIX/.complete" ] || [ ! -f "$IMGUI_PREFIX/.complete" ] || [ ! -f "$LIBCHDR_PREFIX/.complete" ]; then
    ensure_deb_src
  fi
  if [ ! -f "$SDL3_PREFIX/.complete" ]; then
    echo "bootstrap: building SDL3 $SDL3_VERSION"
    sdl3_work="$(mktemp -d "$DEPS_ROOT/.work-sdl3.XXXXXX")"
    fetch_source libsdl3 "$SDL3_VERSION+ds-1" "$sdl3_work"
    sdl3_headers="$sdl3_work/src/include"
  fi
  build_imgui "$sdl3_headers" &
  DEP_BUILDS+=($!)
  build_libchdr &
  DEP_BUILDS+=($!)
  trap 'kill "${DEP_BUILDS[@]}" 2>/dev/null || true' EXIT
  [ -z "$sdl3_work" ] || build_sdl3 "$sdl3_work"
  for pid in "${DEP_BUILDS[@]}"; do
    wait "$pid" || die "a dependency build failed (its message is above)"
  done
  trap - EXIT
  cat >"$DEPS_ROOT/env.sh" <<ENV
export QUELVARON_SDL3_PREFIX="$SDL3_PREFIX"
export QUELVARON_IMGUI_PREFIX="$IMGUI_PREFIX"
export QUELVARON_LIBCHDR_PREFIX="$LIBCHDR_PREFIX"
ENV
}

main "$@"
