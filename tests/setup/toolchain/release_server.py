"""A release site on the loopback address for the release-query tests.

Prints its port, then serves until killed. The latest-release page of a
repository whose owner is "tagged" redirects to its tag page, as the real
site does; any other latest-release page answers without a redirect. The
release-query service answers nothing (404), so the page is the fallback.
"""
import http.server
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self):
        path = self.path
        if path.startswith("/repos/"):
            self.send_response(404)
        elif path.endswith("/releases/latest") and path.startswith("/tagged/"):
            self.send_response(302)
            self.send_header("Location", path[: -len("latest")] + "tag/v1.0.15")
        elif path.endswith("/releases/latest") or "/releases/tag/" in path:
            self.send_response(200)
        else:
            self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_GET = answer
    do_HEAD = answer

    def log_message(self, *args):
        pass


def main():
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
