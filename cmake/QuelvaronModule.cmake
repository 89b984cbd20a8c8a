include(QuelvaronUnity)

# quelvaron_add_library(NAME SOURCES ... [LIBS ...]): one static library per
# source folder. The project root is the include root, so headers are named
# by their folder ("platform/plat_fiber.h").
function(quelvaron_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  # A stand-in file must see the declaration of every function it defines, so
  # that a stand-in whose signature differs from its callers' does not compile.
  foreach(src IN LISTS ARG_SOURCES)
    if(src MATCHES "(_defaults|_stand_ins)\\.cpp$")
      set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_OPTIONS -Werror=missing-declarations)
    endif()
  endforeach()
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  _quelvaron_unity(${name})
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# The suites' own sources (those under tests/) are compiled at -Og: they
# are checks and fixtures whose work the code under test does. -Og takes
# about a fifth less compiler time than -O1 (which took a sixth less than
# -O2) and still makes code that runs at near -O1 speed, unlike -O0. The
# code under test keeps the build's flags, also where a suite compiles it
# itself. Nor do they carry the line tables the build's code does (-g0,
# 8 % of their compile time): a failed check names its file and line
# itself, and the Debug build type keeps full debug information for a
# debugger. Their units load precompiled headers compiled the same way
# (QuelvaronPch.cmake).
set(QUELVARON_TEST_OPT_OPTION $<$<CONFIG:RelWithDebInfo,Release>:-Og$<SEMICOLON>-g0>)
function(_quelvaron_test_sources_opt_level)
  foreach(src IN LISTS ARGN)
    get_filename_component(abs "${src}" ABSOLUTE)
    # Once per source: a fixture or fake that several suites of a folder
    # compile would otherwise carry the option once per suite, and its
    # compile lines would differ between folders where the compiler cache
    # could serve one compile of it to all.
    get_source_file_property(options "${src}" COMPILE_OPTIONS)
    if(abs MATCHES "^${PROJECT_SOURCE_DIR}/tests/" AND NOT "${QUELVARON_TEST_OPT_OPTION}" IN_LIST options)
      set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_OPTIONS ${QUELVARON_TEST_OPT_OPTION})
    endif()
  endforeach()
endfunction()

# quelvaron_test_support(TARGET...): test programs and libraries made
# outside quelvaron_add_test_suite in the calling folder (a harness, a fake
# server, a suite with a main of its own): their sources under tests/ are
# compiled at the suites' level too, and their C++ units load the suites'
# precompiled headers (quelvaron_apply_std_pch).
function(quelvaron_test_support)
  foreach(target IN LISTS ARGN)
    _quelvaron_source_paths(paths ${target})
    _quelvaron_test_sources_opt_level(${paths})
    set_property(GLOBAL APPEND PROPERTY QUELVARON_TEST_SUPPORT_TARGETS ${target})
  endforeach()
endfunction()

# The suites' test files (tests/**/*_test.cpp) are compiled in batches of
# QUELVARON_TEST_BATCH, each batch one unit that includes its files: the test
# framework's and the project's headers are parsed, and their inline code
# compiled, once per batch rather than once per file. The unit names its
# files relative to the checkout (found through the include root), so its
# text, like every other compile of a suite, is the same in a clone at
# another path and the compiler cache serves it there. Fixtures, fakes and
# the code under test stay units of their own, and so do the test files
# QUELVARON_TEST_OWN_UNITS names (tests/CMakeLists.txt) and those with
# compile options or definitions of their own. Sixteen files a batch took a
# third less compiler time than eight for the mods suite's 45 files; names
# at file level must then differ across up to sixteen files of a folder.
set(QUELVARON_TEST_BATCH 16 CACHE STRING "Test files per compiled unit (1: each file on its own)")
function(_quelvaron_test_batches name sources_var)
  set(kept "")
  set(batches "")
  set(batch "")
  foreach(src IN LISTS ${sources_var})
    get_filename_component(abs "${src}" ABSOLUTE)
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/tests" "${abs}")
    get_source_file_property(options "${src}" COMPILE_OPTIONS)
    get_source_file_property(definitions "${src}" COMPILE_DEFINITIONS)
    if(QUELVARON_TEST_BATCH GREATER 1 AND abs MATCHES "^${PROJECT_SOURCE_DIR}/tests/.*_test\\.cpp$"
       AND NOT rel IN_LIST QUELVARON_TEST_OWN_UNITS AND NOT options AND NOT definitions)
      list(APPEND batch "tests/${rel}")
      list(LENGTH batch n)
      if(n EQUAL QUELVARON_TEST_BATCH)
        _quelvaron_test_batch_unit(${name} batch batches kept)
      endif()
    else()
      list(APPEND kept "${src}")
    endif()
  endforeach()
  _quelvaron_test_batch_unit(${name} batch batches kept)
  set(${sources_var} ${kept} ${batches} PARENT_SCOPE)
