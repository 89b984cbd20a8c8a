/*
 * Makes throwaway TLS credentials and loopback sockets for the fake servers. Each call to
 * fake_tls_server_ctx creates two CAs and one server certificate, signed by whichever CA the
 * options choose, and writes only the first CA to disk for clients to trust. make_cert covers both
 * roles: without an issuer it makes a self-signed CA, with one a server certificate.
 */
#include "net/lobby/fake_tls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace {

EVP_PKEY* new_key() { return EVP_EC_gen("P-256"); }

// `value` uses OpenSSL's configuration syntax. Some values are worked out from the certificates in
// the context: "hash" is taken from the subject's public key, so the key must be set before this
// is called.
bool add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores its own copy, so ext is freed whether or not adding it worked.
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `key` signed by `issuer`/`issuer_key` (itself when null).
X509* make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, const std::string& sans) {
    // Kept across calls so that certificates made in one process get different serial numbers.
    static long serial = 1;
    X509* x = X509_new();
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    // Valid from an hour ago until a day from now, so a slightly slow clock does not find it not
    // yet valid.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509* signer = issuer ? issuer : x;
    X509_set_issuer_name(x, X509_get_subject_name(signer));
    if (!issuer) {
        add_ext(x, x, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(x, x, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_ext(x, x, NID_subject_key_identifier, "hash");
    } else {
        add_ext(x, signer, NID_basic_constraints, "CA:FALSE");
        add_ext(x, signer, NID_subject_alt_name, sans.c_str());
        add_ext(x, signer, NID_ext_key_usage, "serverAuth");
    }
    // Signing has to come last, because the signature covers everything set above.
    X509_sign(x, issuer_key ? issuer_key : key, EVP_sha256());
    return x;
}

void write_pem(const std::string& path, X509* cert) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return;
    PEM_write_X509(f, cert);
    std::fclose(f);
}

}  // namespace

// The caller owns the returned SSL_CTX and must release it with SSL_CTX_free.
void* fake_tls_server_ctx(const FakeHttpTls& tls, const std::string& ca_path) {
    EVP_PKEY* ca_key = new_key();
    X509* ca = make_cert(ca_key, "Quelvaron Test CA", nullptr, nullptr, "");
    write_pem(ca_path, ca);
    EVP_PKEY* other_key = new_key();
    X509* other = make_cert(other_key, "Untrusted Test CA", nullptr, nullptr, "");
    EVP_PKEY* key = new_key();
    X509* cert = tls.untrusted_issuer ? make_cert(key, "lobby", other, other_key, tls.subject_alt_names)
                                      : make_cert(key, "lobby", ca, ca_key, tls.subject_alt_names);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    // The context holds its own references to the certificate and key, so the local ones can go.
    X509_free(cert);
    X509_free(ca);
    X509_free(other);
    EVP_PKEY_free(key);
    EVP_PKEY_free(ca_key);
    EVP_PKEY_free(other_key);
    return ctx;
}

int fake_listen_loopback(uint16_t port, uint16_t* bound_port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads the address back because with port 0 the kernel picks the port. On failure
    // bound_port is left untouched.
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *bound_port = ntohs(addr.sin_port);
    return fd;
}
