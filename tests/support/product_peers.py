"""Helpers for end-to-end tests that run the product as netplay peers, each in a folder of its own
with its output in run.log there."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile

# The match key both peers are given.
NET_KEY = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
# A late, lossy link for both peers (each adds its own DNET_SIM_SEED).
LOSSY_LINK = {"DNET_SIM_LATENCY_MS": "150", "DNET_SIM_JITTER_MS": "30", "DNET_SIM_LOSS_PCT": "5"}


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def free_udp_ports():
    """Two different free ports for the two peers."""
    a, b = free_udp_port(), free_udp_port()
    while b == a:
        b = free_udp_port()
    return a, b


def log_of(folder):
    with open(os.path.join(folder, "run.log"), "rb") as f:
        return f.read().decode(errors="replace")


def tail(folder, lines=30):
    return "\n".join(log_of(folder).splitlines()[-lines:])


def peer_env(seed, **more):
    """A headless peer's environment: scripted pads from tick 64 drawn from seed, diagnostics on,
    plus the variables in more."""
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy", PSX_NET_KEY=NET_KEY,
               PSX_NET_TEST_INPUT_SEED=str(seed), PSX_NET_TEST_INPUT_FROM="64", PSX_NET_DIAG="1", **more)
    env.pop("PSX_EXIT_AFTER_MS", None)
    return env


def product_args(product, folder, cue, extra):
    """The product playing the folder's game.toml and disc cue, headless, then extra."""
    return [product, "--no-launcher", "--headless", "--game", os.path.join(folder, "game.toml"), "--disc",
            os.path.join(folder, cue)] + extra


def start_peer(args, folder, env):
    """Starts args in folder with its output in run.log there; the process and the open log."""
    out = open(os.path.join(folder, "run.log"), "wb")
    return subprocess.Popen(args, cwd=folder, env=env, stdout=out, stderr=subprocess.STDOUT), out


def run_in_work_folder(prefix, body, parent=None):
    """Runs body(work) in a new temporary folder (under parent when given), removed afterwards unless
    body failed (a SystemExit, as fail() raises): then its logs are kept and their place printed.
    Prints "ok"."""
    work = tempfile.mkdtemp(prefix=prefix, dir=parent)
    keep = False
    try:
        body(work)
    except SystemExit:
        keep = True
        print("logs kept in " + work)
        raise
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)
    print("ok")
