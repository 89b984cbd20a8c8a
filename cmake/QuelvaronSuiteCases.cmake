# Run after a test program is built (quelvaron_add_test_suite): writes the
# ctest file that registers its tests, one per GoogleTest suite (named by the
# suite, its cases in one process) and one per case ("Suite.Case") of the
# suites that run per case.
#   -D exe=PROGRAM -D out=FILE -D label=LABEL -D dir=WORKING_FOLDER
#   -D per_case=SUITE|SUITE... ("*": every suite; empty: none)
#   -D run_with=WRAPPER|ARG... (empty: the program runs itself)
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${exe}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${exe} --gtest_list_tests failed (${rc}):\n${listing}")
endif()
string(REPLACE "|" ";" per_case "${per_case}")
string(REPLACE "|" ";" run_with "${run_with}")
set(command "")
foreach(word IN LISTS run_with ITEMS "${exe}")
  string(APPEND command " [==[${word}]==]")
endforeach()

# One test: NAME runs the cases FILTER selects. A run of skipped cases exits
# 77 (tests/support/gtest_main.cpp), as does a wrapper that cannot run.
macro(_qv_test name filter)
  string(APPEND text
    "add_test([==[${name}]==]${command} [==[--gtest_filter=${filter}]==] --skipped_exit_code=77)\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${dir}]==] LABELS [==[${label}]==]"
    " SKIP_RETURN_CODE 77)\n")
  # A disabled case or suite is listed but not run, as GoogleTest does.
  if("${name}" MATCHES "(^|[./])DISABLED_")
    string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
  endif()
  string(APPEND text "list(APPEND ${label}_TESTS [==[${name}]==])\n")
endmacro()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(text "set(${label}_TESTS \"\")\n")
set(suite "")
foreach(line IN LISTS lines)
  # A suite's line is its name and a dot, maybe followed by a comment (a
  # typed suite's parameter); its cases follow indented, each maybe followed
  # by a comment (a parameterized case's value).
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if("*" IN_LIST per_case OR suite IN_LIST per_case)
      set(suite_per_case TRUE)
    else()
      set(suite_per_case FALSE)
      _qv_test("${suite}" "${suite}.*")
    endif()
  elseif(line MATCHES "^  ([A-Za-z0-9_/]+)( .*)?$" AND suite_per_case)
    _qv_test("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
file(WRITE "${out}" "${text}")
