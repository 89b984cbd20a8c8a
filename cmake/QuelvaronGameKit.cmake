# The game kit: what a game's project folder needs to build the product with
# the game's generated code against this build, without building the runtime
# again. It exports every library the product links (game_kit/
# QuelvaronTargets.cmake) and writes game_kit/QuelvaronGameKit.cmake, which a
# project's CMakeLists.txt includes and whose quelvaron_add_game_product()
# links the generated sources into a product executable.

# Libraries reached from `roots` through their link lists, imported targets
# left out (the project finds those itself through QuelvaronDeps).
function(_quelvaron_link_closure out)
  set(seen "")
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue t)
    if(NOT TARGET "${t}" OR t IN_LIST seen)
      continue()
    endif()
    get_target_property(imported "${t}" IMPORTED)
    if(imported)
      continue()
    endif()
    list(APPEND seen "${t}")
    foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libs "${t}" ${prop})
      if(NOT libs)
        continue()
      endif()
      # Generator expressions ($<LINK_ONLY:..>, $<LINK_LIBRARY:WHOLE_ARCHIVE,..>)
      # name their targets as plain words.
      string(REGEX MATCHALL "[A-Za-z0-9_.+:-]+" words "${libs}")
      foreach(w ${words})
        if(TARGET "${w}" AND NOT w IN_LIST seen)
          list(APPEND queue "${w}")
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# The files of the libraries among the targets (an archive each here: the
# product's libraries are static).
function(_quelvaron_library_files out)
  set(files "")
  foreach(lib ${ARGN})
    get_target_property(type ${lib} TYPE)
    if(type MATCHES "^(STATIC|SHARED|MODULE)_LIBRARY$")
      list(APPEND files "$<TARGET_FILE:${lib}>")
    endif()
  endforeach()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

function(quelvaron_write_game_kit)
  set(kit "${PROJECT_BINARY_DIR}/game_kit")
  set(product_libs quelvaron_product_runtime)
  _quelvaron_link_closure(closure ${product_libs} quelvaron_harness quelvaron_bios_builtin
    quelvaron_setup_empty_bios_table)
  export(TARGETS ${closure} FILE "${kit}/QuelvaronTargets.cmake")
  set(QUELVARON_KIT_PRODUCT_LIBS "${product_libs}")
  # The sources of the bundled BIOS's back end, so a project whose generated
  # back end is the same links the library instead of compiling it again:
  # its own (the objects of its code aside) and those of its code.
  get_target_property(QUELVARON_KIT_BUILTIN_BIOS_SOURCES quelvaron_bios_builtin SOURCES)
  list(FILTER QUELVARON_KIT_BUILTIN_BIOS_SOURCES EXCLUDE REGEX "^\\$<|\\.o$")
  get_target_property(_qv_code quelvaron_bios_builtin_code SOURCES)
  get_target_property(_qv_kernel quelvaron_bios_builtin QUELVARON_KERNEL_SOURCE)
  list(APPEND QUELVARON_KIT_BUILTIN_BIOS_SOURCES ${_qv_code} ${_qv_kernel})
  list(REMOVE_DUPLICATES QUELVARON_KIT_BUILTIN_BIOS_SOURCES)
  # A sanitizer build's libraries need its link options in the product too.
  get_property(QUELVARON_KIT_LINK_OPTIONS DIRECTORY "${PROJECT_SOURCE_DIR}" PROPERTY LINK_OPTIONS)
  configure_file("${PROJECT_SOURCE_DIR}/cmake/game_project/QuelvaronGameKit.cmake.in"
    "${kit}/QuelvaronGameKit.cmake" @ONLY)
  set(QUELVARON_KIT_DEFAULT "${kit}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/game_project/CMakeLists.txt.in"
    "${kit}/project/CMakeLists.txt" @ONLY)
  _quelvaron_install_game_kit("${closure}")
endfunction()

