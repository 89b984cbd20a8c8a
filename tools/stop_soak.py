#!/usr/bin/env python3
"""Stops the product at random moments and counts the runs that did not end
cleanly (a soak report, not a test).

usage: python3 tools/stop_soak.py BUILD_DIR [--modes headless,gl,gl_thread,vulkan]
                                  [--stops N] [--jobs J] [--seed S] [--keep DIR]
                                  [--product PATH]

Every run boots the demo disc in the build's product and is stopped by one
of the ways a user stops it, at a random moment from 1 ms to 5 s after its
start (a signal not before the program's own code runs, a window close not
before the window exists): SIGTERM, SIGINT, the exit
timer (PSX_EXIT_AFTER_MS), and in the windowed modes the window's close
button (WM_DELETE_WINDOW, as a window manager sends it). A run is clean when
it exits with status 0 within a minute and leaves its run report
(psx_last_run_report.json, reason "atexit") naming the stop's exit origin.

Modes: headless (--headless), gl (an OpenGL window, the renderer on the
main thread), gl_thread (the same with the OpenGL render and present
threads, PSX_RENDER_THREAD=1 PSX_PRESENT_THREAD=1) and vulkan (a Vulkan
window on lavapipe). The windowed modes run on private X servers (Xvfb), one
per job. N stops per mode (200 by default), J runs at a time (4). The
product is BUILD_DIR/quelvaron unless --product names another (a copy of an
older build, to compare).

Prints one line per run that was not clean and a summary per mode; exits 1
when any run was not clean, 2 when the product or Xvfb is missing.
"""
import argparse
import concurrent.futures
import ctypes
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

KINDS = {
    "headless": ("sigterm", "sigint", "exit_timer"),
    "gl": ("sigterm", "sigint", "exit_timer", "close"),
    "gl_thread": ("sigterm", "sigint", "exit_timer", "close"),
    "vulkan": ("sigterm", "sigint", "exit_timer", "close"),
}
ORIGIN = {"sigterm": "signal_sigterm", "sigint": "signal_sigint", "exit_timer": "exit_after_ms",
          "close": "sdl_window_close"}
RUN_LIMIT_S = 60


