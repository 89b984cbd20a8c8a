# quelvaron_add_fuzz_target(NAME SOURCES ... [LIBS ...] [LINK_OPTIONS ...]
# [DEFINITIONS ...]): a fuzz target over a reader of outside files. In the
# fuzz build (-DQUELVARON_FUZZ=ON with clang) it is a libFuzzer program; in
# every build the test run replays it over its seed corpus in
# tests/fuzz/corpus/NAME/. The target's sources define LLVMFuzzerTestOneInput
# (QUELVARON_LIBFUZZER is set for those that share their entry point with a
# test suite); DEFINITIONS let one source serve several targets.
function(quelvaron_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LINK_OPTIONS;DEFINITIONS" ${ARGN})
  set(_corpus "${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name}")
  if(QUELVARON_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer ${ARG_LINK_OPTIONS})
    add_test(NAME FuzzSeeds.${name} COMMAND ${name} -runs=0 "${_corpus}")
  else()
    add_executable(${name} ${ARG_SOURCES} "${PROJECT_SOURCE_DIR}/tests/fuzz/targets/fuzz_replay_main.cpp")
    target_link_options(${name} PRIVATE ${ARG_LINK_OPTIONS})
    add_test(NAME FuzzSeeds.${name} COMMAND ${name} "${_corpus}")
  endif()
  set_property(GLOBAL APPEND PROPERTY QUELVARON_SHARED_OBJECT_USERS ${name})
  set_property(GLOBAL APPEND PROPERTY QUELVARON_FUZZ_TARGETS ${name})
  target_compile_definitions(${name} PRIVATE QUELVARON_LIBFUZZER=1 ${ARG_DEFINITIONS})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_tests_properties(FuzzSeeds.${name} PROPERTIES TIMEOUT 120)
endfunction()

# quelvaron_add_python_fuzz_target(NAME SCRIPT): a fuzz target over a reader
# written in Python. The script is its own fuzzer with libFuzzer's command
# line (SCRIPT -max_total_time=N CORPUS SEEDS...); every build's test run
# replays it over tests/fuzz/corpus/NAME/.
function(quelvaron_add_python_fuzz_target name script)
  add_test(NAME FuzzSeeds.${name}
    COMMAND "${Python3_EXECUTABLE}" "${script}" "${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name}")
  set_tests_properties(FuzzSeeds.${name} PROPERTIES TIMEOUT 120 ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
endfunction()

# quelvaron_write_fuzz_target_list(): once every target is defined, writes
# <build>/fuzz_targets.tsv, one line per program target: its name, a tab and
# its program's path (tools/fuzz_campaign.sh runs what it lists).
function(quelvaron_write_fuzz_target_list)
  get_property(_targets GLOBAL PROPERTY QUELVARON_FUZZ_TARGETS)
  set(_lines "")
  foreach(_target IN LISTS _targets)
    string(APPEND _lines "${_target}\t$<TARGET_FILE:${_target}>\n")
  endforeach()
  file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/fuzz_targets.tsv" CONTENT "${_lines}")
endfunction()
