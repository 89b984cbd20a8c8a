// The worker's dump job: one queued image written as an RGBA PNG under a
// temporary name in the destination's folder, then published by a rename
// that never replaces, so a dump file is either whole or absent and an
// existing one is never overwritten.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "platform/plat_file.h"
#include "platform/plat_time.h"
#include "runtime/render_gl/gl_png.h"
#include "runtime/textures/hash_texture_internal.h"

namespace hash_texture {

namespace {

namespace fs = std::filesystem;

// Temporary names are unique within the process; seeding from the clock
// keeps them apart from files an earlier run left behind.
std::atomic<uint64_t> dump_sequence{plat_time_ns()};
// Encoding is serialised across every pack in the process.
std::mutex png_writer_mutex;

struct TempFile {
    std::string path;
    bool created = false;
    ~TempFile() {
        if (created) ::unlink(path.c_str());
    }
};

std::FILE* create_exclusive(TempFile& temp) {
    const int fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    temp.created = true;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) ::close(fd);
    return file;
}

void write_dump(const Dump& dump, PngWriteFn write_png) {
    const fs::path& dest = dump.path;
    TempFile temp;
    temp.path = dest.string() + ".partial-" + std::to_string(dump_sequence.fetch_add(1) + 1);
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (ec) throw std::runtime_error("cannot create texture dump directory: " + ec.message());
    if (fs::exists(fs::status(dest, ec))) return;
    std::FILE* file = create_exclusive(temp);
    if (!file) throw std::runtime_error("cannot create temporary texture dump PNG");
    const Image& image = *dump.image;
    int written = 0;
    {
        std::lock_guard<std::mutex> lock(png_writer_mutex);
        written = write_png(file, image.rgba.data(), int32_t(image.width), int32_t(image.height), 4);
    }
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) throw std::runtime_error("cannot write texture dump PNG");
    std::string err;
    int32_t sys_error = 0;
    const int32_t moved = plat_move_noreplace(temp.path, dest.string(), &err, &sys_error);
    if (moved == PLAT_MOVE_ERROR && sys_error != EEXIST) throw std::runtime_error("cannot publish texture dump PNG");
}

}  // namespace

void run_dump_job(Worker& w, std::unique_lock<std::mutex>& lock) {
    Dump dump = std::move(w.dump_queue.front());
    w.dump_queue.pop_front();
    w.dump_active = true;
    w.cond.notify_all();
    const PngWriteFn write_png = w.write_png ? w.write_png : png_write_channels;
    lock.unlock();
    std::string error;
    try {
        write_dump(dump, write_png);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "texture dump allocation failed";
    }
    lock.lock();
    if (!error.empty()) w.worker_error = error;
    w.dump_active = false;
    w.pending_dump_bytes -= std::min(w.pending_dump_bytes, dump.image->bytes());
    w.cond.notify_all();
}

}  // namespace hash_texture
