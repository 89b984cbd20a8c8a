/*
 * Computes SHA-256 over memory in init, update and final steps, and over whole files read in
 * chunks. The portable code keeps its state in the caller's context: chaining words, total byte
 * count and a partly filled 64-byte block carried from one update to the next. File hashing tries
 * libcrypto first; if that fails, the portable code starts again from offset 0, which works
 * because reads pass an explicit offset. A read error ends the attempt with no second pass.
 */
#include "runtime/devices/digest.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/plat_file.h"

namespace {

constexpr size_t kFileChunkBytes = 1u << 20;

// One word per round, used in order by sha256_compress; a single changed entry would change the
// digests.
constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

inline uint32_t rotr(uint32_t x, int n) {
    // n must stay within 1 to 31, since a shift by 32 is undefined; the callers here pass 2 to 25.
    return (x >> n) | (x << (32 - n));
}

void sha256_compress(uint32_t state[8], const uint8_t* block) {
    uint32_t w[64];
    // Words are built big-endian byte by byte, so neither host byte order nor the alignment of
    // block matters: 61 62 63 80 becomes 0x61626380.
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t(block[i * 4]) << 24) | (uint32_t(block[i * 4 + 1]) << 16) |
               (uint32_t(block[i * 4 + 2]) << 8) | uint32_t(block[i * 4 + 3]);
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 =
            h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The shift runs from h up to a so that each variable takes its neighbour's old value; t1
        // and t2 must be computed before it.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The rounds' result is added to the incoming state, not stored over it; this chains the
    // blocks and keeps the compression from being run backwards.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

struct EvpContextDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Feeds the file to `update` chunk by chunk until its end; false on a read error.
template <class Update>
bool stream_file(int fd, std::vector<uint8_t>& chunk, Update update) {
    for (uint64_t at = 0;;) {
        const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), off_t(at));
        // An interrupted read is retried at the same offset, since at has not moved. A short read
        // needs no special case: at advances by what arrived.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!update(chunk.data(), size_t(n))) return false;
        at += uint64_t(n);
    }
}

// Keeps the two failures apart: a provider failure is worth a portable pass, a read failure is
// not.
enum class ProviderResult { kOk, kProviderFailed, kReadFailed };

// System provider pass; on a provider failure the caller hashes again itself.
ProviderResult hash_with_provider(int fd, std::vector<uint8_t>& chunk, uint8_t digest[32]) {
    std::unique_ptr<EVP_MD_CTX, EvpContextDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return ProviderResult::kProviderFailed;
    bool provider_ok = true;
    const bool read = stream_file(fd, chunk, [&](const uint8_t* data, size_t n) {
        provider_ok = EVP_DigestUpdate(ctx.get(), data, n) == 1;
        return provider_ok;
    });
    // Tested before read, because stream_file returns false both for a failed read and for an
    // update that refused the data.
    if (!provider_ok) return ProviderResult::kProviderFailed;
    if (!read) return ProviderResult::kReadFailed;
    unsigned int length = 0;
    return EVP_DigestFinal_ex(ctx.get(), digest, &length) == 1 && length == 32 ? ProviderResult::kOk
                                                                              : ProviderResult::kProviderFailed;
}

bool hash_portable(int fd, std::vector<uint8_t>& chunk, uint8_t digest[32]) {
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    if (!stream_file(fd, chunk, [&](const uint8_t* data, size_t n) {
            psx_sha256_update(&ctx, data, n);
            return true;
        }))
        return false;
    psx_sha256_final(&ctx, digest);
    return true;
}

}  // namespace

extern "C" void psx_sha256_init(PsxSha256Context* context) {
    static constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(context->state, kInitial, sizeof(kInitial));
    context->length = 0;
    context->pending = 0;
    std::memset(context->block, 0, sizeof(context->block));
}

// Fills a pending block first, then compresses whole blocks straight from the input, then stores
// the tail. With 60 bytes pending and 100 new ones, 4 complete the block, 64 are compressed in
// place and 32 stay pending.
extern "C" void psx_sha256_update(PsxSha256Context* context, const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || length == 0) return;
    context->length += length;
    if (context->pending > 0) {
        size_t take = std::min<size_t>(64 - size_t(context->pending), length);
        std::memcpy(context->block + context->pending, p, take);
        context->pending += take;
        p += take;
        length -= take;
        // The input is used up here. Falling through would set pending to 0 and lose the collected
        // bytes.
        if (context->pending < 64) return;
        sha256_compress(context->state, context->block);
        context->pending = 0;
    }
    while (length >= 64) {
        sha256_compress(context->state, p);
        p += 64;
        length -= 64;
    }
    std::memcpy(context->block, p, length);
    context->pending = length;
}

// Pads with 0x80, zeros and the bit length. The state is not reset, so the context needs
// psx_sha256_init before it hashes another message.
extern "C" void psx_sha256_final(PsxSha256Context* context, uint8_t out[32]) {
    const uint64_t bits = context->length * 8u;
    size_t used = size_t(context->pending);
    context->block[used++] = 0x80;
    // The length needs the last 8 bytes of a block. 55 pending bytes give used 56 and fit; 56 give
    // 57, so this block is zero-filled and compressed and the length goes into another.
    if (used > 56) {
        std::memset(context->block + used, 0, 64 - used);
        sha256_compress(context->state, context->block);
        used = 0;
    }
    std::memset(context->block + used, 0, 56 - used);
    for (int i = 0; i < 8; ++i) context->block[56 + i] = uint8_t(bits >> (56 - 8 * i));
    sha256_compress(context->state, context->block);
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 4; ++b) out[i * 4 + b] = uint8_t(context->state[i] >> (24 - 8 * b));
    context->pending = 0;
}

extern "C" void psx_sha256_compute(const void* data, size_t length, uint8_t out[32]) {
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, data, length);
    psx_sha256_final(&ctx, out);
}

PsxFileHashResult psx_sha256_file(const std::string& path, uint8_t out[32]) {
    // Only a regular file: a folder or a FIFO would fail later or block.
    const int fd = plat_open_regular_file(path, nullptr, nullptr);
    if (fd < 0) return PsxFileHashOpenFailed;
    std::vector<uint8_t> chunk(kFileChunkBytes);
    // A local buffer, so a failed attempt leaves out untouched.
    uint8_t digest[32];
    ProviderResult provider = hash_with_provider(fd, chunk, digest);
    const bool ok = provider == ProviderResult::kOk ||
                    (provider == ProviderResult::kProviderFailed && hash_portable(fd, chunk, digest));
    ::close(fd);
    if (!ok) return PsxFileHashReadFailed;
    std::memcpy(out, digest, sizeof(digest));
    return PsxFileHashOk;
}
