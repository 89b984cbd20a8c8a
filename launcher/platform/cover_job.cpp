/*
 * Downloads a cover picture for a disc serial and puts it in place only after checking it, either
 * on the calling thread or as one background job. launcher_cover_job_start copies the request into
 * g_job and starts job_main, which runs fetch_serials and writes the outcome back for
 * launcher_cover_job_poll to read. fetch_serials tries the serials in order: build the address,
 * fetch into a ".part" file, check its header, rename it onto the destination. The fetch step is a
 * callback, by default launcher_cover_fetch_curl, which runs curl as a child process. The curl
 * settings have no lock, so change them only while no download runs.
 */
#include "launcher/platform/cover_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/plat_process.h"
#include "platform/plat_file.h"

namespace {

constexpr int32_t kMaxSerials = 4;
// A normalised serial such as "ABCD-12345" takes 10 characters and a terminator, so it fits with
// room to spare.
constexpr size_t kSerialSlot = 16;
constexpr size_t kMaxDestination = 1024;
constexpr size_t kMaxUrl = 159;
// Must stay above kMaxDestination plus the 5 characters of ".part", or the longest accepted
// destination would be refused at the fetch.
constexpr size_t kMaxOutPath = 1040;
constexpr int64_t kMinPictureBytes = 1024;
constexpr int64_t kMaxPictureBytes = 8388608;
constexpr int32_t kMinSide = 64;
constexpr int32_t kMaxSide = 4096;
// Bounds the header walk in jpeg_size, so a file made of fill bytes or tiny segments cannot keep
// it busy for long.
constexpr int32_t kMaxJpegSteps = 4096;

struct CurlConfig {
    std::string tool = "/usr/bin/curl";
    std::string url_prefix = "https://raw.githubusercontent.com/xlenore/psx-covers/main/covers/default/";
    // Longer than the 20 seconds curl gets through --max-time, so curl normally gives up by itself
    // and the kill is the fallback.
    int32_t deadline_ms = 30000;
    int32_t kill_wait_ms = 5000;
};

// Declared before the worker record below, so it outlives a worker that
// is joined at exit.
CurlConfig s_curl_config;

CurlConfig& curl_config() {
    return s_curl_config;
}

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool url_char_ok(char c) {
    return is_letter(c) || is_digit(c) || c == '-' || c == '.' || c == '/' || c == '_';
}

// Accepts https only, with something after the scheme and at most 159 characters. Since ':', '?',
// '%' and '@' are not in the character set, an address with a port, a query or escapes is refused
// too.
bool url_ok(const char* url) {
    static const char kScheme[] = "https://";
    const size_t n = std::strlen(url);
    if (n <= sizeof kScheme - 1 || n > kMaxUrl || std::strncmp(url, kScheme, sizeof kScheme - 1) != 0) return false;
    for (size_t i = sizeof kScheme - 1; i < n; ++i)
        if (!url_char_ok(url[i])) return false;
    return true;
}

bool is_folder(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0;
}

// ---- Running curl ----

enum RunOutcome { kRunOk, kRunFailed, kRunNotStarted };

RunOutcome run_curl(const std::string& tool, const char* url, const char* out_path, int code_fd) {
    // The arguments go over as a list. The picture is written to out_path by -o, while the status
    // from -w goes to standard output and so into code_fd. The two --proto options hold redirects
    // followed by -L to https as well.
    const std::vector<std::string> argv = {tool,    "-s",       "-S",     "-L", "--max-time",    "20",
                                           "--proto", "=https", "--proto-redir", "=https", "-o", out_path,
                                           "-w",      "%{http_code}", url};
    plat_spawn_options opt;
    opt.stdin_null = true;
    opt.stderr_null = true;
    opt.stdout_fd = code_fd;
    opt.die_with_parent = true;   // the job thread waits for curl, so it outlives it
    opt.new_process_group = true;  // a kill at the deadline reaches curl's own children
    plat_process proc;
    std::string err;
    if (!plat_spawn(argv, nullptr, "", opt, &proc, &err)) return kRunNotStarted;
    const CurlConfig& cfg = curl_config();
    int32_t code = -1;
    bool ended = plat_process_wait_for(&proc, cfg.deadline_ms, &code, &err);
    // ended keeps the answer of the first wait, so a child that had to be killed counts as failed
    // whatever code the second wait reports.
    if (!ended) {
        plat_process_kill(&proc);
        plat_process_wait_for(&proc, cfg.kill_wait_ms, &code, &err);
    }
    plat_process_close(&proc);  // reaps a child that outlived even the second wait
    // An exit code of 0 only says that the transfer worked. A 404 page also ends with 0 here,
    // which is why the caller looks at the status as well.
    return ended && code == 0 ? kRunOk : kRunFailed;
}

// The HTTP status curl wrote, 0 for no number, -1 for a missing, short or
// over-long answer.
int32_t read_status(const std::string& code_path) {
    char buf[8] = {};
    ssize_t n = -1;
    const int fd = plat_open_regular(code_path, O_RDONLY, 0);
    if (fd >= 0) {
        n = read(fd, buf, sizeof buf);
        close(fd);
    }
    // Three digits may be followed by something that is not a digit: "200" and "200\n" both give
    // 200, while "2000" gives -1.
    if (n < 3 || (n > 3 && is_digit(buf[3]))) return -1;
    if (!is_digit(buf[0]) || !is_digit(buf[1]) || !is_digit(buf[2])) return 0;
    return (buf[0] - '0') * 100 + (buf[1] - '0') * 10 + (buf[2] - '0');
}

// ---- Picture check ----

struct Reader {
    FILE* f;
    int64_t size;
    bool at(int64_t offset, uint8_t* out, size_t n) const {
        // Reads past the recorded size fail before the file is touched. A size of 0, used when the
        // file could not be measured, thus refuses each read of a byte or more.
        if (offset < 0 || offset + static_cast<int64_t>(n) > size) return false;
        return std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
    }
};

uint32_t be16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

uint32_t be32(const uint8_t* p) {
    return be16(p) << 16 | be16(p + 2);
}

bool png_size(const Reader& r, int64_t* w, int64_t* h) {
    static const uint8_t kHead[16] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    uint8_t b[24];
    // The header chunk has to come first in a PNG, which puts the width at byte 16 and the height
    // at byte 20. Nothing behind these 24 bytes is examined.
    if (!r.at(0, b, sizeof b) || std::memcmp(b, kHead, sizeof kHead) != 0) return false;
    *w = be32(b + 16);
    *h = be32(b + 20);
    return true;
}

// Baseline, extended and progressive frames, the three kinds accepted here.
bool sof_marker(uint8_t m) {
    return m == 0xC0 || m == 0xC1 || m == 0xC2;
}

// The other frame types end the check. C4, C8 and CC lie in the same range but do not start a
// frame, so jpeg_size steps over them by their length.
bool refused_marker(uint8_t m) {
    return m >= 0xC3 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Walks the segment headers to the first frame header.
bool jpeg_size(const Reader& r, int64_t* w, int64_t* h) {
    uint8_t b[2];
    if (!r.at(0, b, 2) || b[0] != 0xFF || b[1] != 0xD8) return false;
    int64_t pos = 2;
    for (int32_t step = 0; step < kMaxJpegSteps; ++step) {
        if (!r.at(pos, b, 2) || b[0] != 0xFF) return false;
        const uint8_t m = b[1];
        // Extra FF bytes may pad the space before a marker, so only one byte is skipped and the
        // next one is looked at again.
        if (m == 0xFF) {
            pos += 1;
            continue;
        }
        // Image data, a second start or the end of the picture before a frame header means there
        // is no size to find.
        if (m == 0x00 || m == 0xD8 || m == 0xD9 || m == 0xDA) return false;
        // These markers stand alone without a length field; reading one would take the following
        // marker for a length.
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (refused_marker(m)) return false;
        uint8_t len_bytes[2];
        if (!r.at(pos + 2, len_bytes, 2)) return false;
        const int64_t len = be16(len_bytes);
        // The length includes its own two bytes, so less than 2 is malformed. A segment must also
        // end within the file.
        if (len < 2 || pos + 2 + len > r.size) return false;
        if (sof_marker(m)) {
            uint8_t f[6];
            if (!r.at(pos + 4, f, sizeof f)) return false;
            const int64_t components = f[5];
            // A frame header has 8 fixed bytes and 3 for each component, so a colour picture with
            // 3 components must state a length of 17.
            if (components < 1 || components > 4 || len != 8 + 3 * components) return false;
            *h = be16(f + 1);
            *w = be16(f + 3);
            return true;
        }
        // The 2 is for the marker itself: a segment at position 2 with length 16 leads to position
        // 20.
        pos += 2 + len;
    }
    return false;
}

// ---- Fetching over the serials ----

struct SerialList {
    char text[kMaxSerials][kSerialSlot];
    int32_t count;
};

// The limit matches the destination buffer in CoverJob, so the copy made at job start never cuts a
// path short.
bool destination_ok(const char* destination) {
    return destination && *destination && std::strlen(destination) <= kMaxDestination;
}

// Moves the checked download onto the destination; an existing file or
// empty folder in the way is removed once and the move tried again.
bool place_picture(const std::string& part, const char* destination) {
    if (std::rename(part.c_str(), destination) == 0) return true;
    std::remove(destination);
    return std::rename(part.c_str(), destination) == 0;
}

// Compares the normalised forms, so "abcd_123.45" counts as a repeat of "ABCD-12345". Earlier
// texts that are no serial are passed over.
bool given_earlier(const char* const* texts, int32_t index, const char* serial) {
    for (int32_t k = 0; k < index; ++k) {
        char earlier[kSerialSlot];
        if (launcher_cover_serial(texts[k], earlier) && std::strcmp(earlier, serial) == 0) return true;
    }
    return false;
}

int32_t fetch_serials(const char* const* texts, int32_t count, const char* destination, LauncherCoverFetchFn fetch,
                      void* user, char* out_serial, size_t out_size) {
    // Lies in the destination's own folder, so the finished file can be moved by a rename and a
    // half-written one never carries the final name.
    const std::string part = std::string(destination) + ".part";
    // These flags choose the answer when no serial succeeds: a file that was no picture outranks a
    // failed fetch, and that outranks "not at the source". One 404 and one timeout therefore
    // report the network.
    bool tried = false, not_picture = false, failed = false;
    for (int32_t i = 0; i < count; ++i) {
        char serial[kSerialSlot];
        if (!launcher_cover_serial(texts[i], serial) || given_earlier(texts, i, serial)) continue;
        tried = true;
        char url[256];
        // An address too long for the buffer comes back as an empty string, which
        // launcher_cover_fetch_curl refuses as a failed fetch.
        launcher_cover_url(serial, url, sizeof url);
        // A file left by an earlier run must not pass for the result of this fetch.
        std::remove(part.c_str());
        const int32_t r = fetch(user, url, part.c_str());
        // Without the tool the remaining serials would fare no better, so the loop ends. What an
        // earlier serial already showed still takes precedence.
        if (r == LAUNCHER_COVER_FETCH_NO_TOOL) {
            std::remove(part.c_str());
            return not_picture ? LAUNCHER_COVER_NOT_A_PICTURE : failed ? LAUNCHER_COVER_NO_NETWORK : LAUNCHER_COVER_NO_TOOL;
        }
        if (r != LAUNCHER_COVER_FETCH_OK) {
            std::remove(part.c_str());
            failed = failed || r != LAUNCHER_COVER_FETCH_NOT_FOUND;
            continue;
        }
        if (!launcher_cover_check_file(part.c_str(), nullptr, nullptr)) {
            std::remove(part.c_str());
            not_picture = true;
            continue;
        }
        // Another serial would meet the same destination, so a failed move ends the search instead
        // of trying the next one.
        if (!place_picture(part, destination)) {
            std::remove(part.c_str());
            return LAUNCHER_COVER_NOT_SAVED;
        }
        if (out_serial) std::snprintf(out_serial, out_size, "%s", serial);
        return LAUNCHER_COVER_SAVED;
    }
    if (!tried) return LAUNCHER_COVER_NO_SERIAL;
    return not_picture ? LAUNCHER_COVER_NOT_A_PICTURE : failed ? LAUNCHER_COVER_NO_NETWORK : LAUNCHER_COVER_NOT_AT_SOURCE;
}

// ---- The job record ----

struct CoverJob {
    SerialList serials;
    char destination[kMaxDestination + 1];
    LauncherCoverFetchFn fetch;
    void* user;
    char result_serial[kSerialSlot];
    // Meaningful only in state 2; until then it may still hold the code of the job before.
    int32_t code;
    int32_t state;  // 0 idle, 1 running, 2 finished
    // Kept apart from state so that the end of a job can be reported once while its code stays
    // readable.
    int32_t finished;
};

// Guards all of g_job. Where both locks are needed, g_worker_lock is taken first; the worker takes
// only this one, so joining it under g_worker_lock cannot deadlock.
std::mutex g_job_lock;
CoverJob g_job;
std::mutex g_worker_lock;  // guards g_worker between the start and a wait

// A process that ends with a download still running waits for it rather
// than end inside a joinable thread's destructor; the worker only touches
// what is declared above, which outlives this.
struct Worker {
    std::thread thread;
    ~Worker() {
        if (thread.joinable()) thread.join();
    }
};
Worker g_worker;

void job_main() {
    const char* texts[kMaxSerials];
    char destination[kMaxDestination + 1];
    LauncherCoverFetchFn fetch;
    void* user;
    int32_t count;
    {
        // The lock is held just for the copy. Fetching can take many seconds, and a poll from
        // another thread would otherwise block that long.
        std::lock_guard<std::mutex> hold(g_job_lock);
        count = g_job.serials.count;
        for (int32_t i = 0; i < count; ++i) texts[i] = g_job.serials.text[i];
        std::memcpy(destination, g_job.destination, sizeof destination);
        fetch = g_job.fetch;
        user = g_job.user;
    }
    char serial[kSerialSlot] = "";
    // The serial texts stay in the record: no other start can run until
    // this job is marked finished.
    const int32_t code = destination_ok(destination)
                             ? fetch_serials(texts, count, destination, fetch, user, serial, sizeof serial)
                             : LAUNCHER_COVER_NOT_SAVED;
    // Serial, code and state change under one hold, so a poll that sees state 2 also sees the
    // matching result.
    std::lock_guard<std::mutex> hold(g_job_lock);
    std::memcpy(g_job.result_serial, serial, kSerialSlot);
    g_job.code = code;
    g_job.state = 2;
    g_job.finished = 1;
}

}  // namespace

// Joins the arguments into one line in the Windows quoting style, each in quotes, with a null
// argument as "". If the line and its terminator do not fit, out becomes empty and the result is
// 0, never a shortened command.
int32_t launcher_cover_quote_command_line(const char* const* args, int32_t count, char* out, size_t size) {
    if (!out || size == 0) return 0;
    std::string line;
    for (int32_t i = 0; i < count; ++i) {
        if (i) line += ' ';
        line += '"';
        size_t backslashes = 0;
        for (const char* p = args[i] ? args[i] : ""; *p; ++p) {
            if (*p == '\\') {
                ++backslashes;
                continue;
            }
            // Before a quote the backslashes are doubled and one more escapes the quote: one
            // backslash and a quote become three backslashes and a quote. Before other characters
            // they stay as they are.
            if (*p == '"') line.append(backslashes * 2 + 1, '\\');
            else line.append(backslashes, '\\');
            backslashes = 0;
            line += *p;
        }
        // Backslashes at the end stand before the closing quote, so they are doubled too; an
        // argument ending in one gets two, and the quote still closes it.
        line.append(backslashes * 2, '\\');
        line += '"';
    }
    if (line.size() + 1 > size) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, line.c_str(), line.size() + 1);
    return 1;
}