class X11:
    """Just enough of Xlib to find a process's window and ask it to close."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    def __init__(self):
        self.lib = ctypes.cdll.LoadLibrary("libX11.so.6")
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p),
                                   ctypes.POINTER(ctypes.c_uint)]
        lib.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                           ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                           ctypes.POINTER(ctypes.c_void_p)]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        # A window that went away between the lookup and the request is no
        # error here (Xlib's own handler would end this script).
        self.on_error = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        lib.XSetErrorHandler(self.on_error)

    def windows_of(self, display, pid):
        lib = self.lib
        d = lib.XOpenDisplay(display.encode())
        if not d:
            return []
        try:
            atom = lib.XInternAtom(d, b"_NET_WM_PID", 0)
            root, parent, children, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p(), ctypes.c_uint()
            if not lib.XQueryTree(d, lib.XDefaultRootWindow(d), ctypes.byref(root), ctypes.byref(parent),
                                  ctypes.byref(children), ctypes.byref(n)):
                return []
            found = []
            ids = ctypes.cast(children, ctypes.POINTER(ctypes.c_ulong))
            for i in range(n.value):
                kind, fmt, items, after, prop = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(),
                                                 ctypes.c_ulong(), ctypes.c_void_p())
                if lib.XGetWindowProperty(d, ids[i], atom, 0, 1, 0, 6, ctypes.byref(kind), ctypes.byref(fmt),
                                          ctypes.byref(items), ctypes.byref(after), ctypes.byref(prop)) == 0:
                    if prop.value:
                        if items.value == 1 and ctypes.cast(prop, ctypes.POINTER(ctypes.c_ulong))[0] == pid:
                            found.append(ids[i])
                        lib.XFree(prop)
            if children.value:
                lib.XFree(children)
            return found
        finally:
            lib.XCloseDisplay(d)

    def close(self, display, window):
        lib = self.lib
        d = lib.XOpenDisplay(display.encode())
        if not d:
            return False
        try:
            ev = X11.ClientMessage()
            ev.type, ev.window, ev.format = 33, window, 32
            ev.message_type = lib.XInternAtom(d, b"WM_PROTOCOLS", 0)
            ev.l[0] = lib.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
            ok = lib.XSendEvent(d, window, 0, 0, ctypes.byref(ev)) != 0
            lib.XFlush(d)
            return ok
        finally:
            lib.XCloseDisplay(d)


class Displays:
    """One private X server per job, handed out to one run at a time."""

    def __init__(self, count, first=300):
        # Numbers well above the ones other X servers on a shared machine
        # take first (-displayfd starts at 0).
        self.free, self.servers, self.lock = [], [], threading.Lock()
        number = first
        while len(self.servers) < count:
            number += 1
            if number > first + 500:
                raise RuntimeError("no free X display number")
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            server = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1280x960x24", "-nolisten", "tcp",
                                       "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            end = time.monotonic() + 30
            while server.poll() is None and not os.path.exists("/tmp/.X11-unix/X%d" % number):
                if time.monotonic() > end:
                    server.kill()
                    break
                time.sleep(0.05)
            if server.poll() is not None:
                server.wait()
                continue
            self.servers.append(server)
            self.free.append(":%d" % number)

    def take(self):
        with self.lock:
            return self.free.pop()

    def give(self, display):
        with self.lock:
            self.free.append(display)

    def stop(self):
        for s in self.servers:
            s.terminate()
            s.wait()


def command(build, product, mode):
    game, disc = os.path.join(build, "demo", "game.toml"), os.path.join(build, "demo", "demo.cue")
    args = [product, "--no-launcher", "--game", game, "--disc", disc]
    if mode == "headless":
        return args + ["--headless"]
    return args + ["--renderer", "vulkan" if mode == "vulkan" else "opengl"]


def environment(mode, display, kind, delay_s):
    env = dict(os.environ, SDL_AUDIO_DRIVER="dummy", PSX_EXIT_AFTER_MS="120000")
    for name in ("PSX_RENDER_THREAD", "PSX_PRESENT_THREAD", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    if mode == "headless":
        env["SDL_VIDEO_DRIVER"] = "offscreen"
    else:
        env.update(SDL_VIDEO_DRIVER="x11", DISPLAY=display)
        thread = "1" if mode == "gl_thread" else "0"
        env.update(PSX_RENDER_THREAD=thread, PSX_PRESENT_THREAD=thread)
    if kind == "exit_timer":
        env["PSX_EXIT_AFTER_MS"] = str(max(1, int(delay_s * 1000)))
    return env


def takes_stop_signals(pid):
    """The process catches or blocks SIGTERM (its code runs, not the loader)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
    except OSError:
        return False
    bit = 1 << (signal.SIGTERM - 1)
    return any(int(fields.get(name, "0").strip() or "0", 16) & bit for name in ("SigBlk", "SigCgt"))


def one_run(build, product, mode, kind, delay_s, display, x11, keep):
    work = tempfile.mkdtemp(prefix="stop_soak_")
    outcome = {"mode": mode, "kind": kind, "delay_s": round(delay_s, 3)}
    try:
        with open(os.path.join(work, "run.txt"), "w") as log:
            start = time.monotonic()
            run = subprocess.Popen(command(build, product, mode), cwd=work, env=environment(mode, display, kind, delay_s),
                                   stdout=log, stderr=subprocess.STDOUT)
            try:
                if kind == "close":
                    # Once the window exists, then the moment's delay.
                    while not x11.windows_of(display, run.pid) and run.poll() is None:
                        if time.monotonic() - start > RUN_LIMIT_S:
                            break
                        time.sleep(0.01)
                    time.sleep(delay_s)
                    for window in x11.windows_of(display, run.pid):
                        x11.close(display, window)
                elif kind != "exit_timer":
                    time.sleep(max(0.0, delay_s - (time.monotonic() - start)))
                    # Not before the program runs: while the system's loader
                    # still maps it, a signal's default action is all there is.
                    while not takes_stop_signals(run.pid) and run.poll() is None:
                        if time.monotonic() - start > RUN_LIMIT_S:
                            break
                        time.sleep(0.001)
                    if run.poll() is None:
                        run.send_signal(signal.SIGTERM if kind == "sigterm" else signal.SIGINT)
                status = run.wait(RUN_LIMIT_S)
            except subprocess.TimeoutExpired:
                run.kill()
                run.wait()
                status = "hang"
        outcome["status"] = status
        report = os.path.join(work, "psx_last_run_report.json")
        try:
            with open(report) as f:
                doc = json.load(f)
            outcome["origin"], outcome["reason"] = doc.get("exit_origin"), doc.get("reason")
        except (OSError, ValueError) as e:
            outcome["origin"], outcome["reason"] = None, "no report (%s)" % e.__class__.__name__
        outcome["clean"] = status == 0 and outcome["reason"] == "atexit" and outcome["origin"] == ORIGIN[kind]
        if not outcome["clean"]:
            with open(os.path.join(work, "run.txt"), errors="replace") as f:
                outcome["tail"] = f.read()[-1500:]
            if keep:
                dest = os.path.join(keep, "%s_%s_%d" % (mode, kind, int(time.time() * 1000)))
                shutil.copytree(work, dest)
                outcome["kept"] = dest
        return outcome
    finally:
        shutil.rmtree(work, ignore_errors=True)


