# Unity builds of libraries whose units spend most of their compile time in
# the headers they share (the standard library, toml11, ImGui, SDL, the
# project's wide headers): their sources are compiled QUELVARON_UNITY_BATCH at
# a time, each batch one unit that includes its files. The code and its
# optimisation stay the same; only the units are larger.
#
# A source stays a unit of its own (QUELVARON_UNITY_OWN_UNITS) when it cannot
# share a unit with its neighbours:
# - a file-level name, an anonymous-namespace name or a macro the same as
#   another file's (the compile error names both files), or a file-local
#   function with the name and number of parameters of a neighbour's: a
#   call could take the neighbour's in place of its own without an error;
# - a file a suite's fake or a suite's own compile of it replaces: a batch's
#   object brings all its files into a link that needed one of them, and a
#   neighbour of the needed file then clashes with the fake (multiple
#   definition);
# - a file that defines a function a suite wraps (--wrap): a call from a
#   file of the same unit is not an outside reference, so the wrapper would
#   not see it;
# - a file whose pull into a suite's or a benchmark's link drags in code
#   that program does not link (undefined references) or a file a fake
#   replaces (the chains from mod_state.cpp and mod_resolve.cpp into the
#   plugin registry, the main-RAM writers into the machine, the audio ring
#   the audio benchmark links alone).
# Libraries whose suites link most of their files one by one next to fakes
# of their neighbours (devices, machine, gpu, state, replay, setup, host)
# stay out of the list: batched, their test links failed in dozens of
# suites.
set(QUELVARON_UNITY_BATCH 8 CACHE STRING "Library sources per compiled unit (1: each file on its own)")

