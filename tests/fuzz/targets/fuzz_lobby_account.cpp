// What the lobby server answers to sign-in, session, name and sign-out
// requests is hostile input, and so is the saved sign-in file: the HTTP
// replies (status line, headers, body) and the JSON fields the account reads
// from them. The account's jobs run on the fuzzer's thread; the HTTP
// transport hands out the input's replies in turn.
//
// Input: segments separated by NUL bytes: the sign-in file, then raw HTTP
// replies for the requests in the order they are made.
#include <cstdint>
#include <string>
#include <vector>

#include "net/lobby/dnet_account.h"
#include "net/lobby/dnet_http.h"

#include "runtime/devices/fuzz/fuzz_scratch.h"

namespace {

std::vector<std::string> s_replies;
size_t s_next = 0;

int open_nothing(const char*, void*) {
    return 1;
}

void no_sleep(uint32_t) {}

}  // namespace

extern "C" int __wrap_dnet_http_post(const char*, int, int, const char*, const char*, char* body_out,
                                     size_t body_size) {
    if (s_next >= s_replies.size()) return DNET_HTTP_CONNECT_FAILED;
    const std::string& raw = s_replies[s_next++];
    return dnet_http_parse_reply(raw.data(), raw.size(), body_out, body_size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && parts.size() < 32) {
            parts.emplace_back();
        } else {
            parts.back().push_back(static_cast<char>(data[i]));
        }
    }
    const auto secret = fuzz_scratch_file("netplay_secret", reinterpret_cast<const uint8_t*>(parts[0].data()),
                                          parts[0].size());
    s_replies.assign(parts.begin() + 1, parts.end());
    s_next = 0;

    dnet_account_reset_for_test();
    dnet_account_set_secret_path(secret.c_str());
    dnet_account_set_url_opener(open_nothing, nullptr);
    dnet_account_set_worker_sleep(no_sleep);
    dnet_account_init("wss://lobby.invalid:8765/lobby");
    for (int job = 1; job <= 4; ++job) dnet_account_run_job_for_test(job, "Fuzz");
    return 0;
}
