"""The test program quelvaron-debughost on the demo disc with the OpenGL
renderer on a private X server, driven through its debug server: for the
end-to-end tests written in Python.

    sys.exit(debughost_session.main(BUILD_DIR, drive))

drive(client, run, work, build) talks to the server (run is the process,
work its working folder) and raises Failure when something is wrong; main
returns 0, 1 (the failure and the run's log printed) or 77 (no Xvfb). With
`game`, a game.toml to start instead of the demo's, `disc`, a disc image
instead of the demo's, and `env`, more of the environment.
Every wait polls with a deadline; nothing passes on a fixed sleep.
"""
import json
import os
import socket
import subprocess
import time

import private_x


class Failure(Exception):
    pass


def log_text(path):
    with open(path, errors="replace") as f:
        return f.read()


def wait_for(what, check, seconds, run=None):
    end = time.time() + seconds
    while time.time() < end:
        got = check()
        if got:
            return got
        if run is not None and run.poll() is not None:
            raise Failure("the product ended (status %d) while waiting for %s" % (run.returncode, what))
        time.sleep(0.1)
    raise Failure("timed out waiting for " + what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Client:
    """One request per connection, as the server reads one line each."""

    def __init__(self, port, token):
        self.port, self.token, self.next_id = port, token, 1

    def ask(self, cmd, **args):
        request = dict(args, cmd=cmd, id=self.next_id, token=self.token)
        self.next_id += 1
        with socket.create_connection(("127.0.0.1", self.port), timeout=45) as s:
            s.sendall((json.dumps(request) + "\n").encode())
            data = b""
            while not data.endswith(b"\n"):
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        return json.loads(data.decode(errors="replace"))


def run_session(build, work, env, log, drive, ready_lines, game=None, disc=None):
    port = free_port()
    env = dict(env, PSX_DEBUG_SERVER_PORT=str(port))
    with open(log, "w") as out:
        run = subprocess.Popen([os.path.join(build, "quelvaron-debughost"), "--no-launcher", "--renderer", "opengl",
                                "--game", game or os.path.join(build, "demo", "game.toml"),
                                "--disc", disc or os.path.join(build, "demo", "demo.cue")],
                               cwd=work, env=env, stdout=out, stderr=subprocess.STDOUT)
    try:
        wait_for("the debug server", lambda: "debug server LISTENING on 127.0.0.1:%d" % port in log_text(log),
                 90, run)
        for what, line in ready_lines:
            wait_for(what, lambda: line in log_text(log), 90, run)
        token_path = os.path.join(env["XDG_RUNTIME_DIR"], "quelvaron", "debug-%d.token" % port)
        client = Client(port, open(token_path).read().strip())
        drive(client, run, work, build)
        client.ask("quit")
        status_code = run.wait(60)
        if status_code != 0:
            raise Failure("quit ended the run with status %d" % status_code)
    finally:
        if run.poll() is None:
            run.terminate()
            try:
                run.wait(10)
            except subprocess.TimeoutExpired:
                run.kill()
                run.wait()


def main(build, drive, ready_lines=(("the game", "bios phase: end=game_entry"),), game=None, env=None, disc=None):
    build = os.path.abspath(build)
    more_env = env or {}
    with private_x.server("1280x960") as x:
        if x is None:
            print("no Xvfb, or it did not start; skipped")
            return 77
        runtime_dir = os.path.join(x.work, "run")
        os.mkdir(runtime_dir, 0o700)
        env = dict(os.environ, DISPLAY=x.display, SDL_VIDEO_DRIVER="x11", SDL_AUDIO_DRIVER="dummy",
                   PSX_EXIT_AFTER_MS="240000", XDG_RUNTIME_DIR=runtime_dir)
        env.pop("PSX_OVERLAY", None)
        env.pop("PSX_DEBUG_OUT_DIR", None)
        env.update(more_env)
        log = os.path.join(x.work, "run.txt")
        try:
            run_session(build, x.work, env, log, drive, ready_lines, game, disc)
        except Failure as e:
            print(e)
            if os.path.exists(log):
                print(log_text(log)[-4000:])
            return 1
        return 0
