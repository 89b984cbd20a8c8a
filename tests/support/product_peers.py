"""Helpers for end-to-end tests that run the product as netplay peers, each in a folder of its own
with its output in run.log there."""
import os
import socket
import sys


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
