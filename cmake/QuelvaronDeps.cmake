# Locates the project's dependencies: Debian 12 packages, plus the SDL3,
# Dear ImGui and libchdr prefixes that scripts/bootstrap.sh builds.
set(_deps_root "$ENV{QUELVARON_DEPS_DIR}")
if(NOT _deps_root)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_deps_root "$ENV{XDG_CACHE_HOME}/quelvaron-deps")
  else()
    set(_deps_root "$ENV{HOME}/.cache/quelvaron-deps")
  endif()
endif()
set(QUELVARON_SDL3_PREFIX "${_deps_root}/sdl3-3.2.10" CACHE PATH "SDL3 prefix")
set(QUELVARON_IMGUI_PREFIX "${_deps_root}/imgui-1.92.2b-sdl3-3.2.10" CACHE PATH "Dear ImGui prefix")
set(QUELVARON_LIBCHDR_PREFIX "${_deps_root}/libchdr-0.3.0" CACHE PATH "libchdr prefix")

find_package(Threads REQUIRED)
# The code generator, the build's tools and several suites run Python. Found
# once here for every folder: each search runs the interpreter several times,
# which cost about a second of configure time per folder that searched again.
find_package(Python3 3.8 REQUIRED COMPONENTS Interpreter)
find_package(ZLIB REQUIRED)
find_package(OpenGL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(fmt REQUIRED)
find_package(toml11 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(PkgConfig REQUIRED)
# Images from outside the product: libpng, libjpeg-turbo and libwebp.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
# Whole-buffer inflation of console-state sections (zlib streams).
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
# Colour emoji in the launcher: shaping and the font's colour strikes.
pkg_check_modules(EMOJI_FONTS REQUIRED IMPORTED_TARGET freetype2 harfbuzz fontconfig)
# ICE for netplay across NATs (GLib comes with it).
pkg_check_modules(NICE REQUIRED IMPORTED_TARGET nice)

find_package(SDL3 3.2.10 REQUIRED CONFIG PATHS "${QUELVARON_SDL3_PREFIX}" NO_DEFAULT_PATH)

# quelvaron_relocatable_product(TARGET): the executable looks for the built
# dependencies' shared library (SDL3, under the builder's own cache) only in
# lib/ beside itself, where its build puts a copy: its folder runs wherever
# it is copied to and whoever runs it, with nothing else to install.
function(quelvaron_relocatable_product target)
  set_target_properties(${target} PROPERTIES
    SKIP_BUILD_RPATH OFF BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN/lib")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E make_directory "$<TARGET_FILE_DIR:${target}>/lib"
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "$<TARGET_FILE:SDL3::SDL3-shared>"
            "$<TARGET_FILE_DIR:${target}>/lib/$<TARGET_SONAME_FILE_NAME:SDL3::SDL3-shared>"
    VERBATIM)
endfunction()

if(NOT EXISTS "${QUELVARON_IMGUI_PREFIX}/lib/libimgui.a")
  message(FATAL_ERROR "Dear ImGui not found in ${QUELVARON_IMGUI_PREFIX}; run scripts/bootstrap.sh")
endif()
add_library(quelvaron_imgui STATIC IMPORTED GLOBAL)
set_target_properties(quelvaron_imgui PROPERTIES
  IMPORTED_LOCATION "${QUELVARON_IMGUI_PREFIX}/lib/libimgui.a"
  INTERFACE_INCLUDE_DIRECTORIES "${QUELVARON_IMGUI_PREFIX}/include/imgui")
target_link_libraries(quelvaron_imgui INTERFACE SDL3::SDL3 ${CMAKE_DL_LIBS})

if(NOT EXISTS "${QUELVARON_LIBCHDR_PREFIX}/lib/libchdr-static.a")
  message(FATAL_ERROR "libchdr not found in ${QUELVARON_LIBCHDR_PREFIX}; run scripts/bootstrap.sh")
endif()
add_library(quelvaron_chdr STATIC IMPORTED GLOBAL)
set_target_properties(quelvaron_chdr PROPERTIES
  IMPORTED_LOCATION "${QUELVARON_LIBCHDR_PREFIX}/lib/libchdr-static.a"
  INTERFACE_INCLUDE_DIRECTORIES "${QUELVARON_LIBCHDR_PREFIX}/include")
set(_chdr_extra "")
if(EXISTS "${QUELVARON_LIBCHDR_PREFIX}/lib/libchdr-lzma.a")
  list(APPEND _chdr_extra "${QUELVARON_LIBCHDR_PREFIX}/lib/libchdr-lzma.a")
endif()
target_link_libraries(quelvaron_chdr INTERFACE ${_chdr_extra} PkgConfig::ZSTD ZLIB::ZLIB)

# A game's project (QUELVARON_GAME_KIT) builds no tests.
if(NOT QUELVARON_GAME_KIT)
find_package(GTest REQUIRED)
# A program that links the test framework loads the C++ library ahead of
# the project's archives. The framework is built for C++17, where the string
# class's members come from the C++ library; under C++20 every project
# object carries its own weak copy of those it calls, so a framework's call
# to one pulled whichever archive member came first with a copy, and with it
# all that member calls: a test program's link then hung on which unit an
# inlining choice left a copy in. Loaded first, the library answers those
# calls, and a program links an archive's member only for what it names.
set_property(TARGET GTest::gtest APPEND PROPERTY INTERFACE_LINK_OPTIONS
             "LINKER:--push-state,--no-as-needed,-lstdc++,--pop-state")
find_package(benchmark QUIET)
endif()
