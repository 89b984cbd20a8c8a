/*
 * Runs the account module against a fake lobby server: browser sign-in, refresh from the stored
 * identity, name change and sign-out, followed by tests of the HTTP helper and of SHA-256. The
 * module keeps one state for the whole process and does its sign-in, refresh and sign-out work on
 * a background job. A test therefore resets it, installs the hooks and the secret path, points it
 * at a server, starts a job with login_begin or pump, and waits in settle() before it reads
 * results. What the server recorded shows which requests were made, and the captured log must not
 * contain the secrets.
 */
#include "net/lobby/dnet_account.h"

#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "net/lobby/dnet_http.h"
#include "net/lobby/fake_lobby_http.h"
#include "platform/plat_crypto.h"

namespace {

// These three are distinctive texts, so a search of the log finds them if they leak.
constexpr const char* kSecret = "S3cretValue-of-the-player";
constexpr const char* kSession = "SESSION-TOKEN-777";
constexpr const char* kNonce = "nonce-4711";

// Added to on the module's worker thread and read by the test, hence atomic. The hook counts the
// waits instead of sleeping, so retries and poll intervals take no real time and their sum can be
// checked.
std::atomic<uint32_t> g_slept_ms{0};
void count_sleep(uint32_t ms) { g_slept_ms += ms; }

std::string read_file(const std::string& path) {
    // Binary mode keeps line endings as they are. A file that cannot be opened reads as an empty
    // string.
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// The proof the server expects, computed with OpenSSL's own HMAC.
std::string expected_proof(const std::string& secret, const std::string& nonce) {
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const uint8_t*>(secret.data()), secret.size(), digest);
    // The HMAC key is the 64-character hex text of the secret's SHA-256, not the 32 raw bytes. The
    // nonce is the message, and the result is hex as well.
    const std::string key = plat_hex(digest, sizeof digest);
    uint8_t mac[32];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const uint8_t*>(nonce.data()), nonce.size(), mac,
         &len);
    return plat_hex(mac, len);
}

// Takes the place of the browser. `result` is what the module gets back, 1 for launched and 0 for
// failed, and `url` keeps the page it asked for. `open` is static with a `self` pointer because
// the module takes a plain function pointer.
struct Opener {
    int result = 1;
    std::string url;
    static int open(const char* url, void* self) {
        auto* o = static_cast<Opener*>(self);
        o->url = url;
        return o->result;
    }
};

struct Account : ::testing::Test {
    std::string dir;
    std::string secret_path;
    Opener opener;