set(QUELVARON_UNITY_LIBRARIES
  quelvaron_config
  quelvaron_debug_server
  quelvaron_frame_pipeline
  quelvaron_host_session
  quelvaron_launcher
  quelvaron_mods
  quelvaron_mods_runtime
  quelvaron_net
  quelvaron_netplay_frontend
  quelvaron_netplay_lobby
  quelvaron_platform
  quelvaron_render_gl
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
  host/audio/host_audio.cpp
  host/audio/rate_adaptive_ring.cpp
  host/diagnostics/debug_status.cpp
  host/diagnostics/post_load_probe.cpp
  host/frame/frame_defaults.cpp
  host/frame/frame_telemetry.cpp
  host/frame/host_time.cpp
  host/frame/load_acceleration.cpp
  host/frame/on_screen_display.cpp
  host/frame/present_step.cpp
  host/frame/software_present.cpp
  host/frame/vblank_routine.cpp
  host/handoff/launcher_handoff.cpp
  host/handoff/launcher_records.cpp
  host/handoff/setup_checks.cpp
  host/ingame/menu_host.cpp
  host/ingame/relaunch.cpp
  host/menu/disc_menu.cpp
  host/replay/replay_host.cpp
  host/savestate/rewind_panel.cpp
  host/savestate/savestate_defaults.cpp
  host/savestate/savestate_menu.cpp
  host/savestate/savestate_panel.cpp
  host/savestate/state_disc_mount.cpp
  host/session/game_session.cpp
  host/session/mod_presentation.cpp
  host/session/netplay_barrier.cpp
  host/session/netplay_exit.cpp
  host/session/session_end.cpp
  host/session/session_end_defaults.cpp
  host/session/video_setup.cpp
  host/startup_worker.cpp
  host/video/dynamic_resolution.cpp
  host/video/host_look.cpp
  host/video/internal_resolution.cpp
  host/video/window_services.cpp
  launcher/model/launcher_bios.cpp
  launcher/model/launcher_cards.cpp
  launcher/model/launcher_cartridge.cpp
  launcher/model/launcher_gates.cpp
  launcher/model/launcher_media.cpp
  launcher/model/launcher_options.cpp
  launcher/model/launcher_players.cpp
  launcher/model/launcher_prep.cpp
  launcher/model/launcher_settings_file.cpp
  launcher/model/launcher_sidecars.cpp
  launcher/model/launcher_view.cpp
  launcher/netplay/emoji.cpp
  launcher/netplay/lobby_dialogs.cpp
  launcher/netplay/lobby_room.cpp
  launcher/netplay/netplay_dialogs.cpp
  launcher/netplay/netplay_pages.cpp
  launcher/pages/builtin_picker.cpp
  launcher/pages/controller/assist_tools.cpp
  launcher/pages/controller/binding_card.cpp
  launcher/pages/controller/controller_config.cpp
  launcher/pages/controller/controller_page.cpp
  launcher/pages/controller/hotkeys.cpp
  launcher/pages/game_page.cpp
  launcher/pages/mods/mod_features.cpp
  launcher/pages/mods/mod_packages.cpp
  launcher/pages/rom_patch_card.cpp
  launcher/pages/saves_page.cpp
  launcher/pages/settings/psx_cards.cpp
  launcher/pages/start_from_page.cpp
  launcher/platform/boot_timing.cpp
  launcher/platform/file_picker.cpp
  launcher/platform/game_icon.cpp
  launcher/platform/launcher_platform.cpp
  launcher/shell/launcher_dialogs.cpp
  launcher/shell/launcher_entry.cpp
  launcher/shell/launcher_frame.cpp
  launcher/shell/launcher_job_window.cpp
  mods/mod_media/mod_prepare.cpp
  mods/mod_packages/mod_manifest_overlays.cpp
  mods/mod_packages/plan/mod_contributions.cpp
  mods/mod_packages/plan/mod_resolve.cpp
  mods/mod_plugins/mod_plugin_audit.cpp
  mods/mod_plugins/mod_plugin_registry.cpp
  mods/mod_runtime_defaults.cpp
  mods/runtime/mod_activation.cpp
  mods/runtime/mod_activation_defaults.cpp
  mods/runtime/mod_controller_source.cpp
  mods/runtime/mod_counters.cpp
  mods/runtime/mod_derived_disc.cpp
  mods/runtime/mod_disc_view.cpp
  mods/runtime/mod_entry_active.cpp
  mods/runtime/mod_game_options.cpp
  mods/runtime/mod_guest_services.cpp
  mods/runtime/mod_hook_context.cpp
  mods/runtime/mod_hooks.cpp
  mods/runtime/mod_host_enh.cpp
  mods/runtime/mod_host_output.cpp
  mods/runtime/mod_immediate.cpp
  mods/runtime/mod_install.cpp
  mods/runtime/mod_live_options.cpp
  mods/runtime/mod_machine_services.cpp
  mods/runtime/mod_main_write.cpp
  mods/runtime/mod_netplay_commit.cpp
  mods/runtime/mod_netplay_hooks.cpp
  mods/runtime/mod_netplay_profile.cpp
  mods/runtime/mod_overrides.cpp
  mods/runtime/mod_provider.cpp
  mods/runtime/mod_session.cpp
  mods/runtime/mod_snapshot.cpp
  mods/runtime/mod_state.cpp
  mods/runtime/mod_texture_banks.cpp
  mods/runtime/mod_vblank.cpp
  mods/runtime/resident/resident_events.cpp
  mods/runtime/resident/resident_prepare.cpp
  mods/runtime/resident/resident_query.cpp
  net/connect/dnet_host_ice.cpp
  net/connect/dnet_host_relay.cpp
  net/connect/ice_backend_nice.cpp
  net/dnet_ice.cpp
  net/dnet_input.cpp
  net/dnet_os.cpp
  net/dnet_rb_ctrl.cpp
  net/dnet_session_ice.cpp
  net/dnet_state_xfer.cpp
  net/lobby/dnet_account.cpp
  net/lobby/dnet_http.cpp
  net/lobby/dnet_lan_beacon.cpp
  net/lobby/dnet_rtt_probe.cpp
  net/lobby/dnet_stream.cpp
  net/rollback/dnet_sched.cpp
  net/rollback/dnet_sched_miss.cpp
  netplay/frontend/np_launch.cpp
  netplay/frontend/np_launch_end.cpp
  netplay/frontend/np_query.cpp
  netplay/lan/lan_proto.cpp
  netplay/lobby/lobby_caps.cpp
  netplay/lobby/lobby_client.cpp
  netplay/lobby/lobby_ice_rtt.cpp
  netplay/lobby/lobby_list_rtt.cpp
  netplay/lobby/lobby_room.cpp
  platform/plat_crypto.cpp
  platform/plat_file.cpp
  platform/plat_process.cpp
  runtime/frame/frame_trace.cpp
  runtime/frame/latency_ring.cpp
  runtime/frame/present_image_ring.cpp
  runtime/frame/present_thread.cpp
  runtime/frame/render_ring.cpp
  runtime/frame/vr_bridge.cpp
  runtime/frame/vr_pose.cpp
  runtime/render_gl/framegen/gl_fg.cpp
  runtime/render_gl/framegen/gl_fg_reproject.cpp
  runtime/render_gl/gl_banks.cpp
  runtime/render_gl/gl_coherence.cpp
  runtime/render_gl/gl_context.cpp
  runtime/render_gl/gl_dynres.cpp
  runtime/render_gl/gl_flat.cpp
  runtime/render_gl/gl_hd_cache.cpp
  runtime/render_gl/gl_interp.cpp
  runtime/render_gl/gl_ledger.cpp
  runtime/render_gl/gl_pgxp.cpp
  runtime/render_gl/gl_postfx.cpp
  runtime/render_gl/gl_present.cpp
  runtime/render_gl/gl_present_options.cpp
  runtime/render_gl/gl_readback.cpp
  runtime/render_gl/gl_render_thread.cpp
  runtime/render_gl/gl_renderer_defaults.cpp
  runtime/render_gl/gl_state.cpp
  runtime/render_gl/gl_stats.cpp
  runtime/render_gl/gl_textured.cpp
  runtime/render_gl/gl_vram_ops.cpp
  runtime/render_gl/gl_wide.cpp
  runtime/render_gl/passes/gl_pass.cpp
  runtime/render_gl/passes/gl_pass_gen.cpp
  runtime/render_gl/passes/gl_stereo.cpp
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
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _quelvaron_unity_batches [[${name}]])")
endfunction()

