"""Serves a folder over HTTPS on 127.0.0.1:443 and runs the cover test's
inner case against it. Started inside a private network namespace
(unshare -rn), so nothing outside the test can reach it or be reached.

    cover_https_fixture.py FOLDER TEST_BINARY [GTEST_FILTER]

FOLDER holds cert.pem, key.pem and the files to serve; the inner run takes
the tests of GTEST_FILTER (default CoverRealCurl.*).
"""
import functools
import http.server
import os
import ssl
import subprocess
import sys
import threading


def main():
    folder, binary = sys.argv[1], sys.argv[2]
    tests = sys.argv[3] if len(sys.argv) > 3 else "CoverRealCurl.*"
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 443), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    env = dict(os.environ, CURL_CA_BUNDLE=os.path.join(folder, "cert.pem"), QUELVARON_COVER_HTTPS_INNER="1")
    result = subprocess.run([binary, "--gtest_filter=" + tests], env=env)
    server.shutdown()
    return result.returncode


if __name__ == "__main__":
    sys.exit(main())