    void SetUp() override {
        // Writing to a connection that the other side has closed raises SIGPIPE, which by default
        // ends the whole test process.
        signal(SIGPIPE, SIG_IGN);
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char tmpl[] = "/tmp/dnet_account_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        secret_path = dir + "/netplay_secret";
        // The reset comes first because it also clears the hooks; tests that reset again have to
        // install them again.
        dnet_account_reset_for_test();
        dnet_account_set_worker_sleep(count_sleep);
        dnet_account_set_url_opener(&Opener::open, &opener);
        dnet_account_set_secret_path(secret_path.c_str());
        g_slept_ms = 0;
    }
    void TearDown() override {
        // The reset joins a running job, so nothing can write into the folder while it is being
        // removed.
        dnet_account_reset_for_test();
        unsetenv("SSL_CERT_FILE");
        std::string cmd = "rm -rf '" + dir + "'";
        (void)!system(cmd.c_str());
    }
    // Serves over TLS, trusted through SSL_CERT_FILE, and points the module at it.
    std::unique_ptr<FakeLobbyHttp> serve_tls(FakeLobbyHttp::Handler h, const FakeHttpTls& tls = FakeHttpTls{}) {
        auto server = std::make_unique<FakeLobbyHttp>(std::move(h), 0, &tls, dir);
        // The server must exist by now, since its port and its certificate file are needed here.
        // The caller keeps the returned pointer for as long as requests are expected.
        setenv("SSL_CERT_FILE", server->ca_file().c_str(), 1);
        dnet_account_init(("wss://127.0.0.1:" + std::to_string(server->port()) + "/lobby").c_str());
        return server;
    }
    static int settle() {
        // Up to 4000 waits of 5 ms, 20 seconds in all. If the job is still running then, WORKING
        // is returned and fails the caller's comparison.
        for (int i = 0; i < 4000 && dnet_account_state() == DNET_ACCOUNT_WORKING; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return dnet_account_state();
    }
};

// A lobby that signs in on every third poll and answers the
// proof-of-possession requests for kSecret; `set_status` overrides a path's
// status. Shared with the server thread, hence the lock.
struct ScriptedLobby {
    // Guards `status_of` and `polls`, which the server thread uses while a test may be replacing
    // the status function.
    std::mutex mu;
    std::function<int(const std::string&)> status_of = [](const std::string&) { return 200; };
    int polls = 0;
    void set_status(std::function<int(const std::string&)> f) {
        std::lock_guard<std::mutex> lock(mu);
        status_of = std::move(f);
    }
    FakeHttpReply operator()(const FakeHttpRequest& r) {
        std::lock_guard<std::mutex> lock(mu);
        FakeHttpReply reply;
        reply.status = status_of(r.path);
        if (r.path == "/auth/discord/start") {
            // The code contains an escaped quote, so the client has to decode it here and escape
            // it again when it polls.
            reply.body = R"({"url":"https://sign.example/a?c=1","code":"abc\"1"})";
        } else if (r.path == "/auth/discord/poll") {
            // Gives 202, 202, 200 and so on. A poll whose status was overridden does not advance
            // the count, because the && stops before it.
            if (reply.status == 200 && ++polls % 3 != 0) reply.status = 202;
            reply.body = reply.status != 200 ? R"({"error":"denied"})"
                                             : std::string(R"({"session":")") + kSession +
                                                   R"(","handle":"Hero","discord_username":"hero#1","netplay_secret":")" +
                                                   kSecret + R"(","player_id":"p7"})";
        } else if (r.path == "/auth/challenge") {
            reply.body = std::string(R"({"nonce": ")") + kNonce + "\"}";
        } else if (r.path == "/auth/session") {
            // Works out the proof independently of the module and looks for it in the body. A
            // wrong one turns 200 into 401, while a status forced by the test stays as it is.
            const bool proven = r.body.find(expected_proof(kSecret, kNonce)) != std::string::npos;
            if (reply.status == 200 && !proven) reply.status = 401;
            reply.body = std::string(R"({"session":")") + kSession + R"(","handle":"Hero","discord_username":"hero#1"})";
        } else if (r.path == "/auth/handle") {
            // The reply is the same whatever name was asked for, so a test can tell whether the
            // client shows the server's name or its own request.
            reply.body = R"({"handle":"New Hero"})";
        }
        return reply;
    }
};