def soak(build, product, mode, stops, jobs, rng, keep):
    displays = Displays(jobs) if mode != "headless" else None
    x11 = X11() if mode != "headless" else None
    kinds = KINDS[mode]
    plan = [(kinds[i % len(kinds)], rng.uniform(0.001, 5.0)) for i in range(stops)]

    def run(item):
        kind, delay = item
        display = displays.take() if displays else None
        try:
            return one_run(build, product, mode, kind, delay, display, x11, keep)
        finally:
            if displays:
                displays.give(display)

    results = []
    try:
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            for outcome in pool.map(run, plan):
                results.append(outcome)
                if not outcome["clean"]:
                    print("  NOT CLEAN %s" % json.dumps({k: v for k, v in outcome.items() if k != "tail"}),
                          flush=True)
                    print("    " + outcome["tail"][-600:].replace("\n", "\n    "), flush=True)
    finally:
        if displays:
            displays.stop()
    return results


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build")
    ap.add_argument("--modes", default="headless,gl,gl_thread,vulkan")
    ap.add_argument("--stops", type=int, default=200)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--keep")
    ap.add_argument("--product")
    args = ap.parse_args()
    # The product starts as from a terminal: a script started in the
    # background (nohup, "&") would pass on SIGHUP and SIGINT ignored, and an
    # ignored signal sent before the product blocks it is lost.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGHUP, signal.SIG_DFL)
    build = os.path.abspath(args.build)
    product = os.path.abspath(args.product or os.path.join(build, "quelvaron"))
    if not os.path.exists(product):
        print("stop_soak: no product %s" % product)
        return 2
    modes = [m for m in args.modes.split(",") if m]
    if any(m not in KINDS for m in modes):
        print("stop_soak: modes are %s" % ", ".join(KINDS))
        return 2
    if any(m != "headless" for m in modes) and not shutil.which("Xvfb"):
        print("stop_soak: the windowed modes need Xvfb")
        return 2
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print("stop_soak: seed %d, %d stops per mode, %d at a time" % (seed, args.stops, args.jobs), flush=True)
    failed = 0
    for mode in modes:
        began = time.monotonic()
        results = soak(build, product, mode, args.stops, args.jobs, rng, args.keep)
        bad = [r for r in results if not r["clean"]]
        crashes = [r for r in bad if isinstance(r["status"], int) and r["status"] < 0]
        hangs = [r for r in bad if r["status"] == "hang"]
        by_kind = {k: sum(1 for r in results if r["kind"] == k) for k in KINDS[mode]}
        print("stop_soak: %-9s %d stops (%s): %d clean, %d crashes, %d hangs, %d other (%.0f s)" %
              (mode, len(results), ", ".join("%s %d" % kv for kv in by_kind.items()), len(results) - len(bad),
               len(crashes), len(hangs), len(bad) - len(crashes) - len(hangs), time.monotonic() - began),
              flush=True)
        failed += len(bad)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