extern "C" {

// Turns the spellings of a serial into one form: "abcd_123.45", "ABCD12345" and "abcd-12345" all
// give "ABCD-12345". out needs 11 bytes and is written only on success. A short text is refused at
// its terminator, which is neither a letter nor a digit.
int32_t launcher_cover_serial(const char* text, char* out) {
    if (!text || !out) return 0;
    const char* p = text;
    char letters[4];
    for (int i = 0; i < 4; ++i, ++p) {
        if (!is_letter(*p)) return 0;
        letters[i] = *p >= 'a' ? static_cast<char>(*p - 'a' + 'A') : *p;
    }
    if (*p == '-' || *p == '_') ++p;
    char digits[5];
    for (int i = 0; i < 5; ++i, ++p) {
        // A dot is allowed in one place only, between the third and fourth digit.
        if (i == 3 && *p == '.') ++p;
        if (!is_digit(*p)) return 0;
        digits[i] = *p;
    }
    // Anything after the fifth digit makes the text invalid, so a longer number is not cut down to
    // a serial.
    if (*p) return 0;
    std::memcpy(out, letters, 4);
    out[4] = '-';
    std::memcpy(out + 5, digits, 5);
    out[10] = '\0';
    return 1;
}

int32_t launcher_cover_url(const char* text, char* buf, size_t size) {
    if (buf && size) buf[0] = '\0';
    char serial[kSerialSlot];
    if (!buf || !launcher_cover_serial(text, serial)) return 0;
    const int n = std::snprintf(buf, size, "%s%s.jpg", curl_config().url_prefix.c_str(), serial);
    // snprintf returns the length it wanted; reaching size means the address was cut, and a cut
    // address is dropped.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = '\0';
        return 0;
    }
    return 1;
}