TEST_F(Account, LobbyUrlGivesHostAndPort) {
    // Without a usable port the default is 8765. In "[fe80::]" the colons belong to the address,
    // so only a colon after the bracket starts a port. 99999 exceeds 65535, so that text stays
    // part of the host and the default applies. The function returns the TLS flag.
    struct Case {
        const char* url;
        const char* host;
        int port;
        int tls;
    } cases[] = {
        {"ws://lobby.example:9000/path", "lobby.example", 9000, 0},
        {"wss://lobby.example:9000/path", "lobby.example", 9000, 1},
        {"ws://lobby.example/path", "lobby.example", 8765, 0},
        {"wss://lobby.example", "lobby.example", 8765, 1},
        {"ws://[fe80::]/lobby", "[fe80::]", 8765, 0},
        {"ws://[::1]:9001/lobby", "[::1]", 9001, 0},
        {"ws://lobby.example:99999/", "lobby.example:99999", 8765, 0},
    };
    for (const Case& c : cases) {
        dnet_account_init(c.url);
        char host[200];
        int port = 0;
        EXPECT_EQ(dnet_account_endpoint(host, sizeof host, &port), c.tls) << c.url;
        EXPECT_STREQ(host, c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
    }
}

TEST_F(Account, SignInOverTlsStoresTheIdentityPrivately) {
    ScriptedLobby lobby;
    // std::ref makes the server use this object. A copy would keep its own poll count, and the
    // mutex cannot be copied anyway.
    auto server = serve_tls(std::ref(lobby));
    testing::internal::CaptureStderr();
    ASSERT_EQ(dnet_account_login_begin(), 0);
    EXPECT_EQ(settle(), DNET_ACCOUNT_SIGNED_IN);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(opener.url, "https://sign.example/a?c=1");
    EXPECT_STREQ(dnet_account_session(), kSession);
    EXPECT_STREQ(dnet_account_handle(), "Hero");
    EXPECT_STREQ(dnet_account_username(), "hero#1");
    EXPECT_STREQ(dnet_account_error(), "");
    // The file is one line: the player id, a space and the secret.
    EXPECT_EQ(read_file(secret_path), std::string("p7 ") + kSecret + "\n");
    struct stat st{};
    ASSERT_EQ(stat(secret_path.c_str(), &st), 0);
    // Readable and writable by the owner alone, since the file holds the secret in plain text.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(server->count("/auth/discord/poll"), 3u);
    EXPECT_EQ(g_slept_ms.load(), 4000u);  // two 2-second waits after the 202s
    const auto reqs = server->requests();
    // Request 0 is the start and request 1 the first poll. The quote in the code must come back
    // escaped, or the body would not be valid JSON.
    EXPECT_EQ(reqs[1].body, R"({"code":"abc\"1"})");
    EXPECT_EQ(reqs[1].host_header, "127.0.0.1:" + std::to_string(server->port()));
    EXPECT_EQ(log.find(kSecret), std::string::npos);
    EXPECT_EQ(log.find(kSession), std::string::npos);
}

