// The low-level SHA-256 calls keep HMAC off the heap (the EVP forms allocate
// a context per call).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "platform/plat_crypto.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/plat_file.h"

namespace {

// Bytes asked for per read: 1 << 20 is 1 MiB, the size of the one buffer that is reused for the
// whole file.
constexpr size_t kFileChunk = 1 << 20;

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// A context that could not be allocated and one that could not be initialised both come back as
// null, so callers need a single test.
MdCtx begin_sha256() {
    MdCtx ctx(EVP_MD_CTX_new());
    if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) ctx.reset();
    return ctx;
}

// Finalising uses the context up: it takes no more data until it is initialised again. The length
// check rejects any digest that would not fill out->bytes exactly.
bool end_sha256(EVP_MD_CTX* ctx, plat_sha256_digest* out) {
    unsigned int len = 0;
    return EVP_DigestFinal_ex(ctx, out->bytes, &len) == 1 && len == PLAT_SHA256_BYTES;
}

void set_error(std::string* err, const std::string& what) {
    if (err) *err = what;
}

}  // namespace

plat_sha256_digest plat_sha256(const void* data, size_t size) {
    plat_sha256_digest out{};
    MdCtx ctx = begin_sha256();
    // The order matters: the null test short-circuits before ctx.get() reaches libcrypto.
    if (!ctx || EVP_DigestUpdate(ctx.get(), data, size) != 1 || !end_sha256(ctx.get(), &out)) {
        std::fputs("quelvaron: libcrypto failed to compute SHA-256\n", stderr);
        std::abort();
    }
    return out;
}

// An empty failure string means all is well so far and keeps the loop running. out is filled only
// after the last byte was read, and err is written only on failure.
bool plat_sha256_fd(int fd, plat_sha256_digest* out, std::string* err) {
    MdCtx ctx = begin_sha256();
    std::vector<uint8_t> buf(kFileChunk);
    std::string failure = ctx ? "" : "digest setup failed";
    off_t at = 0;
    while (failure.empty()) {
        ssize_t n = pread(fd, buf.data(), buf.size(), at);
        // A signal interrupted the read before any data came; at has not moved, so the same range
        // is read again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failure = std::string("read: ") + std::strerror(errno);
        // Zero is the end of the file and leaves failure empty, so the digest is completed below;
        // a negative count has already set it.
        if (n <= 0) break;
        at += n;
        if (EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n)) != 1) failure = "digest failed";
    }
    if (failure.empty() && !end_sha256(ctx.get(), out)) failure = "digest failed";
    if (!failure.empty()) set_error(err, failure);
    return failure.empty();
}

bool plat_sha256_file(const std::string& path, plat_sha256_digest* out, std::string* err) {
    // A FIFO or device would block or never end: only a regular file is hashed.
    std::string why;
    int fd = plat_open_regular_file(path, nullptr, &why);
    if (fd < 0) {
        set_error(err, "open " + path + ": " + why);
        return false;
    }
    const bool ok = plat_sha256_fd(fd, out, &why);
    close(fd);
    if (!ok) set_error(err, "sha256 of " + path + ": " + why);
    return ok;
}

std::string plat_hex(const void* data, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto* p = static_cast<const uint8_t*>(data);
    std::string out(size * 2, '\0');
    for (size_t i = 0; i < size; ++i) {
        // High four bits first: 0xA7 gives index 10, then 7, and so "a7".
        out[2 * i] = kDigits[p[i] >> 4];
        out[2 * i + 1] = kDigits[p[i] & 0x0F];
    }
    return out;
}

// On false the front of out may already be overwritten. A size of 0 succeeds without asking the
// kernel.
bool plat_random_bytes(void* out, size_t size) {
    auto* p = static_cast<uint8_t*>(out);
    // getrandom may return fewer bytes than asked for large requests or when a
    // signal arrives.
    while (size > 0) {
        ssize_t n = getrandom(p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void plat_hmac_sha256(const void* key, size_t key_size, const void* data, size_t size,
                      uint8_t out[PLAT_HMAC_SHA256_BYTES]) {
    constexpr size_t kBlock = 64;
    // Starts as zeros so that the key is padded to a full block: a 20-byte key leaves 44 zero
    // bytes, while a 65-byte key is first hashed to 32 bytes and leaves 32.
    uint8_t k0[kBlock] = {};
    if (key_size > kBlock) {
        SHA256(static_cast<const uint8_t*>(key), key_size, k0);
    } else if (key_size) {
        std::memcpy(k0, key, key_size);
    }
    uint8_t pad[kBlock];
    uint8_t inner[PLAT_HMAC_SHA256_BYTES];
    SHA256_CTX ctx;
    // Inner pass: hash of the key block XOR 0x36 followed by the data.
    for (size_t i = 0; i < kBlock; ++i) pad[i] = k0[i] ^ 0x36;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, pad, kBlock);
    SHA256_Update(&ctx, data, size);
    SHA256_Final(inner, &ctx);
    // Outer pass: the pad is rebuilt from k0, which must still be intact here, and hashed in front
    // of the inner digest.
    for (size_t i = 0; i < kBlock; ++i) pad[i] = k0[i] ^ 0x5c;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, pad, kBlock);
    SHA256_Update(&ctx, inner, sizeof inner);
    SHA256_Final(out, &ctx);
    // A plain memset of locals about to go out of scope may be optimised away; OPENSSL_cleanse is
    // not.
    OPENSSL_cleanse(k0, sizeof k0);
    OPENSSL_cleanse(pad, sizeof pad);
}

bool plat_equal_const_time(const void* a, const void* b, size_t size) {
    // Zero or non-zero is all CRYPTO_memcmp tells, not an order. Both buffers must hold size
    // bytes.
    return CRYPTO_memcmp(a, b, size) == 0;
}
