/*
 * Signs a player in to the lobby server through a browser, keeps the resulting identity in a file,
 * and later trades it for sessions. Main-thread calls start at most one worker at a time; it runs
 * a job of blocking HTTP posts and reports through the shared Account, atomics for flags and a
 * mutex for texts. A job that uses the saved identity first fetches a nonce in prove and sends a
 * proof derived from the secret. The path and plaintext setting belong before dnet_account_init
 * and dnet_account_pump, since init loads the identity and pump starts the one automatic refresh.
 * SHA-256 wrappers and the browser launcher live here too.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include "net/lobby/dnet_account.h"

#include <openssl/sha.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "net/lobby/dnet_http.h"
#include "net/dnet_os.h"
#include "platform/plat_crypto.h"
#include "platform/plat_file.h"
#include "platform/plat_process.h"

static_assert(sizeof(SHA256_CTX) <= sizeof(DNetSha256Ctx::opaque), "SHA-256 state fits the context");

namespace {

constexpr const char* kDefaultSecretFile = "netplay_secret";
// Room for the longest line: 63 bytes of id, a space, 95 of secret and a newline make 160.
constexpr size_t kSecretFileMax = 167;
constexpr size_t kHostMax = 191, kPathMax = 511, kSecretMax = 95, kIdMax = 63, kSessionMax = 1023;
constexpr size_t kNameMax = 63, kNonceMax = 127, kUrlMax = 1023;
// Pauses between refresh attempts: one try at once, one after 250 ms, one after another 750 ms.
constexpr uint32_t kSessionBackoffMs[] = {250, 750};
// With two seconds between polls, 150 polls give the player about five minutes, plus the time of
// the requests.
constexpr int kPollLimit = 150;
constexpr size_t kReplyBody = 4096;

enum Job { JOB_NONE = 0, JOB_SIGN_IN = 1, JOB_REFRESH = 2, JOB_HANDLE = 3, JOB_SIGN_OUT = 4 };

// Everything the worker and the main thread share. Flags are atomics; the
// texts live under `mu` and leave it only as copies.
struct Account {
    // Not recursive: helpers that lock it, such as set_error and secret_file, must be called
    // without it held.
    std::mutex mu;
    std::string host;
    int port = DNET_ACCOUNT_DEFAULT_PORT;
    bool tls = false;
    std::string secret_path;
    std::string secret, player_id, session, handle, username, error, new_handle;
    int (*opener)(const char*, void*) = nullptr;
    void* opener_user = nullptr;

    std::atomic<int> state{DNET_ACCOUNT_SIGNED_OUT};
    // busy is raised by whoever starts a job and cleared by the job's end; cancel is a request
    // that jobs look at between requests, so a post already under way runs to its end.
    std::atomic<bool> busy{false}, cancel{false}, initialised{false}, refresh_tried{false}, not_offered{false};
    std::atomic<bool> allow_plaintext{false}, plaintext_noted{false};
    std::atomic<int> job{JOB_NONE};
    std::atomic<void (*)(uint32_t)> sleep_hook{nullptr};
    std::thread worker;  // touched by the main thread only
};

// Never destroyed: a worker still finishing at exit keeps valid state.
Account& acc() {
    static Account* a = new Account();
    return *a;
}

// ---- texts ------------------------------------------------------------

std::string cut(const std::string& s, size_t max) { return s.size() > max ? s.substr(0, max) : s; }

void set_error(const char* text) {
    std::lock_guard<std::mutex> lock(acc().mu);
    acc().error = text;
}

// Gives C callers a stable pointer without exposing the locked string. Each thread has one copy
// per field, so a pointer holds until the same thread asks for the same field again.
const char* copy_out(std::string Account::*field) {
    thread_local std::string copies[4];
    static std::string Account::*const fields[] = {&Account::handle, &Account::username, &Account::error,
                                                   &Account::session};
    size_t slot = 0;
    while (slot < 3 && fields[slot] != field) ++slot;
    std::lock_guard<std::mutex> lock(acc().mu);
    copies[slot] = acc().*field;
    return copies[slot].c_str();
}

// ---- JSON -------------------------------------------------------------

// A request value: control characters dropped, '"' and '\' escaped, cut.
std::string json_escape(const std::string& s, size_t max) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20) continue;
        if (c == '"' || c == '\\') out += '\\';
        out += static_cast<char>(c);
    }
    // The cut comes after escaping, so max counts the added backslashes too.
    return cut(out, max);
}

// The string value of "key" in a reply body; false when absent or not a string.
bool json_value(const char* body, const char* key, size_t max, std::string* out) {
    // The quotes belong to the search, so looking for handle does not stop at new_handle. The
    // first match in the body wins, at whatever depth it stands.
    const std::string quoted = std::string("\"") + key + "\"";
    const char* p = std::strstr(body, quoted.c_str());
    if (!p) return false;
    p = std::strchr(p + quoted.size(), ':');
    if (!p) return false;
    ++p;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    // A number, null or object after the colon counts as absent.
    if (*p++ != '"') return false;
    std::string v;
    for (; *p && *p != '"'; ++p) {
        char c = *p;
        // An escaped quote must not end the value; characters other than n, r and t stand for
        // themselves, as in an escaped slash.
        if (c == '\\' && p[1]) {
            c = *++p;
            c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        }
        // A value over max is shortened, yet scanning goes on to its closing quote.
        if (v.size() < max) v += c;
    }
    // A reply cut off in the middle of the value is refused, and out keeps what it had.
    if (*p != '"') return false;
    *out = v;
    return true;
}

std::string json_or_empty(const char* body, const char* key, size_t max) {
    std::string v;
    return json_value(body, key, max, &v) ? v : std::string();
}

// ---- transport --------------------------------------------------------

int post(const char* path, const std::string& body, char* reply, size_t reply_size) {
    std::string host;
    int port;
    bool tls;
    {
        // The endpoint is copied so the request runs without the lock; otherwise the main thread's
        // getters would stall for as long as the network does.
        std::lock_guard<std::mutex> lock(acc().mu);
        host = acc().host;
        port = acc().port;
        tls = acc().tls;
    }
    // Callers may read reply even when nothing was sent, as finish_poll does when it logs it.
    reply[0] = 0;
    if (host.empty()) return DNET_HTTP_LOOKUP_FAILED;
    if (!tls) {
        const bool allowed = acc().allow_plaintext.load();
        // The exchange makes the notice appear once per process, however many requests follow.
        if (!acc().plaintext_noted.exchange(true))
            std::fputs(allowed ? "dnet_account: warning: the lobby URL is ws://, so sign-in requests go unencrypted "
                                 "(plaintext lobby connections are allowed)\n"
                               : "dnet_account: not sending sign-in requests unencrypted to a ws:// lobby "
                                 "(use a wss:// lobby URL or allow plaintext lobby connections)\n",
                       stderr);
        if (!allowed) return DNET_HTTP_CONNECT_FAILED;
    }
    return dnet_http_post(host.c_str(), port, tls ? 1 : 0, path, body.c_str(), reply, reply_size);
}

// ---- identity file ----------------------------------------------------

std::string secret_file() {
    std::lock_guard<std::mutex> lock(acc().mu);
    return acc().secret_path.empty() ? kDefaultSecretFile : acc().secret_path;
}

// Player id and secret from the file's first line; false without both.
bool read_identity(const std::string& path, std::string* id, std::string* secret) {
    std::FILE* f = plat_fopen_regular(path);
    if (!f) return false;
    char buf[kSecretFileMax + 1];
    const size_t n = std::fread(buf, 1, kSecretFileMax, f);
    std::fclose(f);
    buf[n] = 0;
    buf[std::strcspn(buf, "\r\n")] = 0;
    const char* space = std::strchr(buf, ' ');
    if (!space) return false;
    *id = cut(std::string(buf, static_cast<size_t>(space - buf)), kIdMax);
    *secret = cut(std::string(space + 1), kSecretMax);
    return !id->empty() && !secret->empty();
}

// Replaces the file atomically (owner-only); keeps the identity on success.
bool store_identity(const std::string& id, const std::string& secret) {
    const std::string line = id + " " + secret + "\n";
    std::string err;
    // The file is written first and memory follows, so a failed write leaves the identity in
    // memory as it was. secret_file takes the lock itself and must run before the one below.
    if (!plat_atomic_replace(secret_file(), line.data(), line.size(), 0600, &err)) {
        std::fprintf(stderr, "dnet_account: could not save the sign-in: %s\n", err.c_str());
        return false;
    }
    std::lock_guard<std::mutex> lock(acc().mu);
    acc().player_id = id;
    acc().secret = secret;
    return true;
}

// With keep_names the display names survive, so a refused refresh can still show who was signed
// in; a sign-out clears them as well.
void forget_identity(bool keep_names) {
    unlink(secret_file().c_str());
    std::lock_guard<std::mutex> lock(acc().mu);
    acc().secret.clear();
    acc().player_id.clear();
    acc().session.clear();
    if (!keep_names) {
        acc().handle.clear();
        acc().username.clear();
    }
}

void load_identity() {
    Account& a = acc();
    a.state = DNET_ACCOUNT_SIGNED_OUT;
    const std::string path = secret_file();
    std::string id, secret;
    bool found = read_identity(path, &id, &secret);
    // An identity saved in the working folder moves to the set path.
    if (!found && path != kDefaultSecretFile && access(path.c_str(), F_OK) != 0 &&
        read_identity(kDefaultSecretFile, &id, &secret)) {
        found = true;
        // The result can be ignored: the identity is put in memory below even if the copy could
        // not be saved.
        store_identity(id, secret);
    }
    if (found) {
        std::lock_guard<std::mutex> lock(a.mu);
        a.player_id = id;
        a.secret = secret;
    }
    // Set last, since dnet_account_pump looks for an identity as soon as it sees this flag.
    a.initialised = true;
}

bool identity(std::string* id, std::string* secret) {
    std::lock_guard<std::mutex> lock(acc().mu);
    *id = acc().player_id;
    *secret = acc().secret;
    return !id->empty() && !secret->empty();
}

// ---- proof of possession ---------------------------------------------

std::string proof_for(const std::string& secret, const std::string& nonce) {
    uint8_t digest[32];
    dnet_sha256_compute(secret.data(), secret.size(), digest);
    const std::string key = plat_hex(digest, sizeof digest);
    uint8_t mac[PLAT_HMAC_SHA256_BYTES];
    plat_hmac_sha256(key.data(), key.size(), nonce.data(), nonce.size(), mac);
    return plat_hex(mac, sizeof mac);
}

// These statuses are taken as the server's verdict on the identity, which run_refresh answers by
// forgetting it; other failures count as passing trouble and keep it.
bool refused(int status) { return status == 401 || status == 403 || status == 404; }

// Challenge, then the body fields player id, nonce and proof (without the
// closing brace) for the request that needs them. The challenge's status.
int prove(const std::string& id, const std::string& secret, std::string* fields) {
    char reply[kReplyBody];
    // Twice the 63-byte id limit, so an id is not cut even if each character needs a backslash.
    const std::string esc_id = json_escape(id, 126);
    const int status = post("/auth/challenge", "{\"player_id\":\"" + esc_id + "\"}", reply, sizeof reply);
    std::string nonce;
    // A 200 without a nonce becomes -5, which is neither success nor a refusal, so the saved
    // identity is not thrown away over a malformed reply.
    if (status != 200 || !json_value(reply, "nonce", kNonceMax, &nonce)) return status == 200 ? -5 : status;
    *fields = "{\"player_id\":\"" + esc_id + "\",\"nonce\":\"" + json_escape(nonce, 254) + "\",\"proof\":\"" +
              proof_for(secret, nonce) + "\"";
    return 200;
}

// Parses before locking and replaces all three texts together; a field the reply lacks becomes
// empty.
void take_profile(const char* reply) {
    const std::string session = json_or_empty(reply, "session", kSessionMax);
    const std::string handle = json_or_empty(reply, "handle", kNameMax);
    const std::string user = json_or_empty(reply, "discord_username", kNameMax);
    std::lock_guard<std::mutex> lock(acc().mu);
    acc().session = session;
    acc().handle = handle;
    acc().username = user;
}

// ---- worker waits -----------------------------------------------------

void worker_sleep(uint32_t ms) {
    // The hook, when set, replaces the real sleep, so the waits of a job need not take real time.
    if (void (*hook)(uint32_t) = acc().sleep_hook.load()) {
        hook(ms);
        return;
    }
    dnet_os_sleep_micros(ms * 1000u);
}

// Waits `total` ms in slices, ending early once cancel is set.
void wait_unless_cancelled(uint32_t total, uint32_t slice) {
    // Waiting 2000 ms in slices of 250 takes eight sleeps, and a cancel is noticed within one
    // slice.
    for (uint32_t waited = 0; waited < total && !acc().cancel.load(); waited += slice) worker_sleep(slice);
}

// ---- jobs -------------------------------------------------------------

void fail(const char* text) {
    // The text goes in before the state, so whoever sees the error state finds its message ready.
    set_error(text);
    acc().state = DNET_ACCOUNT_ERROR;
}

bool open_sign_in_page(const std::string& url) {
    int (*open)(const char*, void*);
    void* user;
    {
        // Copied out so the opener runs unlocked; it may then call back into the account functions
        // that lock.
        std::lock_guard<std::mutex> lock(acc().mu);
        open = acc().opener;
        user = acc().opener_user;
    }
    return open ? open(url.c_str(), user) == 1 : dnet_open_url(url.c_str()) == 1;
}

void finish_poll(int status, const char* reply) {
    if (status == 200) {
        take_profile(reply);
        std::string secret, id;
        // The session alone is enough to be signed in. Without both fields the stored identity is
        // left alone, and a failed save does not undo the sign-in.
        if (json_value(reply, "netplay_secret", kSecretMax, &secret) && json_value(reply, "player_id", kIdMax, &id))
            store_identity(id, secret);
        acc().state = DNET_ACCOUNT_SIGNED_IN;
        return;
    }
    std::fprintf(stderr, "dnet_account: poll ended with HTTP %d %s\n", status, reply);
    if (status == 403 && std::strstr(reply, "expired"))
        fail("That sign-in expired before it finished. Press Retry to start a new one.");
    else if (status < 0)
        fail("Lost contact with the lobby server during sign-in. Press Retry.");
    else
        fail("Discord sign-in did not complete. Press Retry.");
}

// Asks the server for a page and a code, opens the page in the browser, then polls with the code
// until the server answers with something other than 202.
void run_sign_in() {
    Account& a = acc();
    char reply[kReplyBody];
    const int status = post("/auth/discord/start", "{}", reply, sizeof reply);
    std::string url, code;
    if (status == 503) {
        // Remembered so dnet_account_available turns to 0; a later start that succeeds clears it.
        a.not_offered = true;
        return fail("This lobby server does not offer Discord sign-in.");
    }
    if (status != 200 || !json_value(reply, "url", kUrlMax, &url) || !json_value(reply, "code", kNonceMax, &code))
        return fail("Could not reach the lobby server to start the sign-in.");
    a.not_offered = false;
    if (!open_sign_in_page(url))
        return fail("Could not launch a browser. Check your default browser setup, then press Retry.");
    const std::string body = "{\"code\":\"" + json_escape(code, 158) + "\"}";
    for (int i = 0; i < kPollLimit && !a.cancel.load(); ++i) {
        const int polled = post("/auth/discord/poll", body, reply, sizeof reply);
        if (polled != 202) return finish_poll(polled, reply);
        wait_unless_cancelled(2000, 250);
    }
    // A cancelled run writes neither state nor error, because dnet_account_login_begin, which
    // cancelled it, sets its own.
    if (!a.cancel.load()) fail("Discord did not answer in time. Press Retry.");
}

// REFUSED makes run_refresh drop the identity, FAILED makes it try again.
enum Outcome { SIGNED_IN, REFUSED, FAILED };

// One full exchange: identity, challenge, proof, session. Having no identity counts as refused, as
// there is nothing to retry with.
Outcome try_session() {
    std::string id, secret, fields;
    if (!identity(&id, &secret)) return REFUSED;
    const int challenge = prove(id, secret, &fields);
    if (refused(challenge)) return REFUSED;
    if (challenge != 200) return FAILED;
    char reply[kReplyBody];
    const int status = post("/auth/session", fields + "}", reply, sizeof reply);
    if (refused(status)) return REFUSED;
    // Tested before take_profile, so a reply without a session does not wipe the known names.
    if (status != 200 || json_or_empty(reply, "session", kSessionMax).empty()) return FAILED;
    take_profile(reply);
    return SIGNED_IN;
}

// Runs up to three attempts and stops early on success, refusal or cancel.
void run_refresh() {
    Account& a = acc();
    for (size_t attempt = 0;; ++attempt) {
        const Outcome o = try_session();
        if (o == SIGNED_IN) {
            a.state = DNET_ACCOUNT_SIGNED_IN;
            return;
        }
        if (o == REFUSED) {
            // The server no longer accepts this identity, so retrying would not help; the names
            // stay for display.
            forget_identity(true);
            a.state = DNET_ACCOUNT_SIGNED_OUT;
            return;
        }
        // With two pauses in the table this ends the loop after the third failed attempt, before
        // the index would pass the table's end.
        if (attempt == std::size(kSessionBackoffMs)) break;
        wait_unless_cancelled(kSessionBackoffMs[attempt], 50);
        // A sign-in waits for this job to end and then shows its own state.
        if (a.cancel.load()) {
            a.state = DNET_ACCOUNT_SIGNED_OUT;
            return;
        }
    }
    {
        std::lock_guard<std::mutex> lock(a.mu);
        // The session is dropped but id and secret stay, so a later run can refresh again without
        // the browser.
        a.session.clear();
    }
    fail("Could not reach the sign-in server. Your sign-in is saved; this will retry next time.");
}

// Reports through the error text alone and leaves the sign-in state as it is;
// dnet_account_set_handle reads that text to choose its result.
void run_handle() {
    std::string id, secret, fields, wanted;
    if (!identity(&id, &secret)) return set_error("Sign in before changing your name.");
    if (prove(id, secret, &fields) != 200) return set_error("Could not reach the lobby server.");
    {
        std::lock_guard<std::mutex> lock(acc().mu);
        wanted = acc().new_handle;
    }
    char reply[kReplyBody];
    const int status =
        post("/auth/handle", fields + ",\"handle\":\"" + json_escape(wanted, 158) + "\"}", reply, sizeof reply);
    if (status != 200) return set_error("That name can't be used. Please pick another one.");
    // The server's spelling of the name is kept, not the one that was asked for.
    const std::string handle = json_or_empty(reply, "handle", kNameMax);
    std::lock_guard<std::mutex> lock(acc().mu);
    acc().handle = handle;
}

// Revoking on the server is a best effort. The local identity goes in any case, so the player is
// signed out here even when offline.
void run_sign_out() {
    std::string id, secret, fields;
    if (identity(&id, &secret) && prove(id, secret, &fields) == 200) {
        char reply[kReplyBody];
        post("/auth/secret/revoke", fields + "}", reply, sizeof reply);
    }
    forget_identity(false);
    acc().state = DNET_ACCOUNT_SIGNED_OUT;
}

void run_job(int kind) {
    switch (kind) {
        case JOB_SIGN_IN: run_sign_in(); break;
        case JOB_REFRESH: run_refresh(); break;
        case JOB_HANDLE: run_handle(); break;
        case JOB_SIGN_OUT: run_sign_out(); break;
        default: break;
    }
    // Cleared before busy: in the other order this store could overwrite the kind that the next
    // start_job had just set.
    acc().job = JOB_NONE;
    acc().busy = false;  // last: the main thread may start the next job now
}

// Main thread: starts a worker once the previous one has ended.
bool start_job(int kind) {
    Account& a = acc();
    if (a.worker.joinable()) a.worker.join();  // busy is clear: it is returning
    // Raised before the thread exists, so no caller can find the account idle between the launch
    // and the worker's first step.
    a.busy = true;
    a.job = kind;
    try {
        a.worker = std::thread(run_job, kind);
    } catch (...) {
        // Thread creation can throw when the system is out of resources; the flags are put back so
        // a later job can start.
        a.job = JOB_NONE;
        a.busy = false;
        return false;
    }
    return true;
}

// Waits up to `tries` x `slice_ms` for the running job to end.
bool wait_idle(int tries, uint32_t slice_ms) {
    for (int i = 0; i < tries && acc().busy.load(); ++i) dnet_os_sleep_micros(slice_ms * 1000u);
    return !acc().busy.load();
}

// At exit a worker may still wait on the network: give it the sign-in's own
// two seconds to see cancel, then join it, or leave it on the state above,
// which outlives everything.
struct JoinAtExit {
    ~JoinAtExit() {
        Account& a = acc();
        if (!a.worker.joinable()) return;
        a.cancel = true;
        if (wait_idle(40, 50))
            a.worker.join();
        else
            a.worker.detach();
    }
} s_join_at_exit;

// The child started by the last dnet_open_url that had not ended yet.
plat_process s_browser_launch;

}  // namespace

extern "C" {

// Takes effect at the next file access, so it belongs before dnet_account_init, which reads the
// identity once. Null or an empty path selects the default file.
void dnet_account_set_secret_path(const char* path) {
    std::lock_guard<std::mutex> lock(acc().mu);
    acc().secret_path = path ? cut(path, kPathMax) : std::string();
}

void dnet_account_init(const char* lobby_url) {
    if (lobby_url) {
        const char* p = lobby_url;
        bool tls = false;
        if (std::strncmp(p, "wss://", 6) == 0) {
            p += 6;
            tls = true;
        } else if (std::strncmp(p, "ws://", 5) == 0) {
            p += 5;
        }
        std::string host(p, std::strcspn(p, "/"));
        int port = DNET_ACCOUNT_DEFAULT_PORT;
        const size_t colon = host.rfind(':');
        if (colon != std::string::npos) {
            const std::string digits = host.substr(colon + 1);
            // At most five digits, so std::stoi cannot overflow before the range check; 70000
            // passes here and fails there, leaving the default port.
            const bool numeric = !digits.empty() && digits.size() <= 5 &&
                                 digits.find_first_not_of("0123456789") == std::string::npos;
            if (numeric && std::stoi(digits) >= 1 && std::stoi(digits) <= 65535) {
                port = std::stoi(digits);
                host.resize(colon);
            }
        }
        std::lock_guard<std::mutex> lock(acc().mu);
        acc().host = cut(host, kHostMax);
        acc().port = port;
        acc().tls = tls;
    }
    if (!acc().initialised.load() && !acc().busy.load()) load_identity();
}

// Meant to be called repeatedly: it does nothing until the account is loaded and idle with an
// identity, then starts one refresh.
void dnet_account_pump(void) {
    Account& a = acc();
    if (!a.initialised.load() || a.busy.load() || a.refresh_tried.load()) return;
    std::string id, secret;
    if (!identity(&id, &secret)) return;
    a.state = DNET_ACCOUNT_WORKING;
    // Set before the start, so even a refresh whose thread could not be created is not tried
    // again.
    a.refresh_tried = true;
    a.cancel = false;
    if (!start_job(JOB_REFRESH)) a.state = DNET_ACCOUNT_SIGNED_OUT;
}

int dnet_account_available(void) { return acc().not_offered.load() ? 0 : 1; }

int dnet_account_login_begin(void) {
    Account& a = acc();
    if (a.busy.load()) {
        // A new sign-in takes over from the running job: it asks it to stop and waits up to two
        // seconds, 40 times 50 ms.
        a.cancel = true;
        if (!wait_idle(40, 50)) {
            set_error("Still finishing the last sign-in attempt. Try again in a moment.");
            return -1;
        }
    }
    // Cleared only after the old job has ended; earlier, that job could miss the request and carry
    // on.
    a.cancel = false;
    a.state = DNET_ACCOUNT_WORKING;
    set_error("");
    return start_job(JOB_SIGN_IN) ? 0 : -1;
}

int dnet_account_set_handle(const char* handle) {
    Account& a = acc();
    if (a.busy.load() || !handle || !*handle) return -1;
    {
        std::lock_guard<std::mutex> lock(a.mu);
        a.new_handle = cut(handle, kNameMax);
        // Emptied first, so text found after the wait comes from this job.
        a.error.clear();
    }
    a.cancel = false;
    if (!start_job(JOB_HANDLE)) return -1;
    // Blocks the caller for up to four seconds, 400 times 10 ms.
    wait_idle(400, 10);
    std::lock_guard<std::mutex> lock(a.mu);
    return a.error.empty() ? 0 : -1;
}

int dnet_account_sign_out(void) {
    Account& a = acc();
    // Unlike a sign-in, a sign-out does not interrupt a running job; the caller has to try again
    // later.
    if (a.busy.load()) return -1;
    a.cancel = false;
    return start_job(JOB_SIGN_OUT) ? 0 : -1;
}

int dnet_account_state(void) { return acc().state.load(); }
const char* dnet_account_handle(void) { return copy_out(&Account::handle); }
const char* dnet_account_username(void) { return copy_out(&Account::username); }
const char* dnet_account_error(void) { return copy_out(&Account::error); }
const char* dnet_account_session(void) { return copy_out(&Account::session); }

void dnet_account_set_allow_plaintext(int allow) { acc().allow_plaintext = allow != 0; }
int dnet_account_allows_plaintext(void) { return acc().allow_plaintext.load() ? 1 : 0; }

void dnet_account_set_url_opener(int (*open)(const char* url, void* user), void* user) {
    std::lock_guard<std::mutex> lock(acc().mu);
    acc().opener = open;
    acc().opener_user = user;
}

int dnet_open_url(const char* url) {
    if (!url || (std::strncmp(url, "http://", 7) != 0 && std::strncmp(url, "https://", 8) != 0)) {
        std::fputs("dnet_account: refusing to open a non-http(s) URL\n", stderr);
        return 0;
    }
    // Reap the launcher of an earlier call that was still running then.
    if (s_browser_launch.pid > 0) {
        int32_t code = 0;
        std::string ignored;
        // A zero timeout only looks: an ended launcher is collected and forgotten, a running one
        // stays for the next call.
        if (plat_process_wait_for(&s_browser_launch, 0, &code, &ignored)) s_browser_launch = plat_process{};
    }
    plat_spawn_options options;
    options.stdin_null = true;
    options.keep_output = true;
    options.new_session = true;
    plat_process proc;
    std::string err;
    int32_t code = -1;
    bool ok = plat_spawn({"xdg-open", url}, nullptr, "", options, &proc, &err);
    // Up to ten seconds for the launcher to end, where exit code 0 means the page was opened. One
    // still running after that counts as success, and its handle is kept so a later call can reap
    // it.
    if (ok && plat_process_wait_for(&proc, 10000, &code, &err)) {
        ok = code == 0;
    } else if (ok) {
        s_browser_launch = proc;  // still starting the browser: leave it be
    }
    if (!ok) std::fprintf(stderr, "dnet_account: could not launch a browser; visit:\n  %s\n", url);
    return ok ? 1 : 0;
}

void dnet_sha256_init(DNetSha256Ctx* ctx) { SHA256_Init(reinterpret_cast<SHA256_CTX*>(ctx->opaque)); }

void dnet_sha256_update(DNetSha256Ctx* ctx, const void* data, size_t size) {
    SHA256_Update(reinterpret_cast<SHA256_CTX*>(ctx->opaque), data, size);
}

void dnet_sha256_final(DNetSha256Ctx* ctx, uint8_t digest[32]) {
    SHA256_Final(digest, reinterpret_cast<SHA256_CTX*>(ctx->opaque));
}

// Hashes one whole buffer; for data in pieces, call init, then update per piece, then final.
void dnet_sha256_compute(const void* data, size_t size, uint8_t digest[32]) {
    DNetSha256Ctx ctx;
    dnet_sha256_init(&ctx);
    dnet_sha256_update(&ctx, data, size);
    dnet_sha256_final(&ctx, digest);
}

// Returns the TLS flag and fills whichever outputs are given; a host longer than the buffer is cut
// but still terminated.
int dnet_account_endpoint(char* host, size_t size, int* port) {
    std::lock_guard<std::mutex> lock(acc().mu);
    if (host && size) std::snprintf(host, size, "%s", acc().host.c_str());
    if (port) *port = acc().port;
    return acc().tls ? 1 : 0;
}

void dnet_account_set_worker_sleep(void (*sleep_ms)(uint32_t ms)) { acc().sleep_hook = sleep_ms; }

void dnet_account_run_job_for_test(int job, const char* handle) {
    Account& a = acc();
    // The exchange claims the account in one step, so this cannot overlap a worker; if one is
    // running the call does nothing.
    if (a.busy.exchange(true)) return;
    {
        std::lock_guard<std::mutex> lock(a.mu);
        a.new_handle = cut(handle ? handle : "", kNameMax);
    }
    a.cancel = false;
    a.job = job;
    // Runs on the calling thread, so the results are in place on return, and run_job clears busy
    // as it does for a worker.
    run_job(job);
}

void dnet_account_reset_for_test(void) {
    Account& a = acc();
    wait_idle(1000, 10);
    // Joined before the lock is taken: a worker needs the same mutex to finish, and holding it
    // here would deadlock.
    if (a.worker.joinable()) a.worker.join();
    std::lock_guard<std::mutex> lock(a.mu);
    a.host.clear();
    a.port = DNET_ACCOUNT_DEFAULT_PORT;
    a.tls = false;
    a.secret_path.clear();
    a.secret.clear(), a.player_id.clear(), a.session.clear(), a.handle.clear(), a.username.clear();
    a.error.clear(), a.new_handle.clear();
    a.opener = nullptr;
    a.opener_user = nullptr;
    a.state = DNET_ACCOUNT_SIGNED_OUT;
    a.cancel = a.initialised = a.refresh_tried = a.not_offered = a.allow_plaintext = a.plaintext_noted = false;
    a.sleep_hook = nullptr;
}

}  // extern "C"