int32_t launcher_cover_tool_available(void) {
    const std::string& tool = curl_config().tool;
    return exists(tool.c_str()) && !is_folder(tool.c_str()) ? 1 : 0;
}

int32_t launcher_cover_fetch_curl(void*, const char* url, const char* out_path) {
    const std::string tool = curl_config().tool;
    if (!launcher_cover_tool_available()) return LAUNCHER_COVER_FETCH_NO_TOOL;
    if (!url || !url_ok(url) || !out_path || !*out_path || std::strlen(out_path) >= kMaxOutPath)
        return LAUNCHER_COVER_FETCH_FAILED;
    std::remove(out_path);
    const std::string code_path = std::string(out_path) + ".code";
    // The status goes to a small file beside the download, which is read once curl has ended and
    // then removed on both paths below.
    const int code_fd = plat_open_regular(code_path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (code_fd < 0) return LAUNCHER_COVER_FETCH_FAILED;
    const RunOutcome run = run_curl(tool, url, out_path, code_fd);
    close(code_fd);
    if (run == kRunNotStarted) {
        std::remove(code_path.c_str());
        std::remove(out_path);
        // A failed start is reported as a missing tool only if the program has vanished since the
        // check above.
        return exists(tool.c_str()) ? LAUNCHER_COVER_FETCH_FAILED : LAUNCHER_COVER_FETCH_NO_TOOL;
    }
    const int32_t status = read_status(code_path);
    std::remove(code_path.c_str());
    // Both are needed: the status can already be 200 when the transfer breaks off halfway.
    if (status == 200 && run == kRunOk) return LAUNCHER_COVER_FETCH_OK;
    std::remove(out_path);
    // Only a clean 404 says that the source lacks this cover. All other outcomes count as
    // failures, and the partial file is already gone.
    return status == 404 && run == kRunOk ? LAUNCHER_COVER_FETCH_NOT_FOUND : LAUNCHER_COVER_FETCH_FAILED;
}

// Judges a picture by file size and header dimensions without decoding the pixels. The outputs are
// zeroed first, so a refused file leaves 0 by 0.
int32_t launcher_cover_check_file(const char* path, int32_t* width, int32_t* height) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (!path) return 0;
    FILE* f = plat_fopen_regular(path);
    if (!f) return 0;
    struct stat st {};
    const bool sized = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    const Reader r{f, sized ? static_cast<int64_t>(st.st_size) : 0};
    int64_t w = 0, h = 0;
    const bool found =
        sized && r.size >= kMinPictureBytes && r.size <= kMaxPictureBytes && (png_size(r, &w, &h) || jpeg_size(r, &w, &h));
    std::fclose(f);
    if (!found || w < kMinSide || w > kMaxSide || h < kMinSide || h > kMaxSide) return 0;
    if (width) *width = static_cast<int32_t>(w);
    if (height) *height = static_cast<int32_t>(h);
    return 1;
}

