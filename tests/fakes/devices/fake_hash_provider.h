// Fault injection for the system SHA-256 provider. The test binary links with
// -Wl,--wrap=EVP_DigestInit_ex,--wrap=EVP_DigestUpdate so these wrappers sit in front of libcrypto.
#pragma once

enum class FakeHashFailure {
    kNone,
    kRefuseAlgorithm,  // the provider cannot set up SHA-256
    kFailUpdate,       // the provider fails part-way through the data
};

void fake_hash_provider_fail(FakeHashFailure mode);
int fake_hash_provider_calls();
