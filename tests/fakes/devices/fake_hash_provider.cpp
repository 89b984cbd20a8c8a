/*
 * Sits between the code under test and libcrypto's digest calls, forwarding them unless a failure
 * mode is set. The mode stays in force until it is changed.
 */
#include "fakes/devices/fake_hash_provider.h"

#include <openssl/evp.h>

namespace {
FakeHashFailure s_mode = FakeHashFailure::kNone;
int s_calls = 0;
}  // namespace

void fake_hash_provider_fail(FakeHashFailure mode) {
    s_mode = mode;
}
int fake_hash_provider_calls() {
    return s_calls;
}

extern "C" {
int __real_EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl);
int __real_EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, size_t count);

int __wrap_EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) {
    // Counts set-ups only, refused ones included; updates are not counted.
    ++s_calls;
    if (s_mode == FakeHashFailure::kRefuseAlgorithm) return 0;
    return __real_EVP_DigestInit_ex(ctx, type, impl);
}

int __wrap_EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, size_t count) {
    // OpenSSL reports failure as 0, and the digest context is left untouched.
    if (s_mode == FakeHashFailure::kFailUpdate) return 0;
    return __real_EVP_DigestUpdate(ctx, data, count);
}
}
