# A precompiled header of the standard library's wide headers (strings,
# containers, <functional>, <filesystem> and the streams and locales it
# brings), compiled once and loaded by the units of the targets below
# instead of parsed again by each: most of those units spend more time in
# these headers than in their own code. Parsing them took ~1.1 s of a unit,
# loading the header ~0.3 s, so a target whose units mostly do without these
# headers (the machine, the GPU, the interpreter) stays out: there the load
# costs more than it saves. The libraries listed saved 20-40 % of their
# compile time. The suites' units, compiled at a level of their own, load
# headers compiled at that level (quelvaron_std_pch_donor).
#
# gcc takes the header only where the unit's options match those it was
# compiled with (it lets the optimisation level differ, but slowly, see
# quelvaron_std_pch_donor; not -O0, not another sanitizer, not -pthread's
# _REENTRANT); elsewhere it warns "not used because ..." (-Winvalid-pch)
# and parses the headers as before, correct but slower. A target with a
# sanitizer of its own is left out here. The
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
  if(NOT QUELVARON_BUILD_TESTS)
    return()
  endif()
  # The suites' own units are compiled at their own level (-Og,
  # QUELVARON_TEST_OPT_OPTION), and a header loads well only into units of
  # the level it was compiled at: loaded into an -Og unit, the -O2 header
  # above made the unit take longer than parsing the headers did (its
  # inline functions keep the header's level), and gcc 12 crashed on an -O2
  # unit that loaded an -Og header. So the suites' units have headers of
  # their own, compiled at their level: the standard headers for fixtures
  # and fakes, and those with the test framework for the test files and
  # batches, which all include it (GTEST_HAS_PTHREAD, a definition of the
  # framework's, must then be theirs too): 17-20 % less compile time than
  # the standard ones alone.
  add_library(quelvaron_test_pch OBJECT "${PROJECT_SOURCE_DIR}/cmake/pch/std_pch.cpp")
  target_precompile_headers(quelvaron_test_pch PRIVATE ${QUELVARON_PCH_HEADERS})
  target_compile_options(quelvaron_test_pch PRIVATE ${QUELVARON_TEST_OPT_OPTION})
  add_library(quelvaron_test_framework_pch OBJECT "${PROJECT_SOURCE_DIR}/cmake/pch/std_pch.cpp")
  target_precompile_headers(quelvaron_test_framework_pch PRIVATE ${QUELVARON_PCH_HEADERS} <gtest/gtest.h>)
  target_compile_options(quelvaron_test_framework_pch PRIVATE ${QUELVARON_TEST_OPT_OPTION})
  target_link_libraries(quelvaron_test_framework_pch PRIVATE GTest::gtest)
endfunction()

# _quelvaron_source_paths(OUT TARGET): TARGET's sources as absolute paths,
# without generator expressions (another target's objects).
function(_quelvaron_source_paths out target)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(paths "")
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "^\\$<")
      get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${dir}")
      list(APPEND paths "${abs}")
    endif()
  endforeach()
  set(${out} "${paths}" PARENT_SCOPE)
endfunction()

