# The build's identity, taken when the build is configured: the checkout's
# commit (40 zeros outside a checkout) and that commit's time in UTC
# ("Mmm dd yyyy hh:mm:ss"; the configure time outside a checkout). Replays
# carry the commit as their build pin; the run report names both.
execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
  OUTPUT_VARIABLE QUELVARON_BUILD_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _qv_commit_rc)
if(_qv_commit_rc EQUAL 0 AND QUELVARON_BUILD_COMMIT MATCHES "^[0-9a-f]+$")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC
                          git log -1 --format=%cd "--date=format-local:%b %d %Y %H:%M:%S" HEAD
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE QUELVARON_BUILD_TIME OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
else()
  set(QUELVARON_BUILD_COMMIT "0000000000000000000000000000000000000000")
endif()
if(NOT QUELVARON_BUILD_TIME)
  string(TIMESTAMP QUELVARON_BUILD_TIME "%b %d %Y %H:%M:%S" UTC)
endif()
