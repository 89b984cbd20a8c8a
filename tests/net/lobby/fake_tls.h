// A test CA and a server certificate made with OpenSSL when a test starts
// (no key is ever committed), for the fake lobby servers' TLS mode.
#pragma once

#include <cstdint>
#include <string>

struct FakeHttpTls {
    // Names the server certificate covers ("IP:127.0.0.1", "DNS:localhost").
    std::string subject_alt_names = "IP:127.0.0.1,DNS:localhost";
    // Sign the server certificate with a second CA nobody trusts.
    bool untrusted_issuer = false;
};

// A server SSL_CTX holding a fresh certificate; the trusted CA's certificate
// is written to ca_path (point SSL_CERT_FILE at it).
void* fake_tls_server_ctx(const FakeHttpTls& tls, const std::string& ca_path);

// A listening TCP socket on 127.0.0.1 (port 0: any free port); -1 on failure.
// The port it got is written to bound_port.
int fake_listen_loopback(uint16_t port, uint16_t* bound_port);
