// Account sign-in for the lobby service. The sign-in runs in the player's web
// browser; the resulting identity (a player id and a secret the lobby server
// issued) is kept in a small owner-only file, and later starts prove
// possession of that secret (HMAC-SHA-256 over a server nonce) to obtain a
// lobby session token without the browser. Also changes the player's handle
// and signs out.
//
// Requests go to the lobby's own host and port: over HTTPS for a wss:// lobby
// URL; for a ws:// one only when plaintext lobby connections are allowed.
// Each job runs on a worker thread; the main thread polls the state and
// copies of the texts. The secret, the proofs and the session token are never
// printed.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int DNET_ACCOUNT_SIGNED_OUT = 0;
inline constexpr int DNET_ACCOUNT_WORKING = 1;
inline constexpr int DNET_ACCOUNT_SIGNED_IN = 2;
inline constexpr int DNET_ACCOUNT_ERROR = 3;
inline constexpr int DNET_ACCOUNT_DEFAULT_PORT = 8765;

struct DNetSha256Ctx {
    alignas(8) uint8_t opaque[128];
};

extern "C" {

// Null or empty selects "netplay_secret" in the working directory.
void dnet_account_set_secret_path(const char* path);
// Takes host and port from the lobby URL (null keeps them); the first call
// reads the stored identity.
void dnet_account_init(const char* lobby_url);
// Starts the one automatic session refresh of the process when an identity
// is stored and no job runs.
void dnet_account_pump(void);
int dnet_account_available(void);
int dnet_account_login_begin(void);
int dnet_account_set_handle(const char* handle);
int dnet_account_sign_out(void);
int dnet_account_state(void);
// The texts are copies, valid on the calling thread until its next call of
// the same function.
const char* dnet_account_handle(void);
const char* dnet_account_username(void);
const char* dnet_account_error(void);
const char* dnet_account_session(void);

// The lobby's plaintext setting: whether a ws:// lobby may be sent the
// sign-in requests unencrypted (off by default).
void dnet_account_set_allow_plaintext(int allow);
int dnet_account_allows_plaintext(void);
// How the sign-in page is opened (null restores dnet_open_url); 1 on success.
void dnet_account_set_url_opener(int (*open)(const char* url, void* user), void* user);

// Opens an http:// or https:// URL in the desktop's browser; 1 or 0.
int dnet_open_url(const char* url);

void dnet_sha256_init(DNetSha256Ctx* ctx);
void dnet_sha256_update(DNetSha256Ctx* ctx, const void* data, size_t size);
void dnet_sha256_final(DNetSha256Ctx* ctx, uint8_t digest[32]);
void dnet_sha256_compute(const void* data, size_t size, uint8_t digest[32]);

// The lobby host and port the requests go to; 1 when over TLS.
int dnet_account_endpoint(char* host, size_t size, int* port);

// Tests: how the worker sleeps between polls and retries (null: really
// sleeps), and a return to the state of a fresh process once no job runs.
void dnet_account_set_worker_sleep(void (*sleep_ms)(uint32_t ms));
void dnet_account_reset_for_test(void);
// Runs one job on the calling thread, as the worker would (1 sign-in, 2
// refresh, 3 name change to `handle`, 4 sign-out); nothing while a worker
// runs.
void dnet_account_run_job_for_test(int job, const char* handle);

}  // extern "C"
