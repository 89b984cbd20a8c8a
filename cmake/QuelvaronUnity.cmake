# Unity builds of libraries whose units spend most of their compile time in
# the headers they share (the standard library, toml11, the project's wide
# headers): their sources are compiled QUELVARON_UNITY_BATCH at a time, each
# batch one unit that includes its files. The code and its optimisation stay
# the same; only the units are larger.
#
# A source stays a unit of its own (QUELVARON_UNITY_OWN_UNITS) when it cannot
# share a unit with its neighbours: a file-level name, an anonymous-namespace
# type or a macro the same as another file's (the compile error names both
# files), or a file a suite's fake replaces or whose neighbours a suite does
# not link (a batch's object brings all its files into a link that needed
# one of them: the link fails with a multiple definition or an undefined
# reference). That second kind keeps most libraries out of the list: their
# suites link fakes in place of single files (mods, host, devices, setup,
# launcher, render_gl and the netplay front end all failed links batched).
set(QUELVARON_UNITY_BATCH 8 CACHE STRING "Library sources per compiled unit (1: each file on its own)")

set(QUELVARON_UNITY_LIBRARIES
  quelvaron_config
  quelvaron_debug_server
  quelvaron_textures
)

# Sources (from the checkout's root) kept out of the batches. Adding a
# source to a listed library moves the batches after it, and may put two
# clashing files together: the newer one goes here.
set(QUELVARON_UNITY_OWN_UNITS
  config/controller_reader.cpp
  config/game_config.cpp
  config/netplay_reader.cpp
  config/project_root.cpp
  config/recompiler_reader.cpp
  config/runtime_reader.cpp
  config/settings_writer.cpp
  config/sites/draw_distance_reader.cpp
  config/sites/mod_immediate_reader.cpp
  config/video_reader.cpp
  config/widescreen/cull_site_reader.cpp
  config/widescreen/view_cone_reader.cpp
  config/widescreen/widescreen_reader.cpp
  debug/server/debug_bios_diag.cpp
  debug/server/debug_cdrom_cmds.cpp
  debug/server/debug_dispatch_diag.cpp
  debug/server/debug_fetch_histogram.cpp
  debug/server/debug_fn_trace.cpp
  debug/server/debug_io_trace.cpp
  debug/server/debug_irq_dma_cmds.cpp
  debug/server/debug_mdec_cmds.cpp
  debug/server/debug_memory_cmds.cpp
  debug/server/debug_pgxp_cmds.cpp
  debug/server/debug_probe_cmds.cpp
  debug/server/debug_profile_cmds.cpp
  debug/server/debug_route_preload.cpp
  debug/server/debug_sio_cmds.cpp
  debug/server/debug_sreg_trace.cpp
  debug/server/debug_state_cmds.cpp
  debug/server/debug_wtrace_cmds.cpp
  debug/traces/trace_cmds.cpp
  runtime/textures/hash_texture_pack.cpp
  runtime/textures/hd_texture_pack.cpp
  runtime/textures/hd_texture_tracking.cpp
  runtime/textures/session/hd_texture_acquire.cpp
  runtime/textures/session/hd_texture_notes.cpp
)

# _quelvaron_unity(NAME): NAME's sources batched when NAME is one of
# QUELVARON_UNITY_LIBRARIES. The sources are read once the folder's list file
# has run, so those added by target_sources are seen too.
function(_quelvaron_unity name)
  if(NOT QUELVARON_UNITY_BATCH GREATER 1 OR NOT name IN_LIST QUELVARON_UNITY_LIBRARIES)
    return()
  endif()
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                        UNITY_BUILD_BATCH_SIZE ${QUELVARON_UNITY_BATCH})
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _quelvaron_unity_own_units [[${name}]])")
endfunction()

function(_quelvaron_unity_own_units name)
  get_target_property(sources ${name} SOURCES)
  foreach(src IN LISTS sources)
    get_filename_component(abs "${src}" ABSOLUTE)
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${abs}")
    if(rel IN_LIST QUELVARON_UNITY_OWN_UNITS)
      set_property(SOURCE "${src}" PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