int32_t launcher_cover_fetch_sync(const char* const* serials, int32_t count, const char* destination,
                                  LauncherCoverFetchFn fetch, void* user, char* out_serial) {
    if (out_serial) out_serial[0] = '\0';
    if (!destination_ok(destination)) return LAUNCHER_COVER_NOT_SAVED;
    if (!serials || count <= 0) return LAUNCHER_COVER_NO_SERIAL;
    // 11 is the length of a normalised serial with its terminator, so out_serial must have at
    // least that much room.
    return fetch_serials(serials, count, destination, fetch ? fetch : launcher_cover_fetch_curl, user, out_serial, 11);
}

// Returns 1 once the worker runs, 0 for a bad destination, a job still running or a thread that
// could not start. fetch and user are used on the worker thread, so both must stay valid until the
// job is finished.
int32_t launcher_cover_job_start(const char* const* serials, int32_t count, const char* destination,
                                 LauncherCoverFetchFn fetch, void* user) {
    if (!destination_ok(destination)) return 0;
    std::lock_guard<std::mutex> worker(g_worker_lock);
    {
        std::lock_guard<std::mutex> hold(g_job_lock);
        if (g_job.state == 1) return 0;
        g_job.serials.count = 0;
        // Invalid and repeated serials are dropped here and do not use up the four slots. An empty
        // list still starts a job, which ends with LAUNCHER_COVER_NO_SERIAL.
        for (int32_t i = 0; serials && i < count && g_job.serials.count < kMaxSerials; ++i) {
            char serial[kSerialSlot];
            if (launcher_cover_serial(serials[i], serial) && !given_earlier(serials, i, serial))
                std::memcpy(g_job.serials.text[g_job.serials.count++], serial, kSerialSlot);
        }
        std::snprintf(g_job.destination, sizeof g_job.destination, "%s", destination);
        g_job.fetch = fetch ? fetch : launcher_cover_fetch_curl;
        g_job.user = user;
        g_job.result_serial[0] = '\0';
        g_job.finished = 0;
        g_job.state = 1;
    }
    // Assigning to a std::thread that is still joinable would terminate the process, so the old
    // worker has to be joined even though its job is over.
    if (g_worker.thread.joinable()) g_worker.thread.join();  // the finished worker of the last job
    try {
        g_worker.thread = std::thread(job_main);
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> hold(g_job_lock);
        // Back to idle, or the running state set above would make each later start return 0.
        g_job.state = 0;
        return 0;
    }
    return 1;
}

