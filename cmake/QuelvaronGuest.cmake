# Builds MIPS R3000A guest programs (test programs and the test BIOS) from
# sources under guest/ into raw binaries in the build tree, for tests to load
# as data.
#
# quelvaron_add_guest_program(NAME SOURCES src... [LINKER_SCRIPT file]
#                             [CFLAGS flag...])
# gives the target guest_NAME and the file ${QUELVARON_GUEST_OUT}/NAME.bin
# (plus NAME.elf beside it for disassembly).
set(QUELVARON_GUEST_PREFIX "mipsel-linux-gnu-" CACHE STRING "Guest cross tool prefix")
find_program(QUELVARON_GUEST_CC "${QUELVARON_GUEST_PREFIX}gcc" REQUIRED)
find_program(QUELVARON_GUEST_OBJCOPY "${QUELVARON_GUEST_PREFIX}objcopy" REQUIRED)
set(QUELVARON_GUEST_OUT "${PROJECT_BINARY_DIR}/guest")
set(QUELVARON_GUEST_FLAGS
  -march=r3000 -mtune=r3000 -mabi=32 -EL -mno-abicalls -fno-pic -G0 -msoft-float
  -mno-llsc -mno-gpopt -ffreestanding -fno-builtin -nostdlib -O2 -Wall)

function(quelvaron_add_guest_program name)
  cmake_parse_arguments(ARG "" "LINKER_SCRIPT" "SOURCES;CFLAGS" ${ARGN})
  if(NOT ARG_LINKER_SCRIPT)
    set(ARG_LINKER_SCRIPT "${PROJECT_SOURCE_DIR}/guest/common/program.ld")
  endif()
  set(objdir "${QUELVARON_GUEST_OUT}/obj/${name}")
  set(objects "")
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(abs "${src}" ABSOLUTE)
    get_filename_component(base "${src}" NAME)
    set(obj "${objdir}/${base}.o")
    add_custom_command(OUTPUT "${obj}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${objdir}"
      COMMAND "${QUELVARON_GUEST_CC}" ${QUELVARON_GUEST_FLAGS} ${ARG_CFLAGS}
              -I "${PROJECT_SOURCE_DIR}/guest/common" -MD -MF "${obj}.d" -c "${abs}" -o "${obj}"
      DEPENDS "${abs}"
      DEPFILE "${obj}.d"
      COMMENT "Guest compile ${name}/${base}"
      VERBATIM)
    list(APPEND objects "${obj}")
  endforeach()
  set(elf "${QUELVARON_GUEST_OUT}/${name}.elf")
  set(bin "${QUELVARON_GUEST_OUT}/${name}.bin")
  add_custom_command(OUTPUT "${elf}" "${bin}"
    COMMAND "${QUELVARON_GUEST_CC}" ${QUELVARON_GUEST_FLAGS} -T "${ARG_LINKER_SCRIPT}"
            -static -no-pie -Wl,--build-id=none -o "${elf}" ${objects} -lgcc
    COMMAND "${QUELVARON_GUEST_OBJCOPY}" -O binary "${elf}" "${bin}"
    DEPENDS ${objects} "${ARG_LINKER_SCRIPT}"
    COMMENT "Guest link ${name}"
    VERBATIM)
  add_custom_target(guest_${name} ALL DEPENDS "${bin}")
endfunction()
