# A precompiled header of the standard library's wide headers (strings,
# containers, <functional>, <filesystem> and the streams and locales it
# brings), compiled once and loaded by the units of the targets below
# instead of parsed again by each: most of those units spend more time in
# these headers than in their own code. Parsing them took ~1.1 s of a unit,
# loading the header ~0.3 s, so a target whose units mostly do without these
# headers (the machine, the GPU, the interpreter) stays out: there the load
# costs more than it saves. The libraries listed saved 20-40 % of their
# compile time; the suites' own fixtures and fakes ~16 %; the suites' test
# batches, whose sixteen files already share one parse, nothing, so they
# skip it.
#
# gcc takes the header only where the unit's options match those it was
# compiled with (-O2, -Og and -O1 alike, not -O0, not another sanitizer,
# not -pthread's _REENTRANT); elsewhere it warns "not used because ..."
# (-Winvalid-pch) and parses the headers as before, correct but slower. A
# target with a sanitizer of its own is left out here. The
# header only adds includes, so a unit compiles the same without it
# (QUELVARON_PCH=OFF), and clang, which stops on such a mismatch, builds
# without it.
option(QUELVARON_PCH "Precompile the standard headers for the targets that parse them most" ON)

set(QUELVARON_PCH_HEADERS
  <algorithm> <array> <chrono> <cstdint> <cstdio> <cstring> <filesystem> <functional> <map>
  <memory> <mutex> <optional> <set> <sstream> <string> <string_view> <unordered_map>
  <utility> <variant> <vector>)

set(QUELVARON_PCH_TARGETS
  quelvaron
  quelvaron-debughost
  quelvaron-setup
  quelvaron_config
  quelvaron_debug_server
  quelvaron_host
  quelvaron_host_session
  quelvaron_launcher
  quelvaron_mods
  quelvaron_mods_runtime
  quelvaron_netplay_frontend
  quelvaron_netplay_lobby
  quelvaron_render_gl
  quelvaron_replay
  quelvaron_setup
  quelvaron_state
  quelvaron_textures
  # Test programs made outside quelvaron_add_test_suite.
  launcher_harness
  launcher_harness_room
  launcher_lan_harness
  quelvaron_fake_lobby
  quelvaron_gpu_vk_tests
)

# quelvaron_std_pch_donor(): the target that compiles the header, with the
# build's own options (made in the top folder, before any other). No two
# compiles of the header give the same bytes (it holds the compiler's
# memory), and a unit's cache key holds the header's hash; but the cache
# keys the header's own compile on what lies beside it, which in a fresh
# build folder is nothing in every clone: a fresh clone takes the header, and
# then its units, from the cache another clone filled. (A build folder that
# compiled the header before keys it on the old one and compiles it anew.)
function(quelvaron_std_pch_donor)
  if(NOT QUELVARON_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  add_library(quelvaron_std_pch OBJECT "${PROJECT_SOURCE_DIR}/cmake/pch/std_pch.cpp")
  target_precompile_headers(quelvaron_std_pch PRIVATE ${QUELVARON_PCH_HEADERS})
endfunction()

# quelvaron_use_std_pch(TARGET): TARGET's C++ units load the header.
function(quelvaron_use_std_pch target)
  if(NOT TARGET quelvaron_std_pch)
    return()
  endif()
  # A sanitizer of the target's own (the build's are the header's too).
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_target_property(donor_options quelvaron_std_pch COMPILE_OPTIONS)
  foreach(option IN LISTS options)
    if(option MATCHES "^-fsanitize" AND NOT option IN_LIST donor_options)
      return()
    endif()
  endforeach()
  # The header is C++ only: a C unit of the target does without it.
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(src IN LISTS sources)
    if(src MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${dir}")
    get_source_file_property(language "${abs}" TARGET_DIRECTORY ${target} LANGUAGE)
    if(abs MATCHES "\\.c$" OR language STREQUAL "C")
      set_source_files_properties("${abs}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  target_precompile_headers(${target} REUSE_FROM quelvaron_std_pch)
endfunction()

# quelvaron_apply_std_pch(): once every target exists, the listed targets,
# every suite and fuzz program and their shared objects load the header (a suite's
# test batches skip it: _quelvaron_test_batch_unit).
function(quelvaron_apply_std_pch)
  if(NOT TARGET quelvaron_std_pch)
    return()
  endif()
  get_property(programs GLOBAL PROPERTY QUELVARON_SHARED_OBJECT_USERS)
  get_property(shared GLOBAL PROPERTY QUELVARON_SHARED_TEST_OBJECTS)
  set(targets ${QUELVARON_PCH_TARGETS} ${programs} ${shared})
  list(REMOVE_DUPLICATES targets)
  foreach(target IN LISTS targets)
    if(TARGET ${target})
      quelvaron_use_std_pch(${target})
    endif()
  endforeach()
endfunction()