# quelvaron_use_std_pch(TARGET [DONOR]): TARGET's C++ units load the header
# (or DONOR's).
function(quelvaron_use_std_pch target)
  set(donor quelvaron_std_pch)
  if(ARGC GREATER 1)
    set(donor ${ARGV1})
  endif()
  if(NOT TARGET ${donor})
    return()
  endif()
  # A sanitizer of the target's own (the build's are the header's too).
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_target_property(donor_options ${donor} COMPILE_OPTIONS)
  foreach(option IN LISTS options)
    if(option MATCHES "^-fsanitize" AND NOT option IN_LIST donor_options)
      return()
    endif()
  endforeach()
  # The header is C++ only: a C unit of the target does without it.
  _quelvaron_source_paths(sources ${target})
  foreach(abs IN LISTS sources)
    get_source_file_property(language "${abs}" TARGET_DIRECTORY ${target} LANGUAGE)
    if(abs MATCHES "\\.c$" OR language STREQUAL "C")
      set_source_files_properties("${abs}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()

# _quelvaron_test_level(OUT OPTIONS...): OUT is "test" when the options hold
# the suites' level and no other level or sanitizer, "own" when they hold
# another level or a sanitizer, else "".
function(_quelvaron_test_level out)
  set(level "")
  if("${QUELVARON_TEST_OPT_OPTION}" IN_LIST ARGN)
    set(level test)
  endif()
  foreach(option IN LISTS ARGN)
    if(option MATCHES "^-O|^-fsanitize")
      set(level own)
    endif()
  endforeach()
  set(${out} "${level}" PARENT_SCOPE)
endfunction()

# _quelvaron_test_pch_units(TARGET KEPT): TARGET's C++ units at the suites'
# level load the suites' headers (quelvaron_std_pch_donor) in place of the
# target's: the test files and batches the one with the test framework, the
# others the standard headers. A source's properties are those of its
# folder, for all its targets there: the sources in KEPT ("FOLDER|SOURCE":
# those of a target with a level or sanitizer of its own, and of a shared
# object) stay as they are.
function(_quelvaron_test_pch_units target kept)
  get_target_property(dir ${target} SOURCE_DIR)
  _quelvaron_source_paths(sources ${target})
  foreach(abs IN LISTS sources)
    if(NOT abs MATCHES "\\.(cpp|cc|cxx)$" OR "${dir}|${abs}" IN_LIST kept)
      continue()
    endif()
    get_source_file_property(options "${abs}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    set(donor quelvaron_test_pch)
    if(abs MATCHES "(_test|_batch_[0-9]+)\\.cpp$")
      set(donor quelvaron_test_framework_pch)
    endif()
    set(header "${PROJECT_BINARY_DIR}/CMakeFiles/${donor}.dir/cmake_pch.hxx")
    # Another target of the folder gave the source its header already.
    if("${header}" IN_LIST options)
      add_dependencies(${target} ${donor})
      continue()
    endif()
    _quelvaron_test_level(level ${options})
    if(NOT level STREQUAL "test")
      continue()
    endif()
    set_property(SOURCE "${abs}" TARGET_DIRECTORY ${target} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
    set_property(SOURCE "${abs}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
                 -Winvalid-pch -include "${header}")
    set_property(SOURCE "${abs}" TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS "${header}.gch")
    add_dependencies(${target} ${donor})
  endforeach()
endfunction()

# quelvaron_apply_std_pch(): once every target exists, the listed targets,
# every suite and fuzz program and their shared objects load the header;
# the units at the suites' level load the suites' headers instead.
function(quelvaron_apply_std_pch)
  if(NOT TARGET quelvaron_std_pch)
    return()
  endif()
  get_property(programs GLOBAL PROPERTY QUELVARON_SHARED_OBJECT_USERS)
  get_property(shared GLOBAL PROPERTY QUELVARON_SHARED_TEST_OBJECTS)
  set(kept "")
  set(targets ${QUELVARON_PCH_TARGETS} ${programs} ${shared})
  list(REMOVE_DUPLICATES targets)
  foreach(target IN LISTS targets)
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    _quelvaron_test_level(level ${options})
    if(target IN_LIST shared OR level STREQUAL "own")
      get_target_property(dir ${target} SOURCE_DIR)
      _quelvaron_source_paths(sources ${target})
      foreach(abs IN LISTS sources)
        list(APPEND kept "${dir}|${abs}")
      endforeach()
    endif()
    # A shared object is one unit: at the suites' level it loads their
    # standard headers.
    if(target IN_LIST shared AND level STREQUAL "test" AND TARGET quelvaron_test_pch)
      quelvaron_use_std_pch(${target} quelvaron_test_pch)
    else()
      quelvaron_use_std_pch(${target})
    endif()
  endforeach()
  # Test programs and libraries made outside quelvaron_add_test_suite
  # (quelvaron_test_support): their units at the suites' level only.
  get_property(support GLOBAL PROPERTY QUELVARON_TEST_SUPPORT_TARGETS)
  if(TARGET quelvaron_test_pch)
    foreach(target IN LISTS programs support)
      get_target_property(options ${target} COMPILE_OPTIONS)
      _quelvaron_test_level(level ${options})
      if(NOT level STREQUAL "own")
        _quelvaron_test_pch_units(${target} "${kept}")
      endif()
    endforeach()
  endif()
endfunction()