TEST_F(Account, SignInFailuresEndWithTheirTexts) {
    struct Case {
        const char* name;
        std::function<int(const std::string&)> status_of;
        int opener_result;
        const char* error;
    } cases[] = {
        {"not offered", [](const std::string& p) { return p == "/auth/discord/start" ? 503 : 200; }, 1,
         "This lobby server does not offer Discord sign-in."},
        {"start fails", [](const std::string& p) { return p == "/auth/discord/start" ? 500 : 200; }, 1,
         "Could not reach the lobby server to start the sign-in."},
        {"no browser", [](const std::string&) { return 200; }, 0,
         "Could not launch a browser. Check your default browser setup, then press Retry."},
        {"refused", [](const std::string& p) { return p == "/auth/discord/poll" ? 403 : 200; }, 1,
         "Discord sign-in did not complete. Press Retry."},
        {"waiting forever", [](const std::string& p) { return p == "/auth/discord/poll" ? 202 : 200; }, 1,
         "Discord did not answer in time. Press Retry."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the server and so destroyed after it, because the server thread calls
        // into it.
        ScriptedLobby lobby;
        // Set before the server starts, so the first request already sees it.
        lobby.set_status(c.status_of);
        opener.result = c.opener_result;
        auto server = serve_tls(std::ref(lobby));
        testing::internal::CaptureStderr();
        ASSERT_EQ(dnet_account_login_begin(), 0);
        EXPECT_EQ(settle(), DNET_ACCOUNT_ERROR);
        testing::internal::GetCapturedStderr();
        EXPECT_STREQ(dnet_account_error(), c.error);
        // Not offered until a later start succeeds.
        const bool offered = std::string(c.name) != "not offered" && std::string(c.name) != "start fails";
        EXPECT_EQ(dnet_account_available(), offered ? 1 : 0);
        if (std::string(c.name) == "waiting forever") {
            // With two seconds between polls, 150 of them come to about five minutes, which pass
            // at once here because the waits are only counted.
            EXPECT_EQ(server->count("/auth/discord/poll"), 150u);
        }
        // No failed sign-in may leave an identity file behind.
        EXPECT_EQ(access(secret_path.c_str(), F_OK), -1);
    }

    // An expired code, and a server that goes away mid-sign-in.
    for (const bool expired : {true, false}) {
        auto server = serve_tls([&](const FakeHttpRequest& r) {
            FakeHttpReply reply;
            if (r.path == "/auth/discord/start") {
                reply.body = R"({"url":"https://sign.example/","code":"c"})";
            } else if (expired) {
                reply.status = 403;
                reply.body = R"({"error":"expired"})";
            } else {
                // The connection closes without a reply. The log then shows the negative code -4
                // where an HTTP status would stand.
                reply.drop = true;
            }
            return reply;
        });
        testing::internal::CaptureStderr();
        ASSERT_EQ(dnet_account_login_begin(), 0);
        EXPECT_EQ(settle(), DNET_ACCOUNT_ERROR);
        const std::string log = testing::internal::GetCapturedStderr();
        // The status is 403 as in the "refused" case above. The word "expired" in the body is what
        // selects this text; "denied" gets the general one.
        EXPECT_STREQ(dnet_account_error(), expired ? "That sign-in expired before it finished. Press Retry to start a new one."
                                                   : "Lost contact with the lobby server during sign-in. Press Retry.");
        EXPECT_NE(log.find(expired ? "dnet_account: poll ended with HTTP 403 {\"error\":\"expired\"}"
                                   : "dnet_account: poll ended with HTTP -4"),
                  std::string::npos)
            << log;
    }
}

TEST_F(Account, TlsRefusesAServerItCannotVerify) {
    FakeHttpTls wrong_name;
    // The certificate is issued for another host, so it must fail although its issuer is trusted.
    // The second server has the opposite problem, an issuer that is not trusted.
    wrong_name.subject_alt_names = "DNS:other.example";
    FakeHttpTls wrong_issuer;
    wrong_issuer.untrusted_issuer = true;
    for (const FakeHttpTls* tls : {&wrong_name, &wrong_issuer}) {
        ScriptedLobby lobby;
        auto server = serve_tls(std::ref(lobby), *tls);
        ASSERT_EQ(dnet_account_login_begin(), 0);
        EXPECT_EQ(settle(), DNET_ACCOUNT_ERROR);
        EXPECT_STREQ(dnet_account_error(), "Could not reach the lobby server to start the sign-in.");
        // No request was recorded, so the client gave up during the handshake, before it sent
        // anything about the player.
        EXPECT_TRUE(server->requests().empty());
    }
}

TEST_F(Account, PlainHttpOnlyWhenAllowedAndThenWithOneWarning) {
    ScriptedLobby lobby;
    FakeLobbyHttp server(std::ref(lobby));
    dnet_account_init(("ws://127.0.0.1:" + std::to_string(server.port()) + "/lobby").c_str());
    testing::internal::CaptureStderr();
    ASSERT_EQ(dnet_account_login_begin(), 0);
    EXPECT_EQ(settle(), DNET_ACCOUNT_ERROR);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(dnet_account_error(), "Could not reach the lobby server to start the sign-in.");
    // Checked on the server's side as well: without permission for plain HTTP not one request
    // arrives.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_NE(log.find("not sending sign-in requests unencrypted"), std::string::npos);

    // The reset drops the hooks and the path, so all of them are set again, together with the
    // permission, before init and the sign-in.
    dnet_account_reset_for_test();
    dnet_account_set_worker_sleep(count_sleep);
    dnet_account_set_url_opener(&Opener::open, &opener);
    dnet_account_set_secret_path(secret_path.c_str());
    dnet_account_set_allow_plaintext(1);
    dnet_account_init(("ws://127.0.0.1:" + std::to_string(server.port()) + "/lobby").c_str());
    testing::internal::CaptureStderr();
    ASSERT_EQ(dnet_account_login_begin(), 0);
    EXPECT_EQ(settle(), DNET_ACCOUNT_SIGNED_IN);
    // Makes further plain requests after the sign-in, so that the count below shows the warning is
    // not repeated for each one.
    ASSERT_EQ(dnet_account_set_handle("New Hero"), 0);
    log = testing::internal::GetCapturedStderr();
    size_t warnings = 0;
    // Counts the occurrences by searching on from one character after the last hit.
    for (size_t at = log.find("unencrypted"); at != std::string::npos; at = log.find("unencrypted", at + 1)) ++warnings;
    EXPECT_EQ(warnings, 1u) << log;
    for (const char* hidden : {kSecret, kSession, kNonce}) EXPECT_EQ(log.find(hidden), std::string::npos) << hidden;
    EXPECT_EQ(log.find(expected_proof(kSecret, kNonce)), std::string::npos);
}

TEST_F(Account, StoredIdentityRefreshesOncePerProcess) {
    // The line ends in CR LF. If the CR were taken as part of the secret, the proof checked below
    // would not match.
    write_file(secret_path, std::string("p1 ") + kSecret + "\r\n");
    ScriptedLobby lobby;
    auto server = serve_tls(std::ref(lobby));
    EXPECT_EQ(dnet_account_state(), DNET_ACCOUNT_SIGNED_OUT);
    // The sign-in from the stored identity begins here; until then the state is signed out
    // although the file exists.
    dnet_account_pump();
    EXPECT_EQ(settle(), DNET_ACCOUNT_SIGNED_IN);
    EXPECT_STREQ(dnet_account_session(), kSession);
    const auto reqs = server->requests();
    // Two requests: the challenge that fetches the nonce, then the session request that answers it
    // with the proof.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].body, R"({"player_id":"p1"})");
    EXPECT_EQ(reqs[1].body, std::string(R"({"player_id":"p1","nonce":")") + kNonce + R"(","proof":")" +
                                expected_proof(kSecret, kNonce) + "\"}");
    // A second pump must not refresh again, so the request count stays at two.
    dnet_account_pump();
    settle();
    EXPECT_EQ(server->requests().size(), 2u);
}

TEST_F(Account, RefusedIdentityIsDeletedButUnreachableOneIsKept) {
    // The server computes its proof from kSecret, so this secret earns a 401.
    write_file(secret_path, "p1 wrong-secret\n");
    ScriptedLobby lobby;
    {
        auto server = serve_tls(std::ref(lobby));
        dnet_account_pump();
        EXPECT_EQ(settle(), DNET_ACCOUNT_SIGNED_OUT);
        EXPECT_EQ(access(secret_path.c_str(), F_OK), -1);
        EXPECT_STREQ(dnet_account_session(), "");
    }

    dnet_account_reset_for_test();
    dnet_account_set_worker_sleep(count_sleep);
    dnet_account_set_secret_path(secret_path.c_str());
    write_file(secret_path, std::string("p1 ") + kSecret + "\n");
    uint16_t port;
    {
        // Opened and closed again just to obtain a port on which nothing listens any more.
        FakeLobbyHttp gone([](const FakeHttpRequest&) { return FakeHttpReply{}; });
        port = gone.port();
    }
    dnet_account_init(("wss://127.0.0.1:" + std::to_string(port)).c_str());
    dnet_account_pump();
    EXPECT_EQ(settle(), DNET_ACCOUNT_ERROR);
    EXPECT_STREQ(dnet_account_error(), "Could not reach the sign-in server. Your sign-in is saved; this will retry next time.");
    // The sum covers the whole test, so it also shows that the refused identity in the first half
    // was given up without a retry.
    EXPECT_EQ(g_slept_ms.load(), 1000u);  // 250 ms, then 750 ms
    // The server was not reached and so refused nothing, and the identity must survive for the
    // next start.
    EXPECT_EQ(read_file(secret_path), std::string("p1 ") + kSecret + "\n");
}

TEST_F(Account, SecretFileForms) {
    struct Case {
        const char* content;
        bool identity;
    } cases[] = {{"p1 s3cr3t\r\n", true}, {"p1 s3cr3t", true}, {"nospace\n", false}, {" s\n", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        dnet_account_reset_for_test();
        dnet_account_set_worker_sleep(count_sleep);
        dnet_account_set_secret_path(secret_path.c_str());
        write_file(secret_path, c.content);
        // 401 to everything ends a refresh after its first request. One request therefore means
        // that the file was accepted as an identity, and none means that it was not.
        auto server = serve_tls([](const FakeHttpRequest&) {
            FakeHttpReply reply;
            reply.status = 401;
            return reply;
        });
        dnet_account_pump();
        settle();
        const auto reqs = server->requests();
        ASSERT_EQ(reqs.size(), c.identity ? 1u : 0u);
        if (c.identity) {
            EXPECT_EQ(reqs[0].body, R"({"player_id":"p1"})");
        }
    }

    // The working folder's file is read and saved under the set path.
    char cwd[4096];
    // The working folder belongs to the whole process, so it is noted here and restored at the end
    // for later tests.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    write_file("netplay_secret", "p9 old-place\n");
    dnet_account_reset_for_test();
    const std::string moved = dir + "/beside_exe_secret";
    dnet_account_set_secret_path(moved.c_str());
    // init alone does the move; no pump or job is needed before the new file can be read.
    dnet_account_init(nullptr);
    EXPECT_EQ(read_file(moved), "p9 old-place\n");
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(Account, UnwritableSecretFileKeepsTheOldIdentity) {
    write_file(secret_path, "p1 old-secret\n");
    ScriptedLobby lobby;
    // The server is set up before the limit below, because its TLS files go into the test folder
    // and could not be written afterwards.
    auto server = serve_tls(std::ref(lobby));
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Exceeding the file size limit raises SIGXFSZ, which by default ends the process. Ignored, it
    // leaves the write to fail with an error.
    signal(SIGXFSZ, SIG_IGN);
    rlimit none = saved;
    none.rlim_cur = 0;  // every write fails, even for root
    setrlimit(RLIMIT_FSIZE, &none);
    // The results are only stored while the limit is in force. An ASSERT that failed here would
    // return early and leave the limit on for the rest of the process.
    const int begun = dnet_account_login_begin();
    const int state = settle();
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_EQ(begun, 0);
    // The sign-in itself still counts as successful; what is lost is the saving of the new
    // identity.
    EXPECT_EQ(state, DNET_ACCOUNT_SIGNED_IN);
    EXPECT_EQ(read_file(secret_path), "p1 old-secret\n");
    // The old identity still signs the handle request.
    lobby.set_status([](const std::string& p) { return p == "/auth/handle" ? 409 : 200; });
    EXPECT_EQ(dnet_account_set_handle("x"), -1);
    const auto reqs = server->requests();
    // Position 0 means that the body begins with this text. The scripted sign-in handed out p7, so
    // p1 shows that the identity in the file is the one in use.
    EXPECT_EQ(reqs.back().body.find(R"({"player_id":"p1",)"), 0u) << reqs.back().body;
}

TEST_F(Account, HandleChangeAndSignOut) {
    EXPECT_EQ(dnet_account_set_handle(""), -1);
    ScriptedLobby lobby;
    auto server = serve_tls(std::ref(lobby));
    // Refused while signed out, before any name is sent.
    EXPECT_EQ(dnet_account_set_handle("Nobody"), -1);
    EXPECT_STREQ(dnet_account_error(), "Sign in before changing your name.");

    // The identity is written before the module is reset and started again, so the new start finds
    // it.
    write_file(secret_path, std::string("p1 ") + kSecret + "\n");
    dnet_account_reset_for_test();
    dnet_account_set_worker_sleep(count_sleep);
    dnet_account_set_secret_path(secret_path.c_str());
    server = serve_tls(std::ref(lobby));
    dnet_account_pump();
    ASSERT_EQ(settle(), DNET_ACCOUNT_SIGNED_IN);
    // The quotes must be escaped in the request, and the control character must be left out. The
    // name shown afterwards is the server's "New Hero", not the text typed.
    EXPECT_EQ(dnet_account_set_handle("New \"Hero\"\x01"), 0);
    EXPECT_STREQ(dnet_account_handle(), "New Hero");
    auto reqs = server->requests();
    EXPECT_NE(reqs.back().body.find(R"("handle":"New \"Hero\""})"), std::string::npos) << reqs.back().body;
    // 409 for the name alone. The attempt must fail without changing the current name or ending
    // the session.
    lobby.set_status([](const std::string& p) { return p == "/auth/handle" ? 409 : 200; });
    EXPECT_EQ(dnet_account_set_handle("Taken"), -1);
    EXPECT_STREQ(dnet_account_error(), "That name can't be used. Please pick another one.");
    EXPECT_STREQ(dnet_account_handle(), "New Hero");
    EXPECT_EQ(dnet_account_state(), DNET_ACCOUNT_SIGNED_IN);

    // Returns while its job may still be running, so the test waits for the file to disappear and
    // for the revoke request to arrive.
    ASSERT_EQ(dnet_account_sign_out(), 0);
    for (int i = 0; i < 4000 && access(secret_path.c_str(), F_OK) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(server->wait_for("/auth/secret/revoke", 1));
    dnet_account_reset_for_test();  // joins the job
    reqs = server->requests();
    // The revoke request proves possession in the same way as the session request, with a nonce
    // and a proof in place of the secret.
    EXPECT_EQ(reqs.back().body, std::string(R"({"player_id":"p1","nonce":")") + kNonce + R"(","proof":")" +
                                    expected_proof(kSecret, kNonce) + "\"}");
    EXPECT_EQ(access(secret_path.c_str(), F_OK), -1);
    EXPECT_EQ(dnet_account_state(), DNET_ACCOUNT_SIGNED_OUT);
    EXPECT_STREQ(dnet_account_session(), "");
    EXPECT_STREQ(dnet_account_handle(), "");
    EXPECT_STREQ(dnet_account_username(), "");
}

TEST_F(Account, LoginCancelsARunningRefresh) {
    write_file(secret_path, std::string("p1 ") + kSecret + "\n");
    std::mutex gate_mu;
    std::condition_variable gate_cv;
    // The gate and the lobby are captured by reference and declared before the servers, so they
    // outlive the server threads. Both servers share the one gate.
    bool open = false;
    ScriptedLobby lobby;
    // The session request is answered 500, once the gate opens.
    auto gated = [&](const FakeHttpRequest& r) {
        if (r.path == "/auth/session") {
            std::unique_lock<std::mutex> lock(gate_mu);
            // Keeps the client's request open, which leaves the refresh job running for as long as
            // the test wants.
            gate_cv.wait(lock, [&] { return open; });
            FakeHttpReply failed;
            failed.status = 500;
            return failed;
        }
        return lobby(r);
    };
    auto server = serve_tls(gated);
    auto release = [&] {
        std::lock_guard<std::mutex> lock(gate_mu);
        open = true;
        gate_cv.notify_all();
    };

    // A refresh that outlasts the two seconds: the sign-in is refused.
    dnet_account_pump();
    // Waits until the request has reached the server, so the sign-in is certain to meet a running
    // refresh.
    ASSERT_TRUE(server->wait_for("/auth/session", 1));
    EXPECT_EQ(dnet_account_login_begin(), -1);
    EXPECT_STREQ(dnet_account_error(), "Still finishing the last sign-in attempt. Try again in a moment.");
    release();
    // A 500 answer alone does not explain the single request: the sign-in attempt had cancelled
    // the refresh, so it ends signed out with no second try.
    EXPECT_EQ(settle(), DNET_ACCOUNT_SIGNED_OUT);  // cancelled: no retry
    EXPECT_EQ(server->count("/auth/session"), 1u);

    // A refresh that ends within them: the sign-in starts after it.
    dnet_account_reset_for_test();
    dnet_account_set_worker_sleep(count_sleep);
    dnet_account_set_url_opener(&Opener::open, &opener);
    dnet_account_set_secret_path(secret_path.c_str());
    {
        // The gate is closed again before the second server starts, or its refresh would be
        // answered at once.
        std::lock_guard<std::mutex> lock(gate_mu);
        open = false;
    }
    auto server2 = serve_tls(gated);
    dnet_account_pump();
    ASSERT_TRUE(server2->wait_for("/auth/session", 1));
    // login_begin blocks while it waits for the refresh, so another thread has to open the gate.
    // 300 ms is well within the two seconds allowed.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release();
    });
    EXPECT_EQ(dnet_account_login_begin(), 0);
    releaser.join();
    EXPECT_EQ(settle(), DNET_ACCOUNT_SIGNED_IN);
    // One session request and one start: the cancelled refresh did not try again, and the sign-in
    // began once.
    EXPECT_EQ(server2->count("/auth/session"), 1u);
    EXPECT_EQ(server2->count("/auth/discord/start"), 1u);
}

TEST_F(Account, ReaderThreadPollsTheTextsWhileJobsRun) {
    ScriptedLobby lobby;
    auto server = serve_tls(std::ref(lobby));
    std::atomic<bool> stop{false};
    // Calls the getters without pause while the jobs replace the texts. Each strlen needs a
    // terminated string, so a text changed under the reader could make it run on.
    std::thread reader([&] {
        size_t total = 0;
        while (!stop.load()) {
            total += std::strlen(dnet_account_error()) + std::strlen(dnet_account_handle()) +
                     std::strlen(dnet_account_username()) + std::strlen(dnet_account_session()) +
                     size_t(dnet_account_state());
        }
        // EXPECT also works outside the main thread where gtest uses pthreads. The total proves
        // that the loop really read something.
        EXPECT_GT(total, 0u);
    });
    // The lobby's poll count runs on from round to round, so the sign-ins fall on polls 3, 6 and
    // 9.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(dnet_account_login_begin(), 0);
        EXPECT_EQ(settle(), DNET_ACCOUNT_SIGNED_IN);
        EXPECT_EQ(dnet_account_set_handle("Again"), 0);
    }
    // Must come before join, which would otherwise wait for ever.
    stop = true;
    reader.join();
}

TEST(AccountHttp, RepliesAndUrls) {
    char body[64];
    // A status needs 12 bytes, nine for "HTTP/1.1 " and three digits. With 11 the reply is too
    // short, and with exactly 12 it is already valid without a line end.
    EXPECT_EQ(dnet_http_parse_reply("HTTP/1.1 20", 11, body, sizeof body), DNET_HTTP_SHORT_REPLY);
    EXPECT_EQ(dnet_http_parse_reply("HTTP/1.1 202", 12, body, sizeof body), 202);
    // The status is its three digits, however many follow.
    EXPECT_EQ(dnet_http_parse_reply("HTTP/1.1 6666666666666 X", 24, body, sizeof body), 666);
    const char reply[] = "HTTP/1.1 200 OK\r\nX: y\r\n\r\n{\"a\":1}";
    // The length leaves out the literal's terminator. A capacity of 5 holds four characters and
    // the closing zero, so the body is cut to {"a" and remains a proper string.
    EXPECT_EQ(dnet_http_parse_reply(reply, sizeof reply - 1, body, 5), 200);
    EXPECT_STREQ(body, "{\"a\"");

    signal(SIGPIPE, SIG_IGN);
    FakeLobbyHttp server([](const FakeHttpRequest&) {
        FakeHttpReply r;
        // The same 11 bytes again, this time over a real connection.
        r.raw = "HTTP/1.1 20";
        r.has_raw = true;
        return r;
    });
    EXPECT_EQ(dnet_http_post("127.0.0.1", server.port(), 0, "/x", "{}", body, sizeof body), DNET_HTTP_SHORT_REPLY);
    // Names under .invalid are reserved and do not resolve, so the lookup fails on any network.
    EXPECT_EQ(dnet_http_post("no-such-host.invalid", 80, 0, "/x", "{}", body, sizeof body), DNET_HTTP_LOOKUP_FAILED);

    testing::internal::CaptureStderr();
    // 0 reports that nothing was opened. The whole of stderr is compared, so the refusal is one
    // line and nothing else is written.
    EXPECT_EQ(dnet_open_url("file:///x"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "dnet_account: refusing to open a non-http(s) URL\n");
}

TEST(AccountSha256, MatchesThePublishedVectors) {
    uint8_t d[32];
    dnet_sha256_compute("abc", 3, d);
    EXPECT_EQ(plat_hex(d, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    DNetSha256Ctx ctx;
    dnet_sha256_init(&ctx);
    // 56 bytes. With the padding byte and the 8-byte length that makes 65, one more than a block,
    // so the padding spills into a second block. "abc" fits in one.
    const char* two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // Split into 20 and 36 bytes to show that a partly filled block is carried over between calls.
    dnet_sha256_update(&ctx, two, 20);
    dnet_sha256_update(&ctx, two + 20, std::strlen(two) - 20);
    dnet_sha256_final(&ctx, d);
    EXPECT_EQ(plat_hex(d, 32), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

}  // namespace