endfunction()

# The unit of the files in batch_var (one file stays itself), added to
# units_var or kept_var; batch_var emptied.
macro(_quelvaron_test_batch_unit name batch_var units_var kept_var)
  list(LENGTH ${batch_var} _qv_n)
  if(_qv_n EQUAL 1)
    list(APPEND ${kept_var} "${PROJECT_SOURCE_DIR}/${${batch_var}}")
  elseif(_qv_n GREATER 1)
    list(LENGTH ${units_var} _qv_index)
    set(_qv_unit "${CMAKE_CURRENT_BINARY_DIR}/${name}_batch_${_qv_index}.cpp")
    _quelvaron_include_unit("${_qv_unit}" _quelvaron_test_batches ${${batch_var}})
    # gcc warns of a class with a member or base from an unnamed namespace
    # (a case on a fixture declared there) only outside the main file, where
    # it guards headers that several units include. Each test file is
    # included by one batch alone, as it was a unit of its own before.
    set_property(SOURCE "${_qv_unit}" APPEND PROPERTY COMPILE_OPTIONS ${QUELVARON_TEST_OPT_OPTION}
                 $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    # Not its target's precompiled header: the suites' one with the test
    # framework (QuelvaronPch.cmake), where the target's options allow it.
    set_property(SOURCE "${_qv_unit}" PROPERTY SKIP_PRECOMPILE_HEADERS ON)
    list(APPEND ${units_var} "${_qv_unit}")
  endif()
  set(${batch_var} "")
endmacro()

# quelvaron_test_path(NAME VALUE): the path VALUE (generator expressions
# allowed) as `test_paths::NAME` of tests/support/test_paths.h. The values go
# into one unit the build writes, in the library quelvaron_test_paths every
# suite links, rather than onto the suites' compile lines: an object whose
# compile line or source names the checkout's or the build's folder misses
# the compiler cache in every checkout at another path (a CI clone).
function(quelvaron_test_path name value)
  set_property(GLOBAL APPEND PROPERTY QUELVARON_TEST_PATH_NAMES "${name}")
  set_property(GLOBAL APPEND PROPERTY QUELVARON_TEST_PATH_VALUES "${value}")
endfunction()

# quelvaron_write_test_paths(): the unit and its library, once every folder
# has named its paths.
function(quelvaron_write_test_paths)
  get_property(names GLOBAL PROPERTY QUELVARON_TEST_PATH_NAMES)
  get_property(values GLOBAL PROPERTY QUELVARON_TEST_PATH_VALUES)
  set(text "// Written by the build (quelvaron_write_test_paths).\n#include \"support/test_paths.h\"\n\n")
  string(APPEND text "namespace test_paths {\n")
  foreach(name value IN ZIP_LISTS names values)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(APPEND text "const char* const ${name} = \"${value}\";\n")
  endforeach()
  string(APPEND text "}  // namespace test_paths\n")
  set(unit "${PROJECT_BINARY_DIR}/tests/test_paths.cpp")
  file(GENERATE OUTPUT "${unit}" CONTENT "${text}")
  add_library(quelvaron_test_paths STATIC "${unit}")
  target_include_directories(quelvaron_test_paths PUBLIC "${PROJECT_SOURCE_DIR}/tests")
endfunction()

# quelvaron_add_test_suite(NAME SOURCES ... [LIBS ...] [ISOLATED_CWD]
# [RUN_WITH COMMAND...] [PER_CASE [SUITE...]]): one GoogleTest executable per
# tested source folder, registered with ctest once it is built
# (cmake/QuelvaronSuiteCases.cmake), its tests labelled NAME.
# Each GoogleTest suite is one ctest test, named by the suite, that runs its
# cases in one process: most cases take less than the ~15 ms a test process
# takes to start, so one process per case spent more on starts than on the
# cases. PER_CASE makes each case of the named suites (of every suite when
# none is named) a test of its own, "Suite.Case", in a process of its own:
# for cases that take seconds, which then spread over the cores rather than
# queue in one process at the end of the run, and for cases that cannot
# share a process.
# ISOLATED_CWD runs each test process in a temporary folder of its own, for
# code that writes files into the working folder (the cases of a suite share
# that folder). RUN_WITH runs each test process through a wrapper command
# (tests/net/run_isolated.sh for socket code); its exit code 77 skips.
# A test whose cases were all skipped is reported skipped; a failing case
# fails its test, also next to skipped ones, and so does a case that ends the
# process before the cases after it ran (tests/support/gtest_main.cpp).
# Marks `dir` a portable program folder: the programs in it keep each
# player's settings, cards, saves and caches beside themselves
# (host/host_paths.h).
function(quelvaron_portable_folder dir)
  set(marker "${dir}/portable.txt")
  if(NOT EXISTS "${marker}")
    file(WRITE "${marker}" "This folder is portable: its programs keep each player's settings, memory cards, "
                           "saves and caches beside themselves.\nRemove this file to keep them in the player's own "
                           "folders (~/.config, ~/.local/share and ~/.cache, under quelvaron/<game id>).\n")
  endif()
endfunction()

function(quelvaron_add_test_suite name)
  cmake_parse_arguments(ARG "ISOLATED_CWD" "" "SOURCES;LIBS;RUN_WITH;PER_CASE" ${ARGN})
  # The suites run as programs of a portable folder: what they write for a
  # player stays beside them, never in the developer's own folders.
  quelvaron_portable_folder("${CMAKE_CURRENT_BINARY_DIR}")
  if(ARG_ISOLATED_CWD)
    list(APPEND ARG_SOURCES "${PROJECT_SOURCE_DIR}/tests/support/isolated_cwd.cpp")
  endif()
  _quelvaron_test_batches(${name} ARG_SOURCES)
  add_executable(${name} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY QUELVARON_SHARED_OBJECT_USERS ${name})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} quelvaron_test_paths GTest::gtest quelvaron_test_main
    Threads::Threads)
  _quelvaron_test_sources_opt_level(${ARG_SOURCES})
  # PER_CASE without suites: every suite ("*").
  set(per_case "${ARG_PER_CASE}")
  if("PER_CASE" IN_LIST ARG_KEYWORDS_MISSING_VALUES)
    set(per_case "*")
  endif()
  # The lists go to the script as one word each.
  string(REPLACE ";" "|" per_case "${per_case}")
  string(REPLACE ";" "|" run_with "${ARG_RUN_WITH}")
  set(_cases "${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -D "exe=$<TARGET_FILE:${name}>" -D "out=${_cases}" -D "label=${name}"
            -D "dir=${CMAKE_CURRENT_BINARY_DIR}" -D "per_case=${per_case}" -D "run_with=${run_with}"
            -P "${PROJECT_SOURCE_DIR}/cmake/QuelvaronSuiteCases.cmake"
    BYPRODUCTS "${_cases}" VERBATIM)
  # Until the program is built there is no list: one failing test says so.
  set(_include "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(WRITE "${_include}" "if(EXISTS \"${_cases}\")\n  include(\"${_cases}\")\nelse()\n"
                           "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include}")
  # Without the dummy audio driver a case opens the sound card. The
  # sanitizer build makes undefined behaviour fail the case, which by default
  # only prints its report and goes on.
  set(_env "SDL_VIDEO_DRIVER=offscreen;SDL_AUDIO_DRIVER=dummy")
  if(QUELVARON_SANITIZE)
    string(APPEND _env ";UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
  endif()
  set(_env_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
  file(WRITE "${_env_file}" "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT "
                            "\"${_env}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_env_file}")
endfunction()

# quelvaron_test_cost(SUITE COST NAME...): the tests of SUITE (made by
# quelvaron_add_test_suite in this folder) that take seconds get COST, as
# plain tests get it through set_tests_properties. A NAME is a case
# ("Suite.Case") or a GoogleTest suite; a case that runs in its suite's test
# gives that test the COST. ctest starts the costliest first only from a
# run's timings or COST, and a fresh build folder has no timings: without it
# a long test could start last and leave the other cores idle while it ends
# the run. The tests exist only once the program is built, so a file ctest
# reads after them sets it.
function(quelvaron_test_cost suite cost)
  set(text "")
  foreach(case IN LISTS ARGN)
    # The suite of "Suite.Case" or "Prefix/Suite.Case/Param" is the part
    # before the first dot.
    string(REGEX REPLACE "\\..*" "" of_suite "${case}")
    string(APPEND text "list(FIND ${suite}_TESTS [==[${case}]==] _qv_at)\n"
                       "if(_qv_at EQUAL -1)\n  list(FIND ${suite}_TESTS [==[${of_suite}]==] _qv_at)\nendif()\n"
                       "if(NOT _qv_at EQUAL -1)\n  list(GET ${suite}_TESTS \${_qv_at} _qv_test)\n"
                       "  set_tests_properties(\${_qv_test} PROPERTIES COST ${cost})\nendif()\n")
  endforeach()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${suite}_cost_${cost}.cmake")
  file(WRITE "${file}" "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# quelvaron_generated_guest_code(TARGET): TARGET compiles code the code
# generator wrote (a BIOS back end, translated test programs). The
# instrumented builds (sanitizers, fuzzing) compile it without optimisation:
# with the sanitizers' checks in, optimising the test BIOS's back end alone
# took over 24 CPU-minutes and 3.3 GB without finishing; unoptimised it takes
# about one. The fuzz build leaves out its coverage counters as well (they
# double that again): no fuzz target explores guest code.
function(quelvaron_generated_guest_code target)
  if(QUELVARON_SANITIZE OR QUELVARON_FUZZ)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(QUELVARON_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()

# quelvaron_share_test_objects(): once every suite and fuzz target exists,
# each source under tests/ that several of them compile the same way (a
# fake, a fixture, a test file of a suite's variants) is compiled once, in
# an object library whose object each of them links as before: the same
# objects in each program, one compile instead of one per program. The same
# way means the same source, the same definitions and options of the
# program and the same options of the source; a program with definitions of
# its own (a renamed symbol, a switch) keeps a compile of its own. Include
# folders and the libraries' usage requirements are those of all its users.
function(quelvaron_share_test_objects)
  get_property(users GLOBAL PROPERTY QUELVARON_SHARED_OBJECT_USERS)
  set(keys "")
  foreach(user IN LISTS users)
    get_target_property(dir ${user} SOURCE_DIR)
    get_target_property(sources ${user} SOURCES)
    set(flags "")
    foreach(prop COMPILE_DEFINITIONS COMPILE_OPTIONS)
      get_target_property(value ${user} ${prop})
      if(NOT value)
        set(value "")
      endif()
      list(APPEND flags "${prop}=${value}")
    endforeach()
    foreach(src IN LISTS sources)
      get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${dir}")
      if(NOT abs MATCHES "^${PROJECT_SOURCE_DIR}/tests/.*\\.(c|cpp)$")
        continue()
      endif()
      set(source_flags "")
      foreach(prop COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
        get_source_file_property(value "${abs}" DIRECTORY "${dir}" ${prop})
        if(NOT value)
          set(value "")
        endif()
        list(APPEND source_flags "${prop}=${value}")
      endforeach()
      # Named the same in every checkout: no folder of this one in the name.
      file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${abs}")
      string(REPLACE "${PROJECT_SOURCE_DIR}" "" key_flags "${flags}|${source_flags}")
      string(REPLACE "${PROJECT_BINARY_DIR}" "" key_flags "${key_flags}")
      string(SHA1 key "${rel}|${key_flags}")
      string(SUBSTRING "${key}" 0 12 key)
      if(NOT key IN_LIST keys)
        list(APPEND keys ${key})
        set_property(GLOBAL PROPERTY _QV_SHARE_${key}_SOURCE "${abs}")
        set_property(GLOBAL PROPERTY _QV_SHARE_${key}_FIRST ${user})
        set_property(GLOBAL PROPERTY _QV_SHARE_${key}_SOURCE_OPTIONS "")
        foreach(prop COMPILE_OPTIONS COMPILE_DEFINITIONS)
          get_source_file_property(value "${abs}" DIRECTORY "${dir}" ${prop})
          set_property(GLOBAL PROPERTY _QV_SHARE_${key}_SOURCE_${prop} "${value}")
        endforeach()
      endif()
      set_property(GLOBAL APPEND PROPERTY _QV_SHARE_${key}_USERS ${user})
      set_property(GLOBAL APPEND PROPERTY _QV_SHARE_${key}_ENTRIES "${user}|${src}")
    endforeach()
  endforeach()
  foreach(key IN LISTS keys)
    get_property(key_users GLOBAL PROPERTY _QV_SHARE_${key}_USERS)
    list(REMOVE_DUPLICATES key_users)
    list(LENGTH key_users n)
    if(n LESS 2)
      continue()
    endif()
    get_property(abs GLOBAL PROPERTY _QV_SHARE_${key}_SOURCE)
    get_property(first GLOBAL PROPERTY _QV_SHARE_${key}_FIRST)
    get_filename_component(stem "${abs}" NAME_WE)
    set(lib quelvaron_shared_${stem}_${key})
    add_library(${lib} OBJECT "${abs}")
    set_property(GLOBAL APPEND PROPERTY QUELVARON_SHARED_TEST_OBJECTS ${lib})
    foreach(prop COMPILE_DEFINITIONS COMPILE_OPTIONS)
      get_target_property(value ${first} ${prop})
      if(value)
        set_property(TARGET ${lib} PROPERTY ${prop} "${value}")
      endif()
    endforeach()
    get_property(options GLOBAL PROPERTY _QV_SHARE_${key}_SOURCE_COMPILE_OPTIONS)
    if(options)
      target_compile_options(${lib} PRIVATE ${options})
    endif()
    get_property(definitions GLOBAL PROPERTY _QV_SHARE_${key}_SOURCE_COMPILE_DEFINITIONS)
    if(definitions)
      target_compile_definitions(${lib} PRIVATE ${definitions})
    endif()
    foreach(user IN LISTS key_users)
      get_target_property(dirs ${user} INCLUDE_DIRECTORIES)
      if(dirs)
        target_include_directories(${lib} PRIVATE ${dirs})
      endif()
      get_target_property(libs ${user} LINK_LIBRARIES)
      foreach(l IN LISTS libs)
        if(TARGET "${l}")
          target_link_libraries(${lib} PRIVATE "${l}")
        endif()
      endforeach()
      get_target_property(deps ${user} MANUALLY_ADDED_DEPENDENCIES)
      if(deps)
        add_dependencies(${lib} ${deps})
      endif()
    endforeach()
    get_property(entries GLOBAL PROPERTY _QV_SHARE_${key}_ENTRIES)
    foreach(entry IN LISTS entries)
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 user)
      list(GET entry 1 src)
      get_target_property(sources ${user} SOURCES)
      list(REMOVE_ITEM sources "${src}")
      list(APPEND sources "$<TARGET_OBJECTS:${lib}>")
      set_property(TARGET ${user} PROPERTY SOURCES ${sources})
    endforeach()
  endforeach()
endfunction()