# `cmake --install`: the same kit in kit/ of the product tree and a new
# game's project layout in project/, so the installed tree makes a game's
# product with no build folder left: the libraries (kit/lib), the headers
# and the program entries the product compiles (kit/src), the dependencies
# this build was made with (kit/deps: SDL3, Dear ImGui, libchdr; the rest are
# system packages), the bundled BIOS's generated back end (kit/bios_builtin)
# and the game.toml check (kit/bin). The installed kit names all of it
# relative to itself, and the bundled BIOS, mods, fonts and overlay
# toolchain of the product tree above it; the installed project's
# CMakeLists.txt takes the kit from QUELVARON_KIT, else this install's kit/.
function(_quelvaron_install_game_kit closure)
  set(staged "${PROJECT_BINARY_DIR}/game_kit/installed")
  _quelvaron_library_files(archives ${closure})
  install(FILES ${archives} DESTINATION kit/lib)
  foreach(dir platform debug runtime config host setup mods net netplay launcher tools)
    install(DIRECTORY "${PROJECT_SOURCE_DIR}/${dir}" DESTINATION kit/src
            FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp" PATTERN "*.inc")
  endforeach()
  foreach(source host/main.cpp host/regional/regional_pick.cpp host/harness/harness_main.cpp
                 setup/codegen_host/codegen_entry.cpp)
    get_filename_component(folder "${source}" DIRECTORY)
    install(FILES "${PROJECT_SOURCE_DIR}/${source}" DESTINATION "kit/src/${folder}")
  endforeach()
  install(FILES "${PROJECT_SOURCE_DIR}/cmake/QuelvaronDeps.cmake" DESTINATION kit/src/cmake)
  install(DIRECTORY "${QUELVARON_SDL3_PREFIX}/" DESTINATION kit/deps/sdl3 USE_SOURCE_PERMISSIONS)
  install(DIRECTORY "${QUELVARON_IMGUI_PREFIX}/" DESTINATION kit/deps/imgui USE_SOURCE_PERMISSIONS)
  install(DIRECTORY "${QUELVARON_LIBCHDR_PREFIX}/" DESTINATION kit/deps/libchdr USE_SOURCE_PERMISSIONS)
  install(FILES ${QUELVARON_KIT_BUILTIN_BIOS_SOURCES} DESTINATION kit/bios_builtin)
  install(PROGRAMS "$<TARGET_FILE:quelvaron-check-game-toml>" DESTINATION kit/bin)
  # The kit file with every folder named from the kit's own place.
  set(PROJECT_SOURCE_DIR "\${_qv_kit}/src")
  set(PROJECT_BINARY_DIR "\${_qv_prefix}")
  set(QUELVARON_SDL3_PREFIX "\${_qv_kit}/deps/sdl3")
  set(QUELVARON_IMGUI_PREFIX "\${_qv_kit}/deps/imgui")
  set(QUELVARON_LIBCHDR_PREFIX "\${_qv_kit}/deps/libchdr")
  set(builtin "")
  foreach(file ${QUELVARON_KIT_BUILTIN_BIOS_SOURCES})
    get_filename_component(name "${file}" NAME)
    list(APPEND builtin "\${_qv_kit}/bios_builtin/${name}")
  endforeach()
  set(QUELVARON_KIT_BUILTIN_BIOS_SOURCES "${builtin}")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/game_project/QuelvaronGameKit.cmake.in"
    "${staged}/QuelvaronGameKit.cmake" @ONLY)
  install(FILES "${staged}/QuelvaronGameKit.cmake" DESTINATION kit)
  # The project's CMakeLists.txt: its default kit is the one of the folder
  # the tree is installed to (written at install time, which may name
  # another prefix than the build's default).
  set(QUELVARON_KIT_DEFAULT "@QUELVARON_INSTALLED_KIT@")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/game_project/CMakeLists.txt.in" "${staged}/CMakeLists.txt.in" @ONLY)
  # The targets the build exported, their archives found in kit/lib and
  # their headers in kit/src.
  install(CODE "set(_qv_staged \"${staged}\")
set(_qv_exported \"${CMAKE_BINARY_DIR}/game_kit/QuelvaronTargets.cmake\")
set(_qv_source \"${CMAKE_SOURCE_DIR}\")
set(_qv_build \"${CMAKE_BINARY_DIR}\")
set(_qv_layout \"${QUELVARON_PROJECT_LAYOUT_SCRIPT}\")")
  install(CODE [[
set(_qv_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(READ "${_qv_exported}" _qv_targets)
string(REGEX REPLACE "\"${_qv_build}/[^\";]*/(lib[^/\";]+\\.a)\"" "\"\${_qv_kit}/lib/\\1\"" _qv_targets
       "${_qv_targets}")
string(FIND "${_qv_targets}" "${_qv_build}" _qv_left)
if(NOT _qv_left EQUAL -1)
  message(FATAL_ERROR "the installed kit's targets still name the build folder ${_qv_build}")
endif()
string(REPLACE "${_qv_source}" "\${_qv_kit}/src" _qv_targets "${_qv_targets}")
message(STATUS "Installing: ${_qv_root}/kit/QuelvaronTargets.cmake")
file(WRITE "${_qv_root}/kit/QuelvaronTargets.cmake"
     "get_filename_component(_qv_kit \"\${CMAKE_CURRENT_LIST_DIR}\" ABSOLUTE)\n${_qv_targets}")
set(QUELVARON_INSTALLED_KIT "${CMAKE_INSTALL_PREFIX}/kit")
configure_file("${_qv_staged}/CMakeLists.txt.in" "${_qv_staged}/project/CMakeLists.txt" @ONLY)
message(STATUS "Installing: ${_qv_root}/project")
execute_process(COMMAND "${CMAKE_COMMAND}" "-Dp=${_qv_root}/project"
                "-Dcmakelists=${_qv_staged}/project/CMakeLists.txt" -Dcheck_mode=copy -P "${_qv_layout}"
                RESULT_VARIABLE _qv_rc)
if(NOT _qv_rc EQUAL 0)
  message(FATAL_ERROR "writing ${_qv_root}/project failed")
endif()
]])
endfunction()

# The demo's native product, which the normal build makes as a user's game
# gets its own: `generate` from the demo disc, with the back end of the
# bundled test BIOS, fills build/demo/project, and the project's own build
# (build-release/: the product, its harness and its setup host) links that
# code with this build's libraries, with this build's compilers. Each step
# runs again only when something it reads changed; a build of an unchanged
# tree runs neither. A fuzzing build's libraries make no product.
function(quelvaron_build_demo_product)
  if(QUELVARON_FUZZ)
    return()
  endif()
  set(p "${PROJECT_BINARY_DIR}/demo/project")
  set(tools "${PROJECT_BINARY_DIR}/tools")
  set(demo "${PROJECT_BINARY_DIR}/demo")
  set(image "${PROJECT_BINARY_DIR}/bios/openbios.bin")
  # The folder starts empty each time, so no unit of an earlier boot name
  # stays beside the new ones.
  add_custom_command(OUTPUT "${tools}/demo_generate.stamp"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${p}/generated"
    COMMAND "${Python3_EXECUTABLE}" "${p}/quelvaron/quelvaron_cli.py" generate --project-root "${p}"
            --config game.toml --disc "${demo}/demo.cue" --bios "${image}" --gen-marker QVTD_000.01_dispatch.c
    COMMAND "${CMAKE_COMMAND}" -E touch "${tools}/demo_generate.stamp"
    DEPENDS "${tools}/demo_project.stamp" "${demo}/demo.cue" "${demo}/demo.bin" "${image}"
    COMMENT "Demo game code (generate into demo/project)"
    VERBATIM)
  # Everything the kit exports, the bundled BIOS's back end included: the
  # project links that library in place of compiling the same code again.
  _quelvaron_link_closure(libs quelvaron_product_runtime quelvaron_harness
    quelvaron_bios_builtin quelvaron_setup_empty_bios_table)
  _quelvaron_library_files(archives ${libs})
  # The build's own compiler launcher, which hashes paths relative to the
  # checkout: the demo's units (its generated code and the product's entry)
  # then come out of the compiler cache also for a checkout at another path;
  # the kit's default launcher would hash this checkout's folder.
  set(launcher "")
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    set(launcher "\"-DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}\"
    \"-DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}\"")
  endif()
  # And the build's own linker (QUELVARON_LINKER).
  set(linker "")
  if(_qv_linker)
    set(linker "\"-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=${_qv_linker}\"")
  endif()
  set(script "${tools}/demo_native_build.cmake")
  # The demo's product is a program of the build folder: portable like it.
  file(READ "${PROJECT_BINARY_DIR}/portable.txt" portable_text)
  file(CONFIGURE OUTPUT "${script}" @ONLY CONTENT [[
set(b "@p@/build-release")
file(MAKE_DIRECTORY "${b}")
file(WRITE "${b}/portable.txt" [=[@portable_text@]=])
if(NOT EXISTS "${b}/CMakeCache.txt")
  execute_process(COMMAND "@CMAKE_COMMAND@" -S "@p@" -B "${b}" -G "@CMAKE_GENERATOR@"
    "-DCMAKE_C_COMPILER=@CMAKE_C_COMPILER@" "-DCMAKE_CXX_COMPILER=@CMAKE_CXX_COMPILER@" @launcher@ @linker@
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring ${b} failed")
  endif()
endif()
execute_process(COMMAND "@CMAKE_COMMAND@" --build "${b}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building ${b} failed")
endif()
]])
  set(sources "${PROJECT_SOURCE_DIR}/host/main.cpp" "${PROJECT_SOURCE_DIR}/host/regional/regional_pick.cpp"
    "${PROJECT_SOURCE_DIR}/host/harness/harness_main.cpp" "${PROJECT_SOURCE_DIR}/setup/codegen_host/codegen_entry.cpp")
  add_custom_command(OUTPUT "${tools}/demo_native.stamp"
    COMMAND "${CMAKE_COMMAND}" -P "${script}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${tools}/demo_native.stamp"
    DEPENDS "${tools}/demo_generate.stamp" "${script}" ${archives} ${sources}
            "${PROJECT_BINARY_DIR}/game_kit/QuelvaronGameKit.cmake" "${PROJECT_BINARY_DIR}/game_kit/QuelvaronTargets.cmake"
            "${PROJECT_BINARY_DIR}/assets/quelvaron.png"
    COMMENT "Demo native product (demo/project/build-release)"
    VERBATIM)
  add_custom_target(quelvaron_demo_native ALL DEPENDS "${tools}/demo_native.stamp")
  add_dependencies(quelvaron_demo_native quelvaron_demo_project quelvaron_demo_disc quelvaron_bundled_bios
    quelvaron_overlay_toolchain quelvaron_bundled_mods quelvaron_chat_words quelvaron_launcher_fonts_product ${libs})
endfunction()