# The batches are the ones CMake's own unity build (UNITY_BUILD, batch mode)
# makes: per language, in the order of the target's sources, leaving out the
# files with compile options, definitions, flags or include folders of their
# own and those QUELVARON_UNITY_OWN_UNITS names. The unit names its files
# relative to the checkout (found through the include root), where CMake's
# names them by absolute path: its text, and so its compiler cache key, is
# then the same in a clone at another path, which the cache's depend mode
# (CMakeLists.txt), keyed on the unit's text, needs to serve it there.
function(_quelvaron_unity_batches name)
  get_target_property(dir ${name} SOURCE_DIR)
  get_target_property(sources ${name} SOURCES)
  set(units "")
  foreach(lang IN ITEMS c cpp)
    if(lang STREQUAL "c")
      set(pattern "\\.c$")
    else()
      set(pattern "\\.(cpp|cc|cxx)$")
    endif()
    set(batch "")
    set(index 0)
    foreach(src IN LISTS sources)
      get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${dir}")
      if(src MATCHES "^\\$<" OR NOT abs MATCHES "${pattern}")
        continue()
      endif()
      file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${abs}")
      set(own OFF)
      foreach(prop COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
        get_source_file_property(value "${abs}" ${prop})
        if(value)
          set(own ON)
        endif()
      endforeach()
      get_source_file_property(header_only "${abs}" HEADER_FILE_ONLY)
      if(own OR header_only OR rel IN_LIST QUELVARON_UNITY_OWN_UNITS)
        continue()
      endif()
      list(APPEND batch "${rel}")
      list(REMOVE_ITEM sources "${src}")
      list(LENGTH batch n)
      if(n EQUAL QUELVARON_UNITY_BATCH)
        _quelvaron_unity_unit(${name} ${lang} ${index} batch units)
        math(EXPR index "${index} + 1")
      endif()
    endforeach()
    _quelvaron_unity_unit(${name} ${lang} ${index} batch units)
  endforeach()
  set_property(TARGET ${name} PROPERTY SOURCES ${sources} ${units})
endfunction()

# _quelvaron_include_unit(PATH WRITER FILE...): writes the unit PATH that
# includes each FILE (a path the include root finds), when its text changed.
function(_quelvaron_include_unit path writer)
  set(text "// Written by the build (${writer}).\n")
  foreach(file IN LISTS ARGN)
    string(APPEND text "#include \"${file}\"\n")
  endforeach()
  file(GENERATE OUTPUT "${path}" CONTENT "${text}")
endfunction()

# The unit of the files in batch_var, added to units_var; batch_var emptied.
macro(_quelvaron_unity_unit name lang index batch_var units_var)
  if(${batch_var})
    set(_qv_unit "${CMAKE_CURRENT_BINARY_DIR}/${name}_unity_${index}.${lang}")
    _quelvaron_include_unit("${_qv_unit}" _quelvaron_unity_batches ${${batch_var}})
    list(APPEND ${units_var} "${_qv_unit}")
  endif()
  set(${batch_var} "")
endmacro()
