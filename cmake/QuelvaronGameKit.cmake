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

function(quelvaron_write_game_kit)
  set(kit "${PROJECT_BINARY_DIR}/game_kit")
  set(product_libs quelvaron_program_runtime quelvaron_host_neighbours)
  _quelvaron_link_closure(closure ${product_libs} quelvaron_harness quelvaron_bios_builtin)
  export(TARGETS ${closure} FILE "${kit}/QuelvaronTargets.cmake")
  set(QUELVARON_KIT_PRODUCT_LIBS "${product_libs}")
  # A sanitizer build's libraries need its link options in the product too.
  get_property(QUELVARON_KIT_LINK_OPTIONS DIRECTORY "${PROJECT_SOURCE_DIR}" PROPERTY LINK_OPTIONS)
  configure_file("${PROJECT_SOURCE_DIR}/cmake/game_project/QuelvaronGameKit.cmake.in"
    "${kit}/QuelvaronGameKit.cmake" @ONLY)
  configure_file("${PROJECT_SOURCE_DIR}/cmake/game_project/CMakeLists.txt.in"
    "${kit}/project/CMakeLists.txt" @ONLY)
endfunction()
