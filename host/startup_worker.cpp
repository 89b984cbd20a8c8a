#include "host/startup_worker.h"

#include <cstdlib>
#include <exception>
#include <thread>

#include "host/command_line.h"
#include "host/host_paths.h"
#include "host/process_state/process_state.h"
#include "runtime/execution/overlay/overlay_autocompile.h"
#include "runtime/execution/overlay/overlay_capture.h"
#include "runtime/execution/overlay/overlay_startup.h"

namespace {

// The worker's inputs: collected once, read in place by the worker and left
// untouched by the main thread until the join.
OverlayStartupInputs s_inputs;
std::thread s_worker;
std::exception_ptr s_error;

void worker_body() {
    try {
        overlay_startup_run(s_inputs);
    } catch (...) {
        s_error = std::current_exception();
    }
}

void collect_inputs(const HostStartupOptions& o) {
    const HostStartupConfig& c = o.config;
    const HostOverlayWorkerInputs& w = c.overlay;
    s_inputs = OverlayStartupInputs{};
    s_inputs.exe_dir = (c.exe_dir.empty() ? exe_dir_from_argv(host_program_path()) : c.exe_dir).string();
    s_inputs.cache_dir = host_user_dir_for(s_inputs.exe_dir, HostUserKind::Cache).string();
    s_inputs.data_dir = host_user_dir_for(s_inputs.exe_dir, HostUserKind::Data).string();
    s_inputs.project_root = c.project_root.string();
    s_inputs.game_id = c.game_id;
    s_inputs.history = w.capture_history;
    s_inputs.persist_dir = w.capture_persist_dir;
    s_inputs.config_hash = w.config_hash;
    s_inputs.native_block = w.native_block;
    s_inputs.backend_request = w.backend;
    s_inputs.game_toml = c.game_config.string();
    s_inputs.has_gcc_cmd = w.has_compile_cmd;
    s_inputs.gcc_cmd = w.compile_cmd;
    s_inputs.has_tcc_cmd = w.has_tcc_cmd;
    s_inputs.tcc_cmd = w.tcc_cmd;
}

// What the worker set up runs threads of its own (the capture writers, the
// compiler's watch threads); they are stopped before the process ends, on
// every way out, so none is still running when the statics go.
void stop_overlay_runtime(void) {
    if (s_worker.joinable()) s_worker.join();
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
}

}  // namespace

void host_startup_worker_start(const HostStartupOptions* options) {
    s_error = nullptr;
    if (!options->overlay_cache || s_worker.joinable()) return;
    collect_inputs(*options);
    static const bool stop_registered = std::atexit(stop_overlay_runtime) == 0;
    (void)stop_registered;
    s_worker = std::thread(worker_body);
}

bool host_startup_worker_joinable(void) {
    return s_worker.joinable();
}

bool host_startup_worker_join(std::string* error) {
    if (s_worker.joinable()) s_worker.join();
    if (!s_error) return false;
    const std::exception_ptr failure = s_error;
    s_error = nullptr;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        *error = e.what();
    } catch (...) {
        *error = "unknown error";
    }
    return true;
}

void host_startup_worker_join_quietly(void) {
    if (s_worker.joinable()) s_worker.join();
}