// Gives 0 before any job and the same final code on each call until the next start. out_serial is
// written only once finished and must hold 16 bytes, more than launcher_cover_fetch_sync asks for.
int32_t launcher_cover_job_poll(char* out_serial) {
    std::lock_guard<std::mutex> hold(g_job_lock);
    if (g_job.state == 0) return 0;
    if (g_job.state == 1) return LAUNCHER_COVER_RUNNING;
    if (out_serial) std::memcpy(out_serial, g_job.result_serial, kSerialSlot);
    return g_job.code;
}

// Answers 1 once per finished job, so a caller polling each frame can react to the end a single
// time.
int32_t launcher_cover_job_take_finished(void) {
    std::lock_guard<std::mutex> hold(g_job_lock);
    if (!g_job.finished) return 0;
    g_job.finished = 0;
    return 1;
}

void launcher_cover_job_wait(void) {
    // g_job_lock is not taken here, because the worker needs it to store its result before it can
    // end.
    std::lock_guard<std::mutex> worker(g_worker_lock);
    if (g_worker.thread.joinable()) g_worker.thread.join();
}

const char* launcher_cover_state_text(int32_t code) {
    switch (code) {
        case LAUNCHER_COVER_RUNNING:
            return "Fetching the cover...";
        case LAUNCHER_COVER_SAVED:
            return "Cover saved.";
        case LAUNCHER_COVER_NOT_AT_SOURCE:
            return "No cover for this disc at the source.";
        case LAUNCHER_COVER_NO_NETWORK:
            return "The cover could not be fetched (no network?).";
        case LAUNCHER_COVER_NOT_A_PICTURE:
            return "The file that came back is not a picture.";
        case LAUNCHER_COVER_NO_SERIAL:
            return "This disc has no serial to look up.";
        case LAUNCHER_COVER_NO_TOOL:
            return "This system has no curl to fetch the cover with.";
        case LAUNCHER_COVER_NOT_SAVED:
            return "The cover could not be saved in the game folder.";
        default:
            return "";
    }
}

// A null text or a negative time leaves that setting as it is, while 0 is taken as a real value.
void launcher_cover_configure(const char* tool_path, const char* url_prefix, int32_t deadline_ms,
                              int32_t kill_wait_ms) {
    CurlConfig& cfg = curl_config();
    if (tool_path) cfg.tool = tool_path;
    if (url_prefix) cfg.url_prefix = url_prefix;
    if (deadline_ms >= 0) cfg.deadline_ms = deadline_ms;
    if (kill_wait_ms >= 0) cfg.kill_wait_ms = kill_wait_ms;
}

}  // extern "C"
