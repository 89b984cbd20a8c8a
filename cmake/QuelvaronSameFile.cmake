# cmake -DA=FILE -DB=FILE -DSTAMP=FILE -P QuelvaronSameFile.cmake: fails
# unless A and B have the same contents; touches STAMP when they do.
file(SHA256 "${A}" a)
file(SHA256 "${B}" b)
if(NOT a STREQUAL b)
  message(FATAL_ERROR "${B} differs from ${A}: the two test BIOS images no longer translate to the same "
                      "ROM code, so their back ends cannot share one compile of it")
endif()
file(TOUCH "${STAMP}")
