"""Effect of profile-guided optimisation on the demo's frame time (a speed
report, not a test).

usage: python3 bench_pgo.py BUILD_DIR [--frames N] [--runs R] [--train-ms T] [--work DIR] [--keep]

A copy of BUILD_DIR's demo project is rebuilt plainly (`rebuild`), and its
harness runs the demo disc headless for N frames (default 1200) R times
(default 5); then `rebuild --force-pgo --pgo-video` instruments the game
code, trains the product on the demo disc for T ms (default 30000) and
builds it again with the profile, and the harness runs the same frames.
Reported: the fastest and the median wall time per frame of each build
(start-up included, from unpaced headless runs: the harness draws as fast as
it can) and their ratios; on a shared machine the fastest run says more.
Run it on an otherwise idle machine.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(argv, cwd=None, env=None):
    done = subprocess.run(argv, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          errors="replace")
    if done.returncode != 0:
        sys.exit("%s exited %d:\n%s" % (argv[0], done.returncode, done.stdout[-4000:]))
    return done.stdout


def rebuild(project, extra=(), env=None):
    cli = os.path.join(project, "quelvaron", "quelvaron_cli.py")
    base = [sys.executable, cli, "rebuild", "--project-root", project, "--config", "game.toml", "--build-dir",
            os.path.join(project, "build-release"), "--exe-basename", "quelvaron"]
    run(base + ["--target", "quelvaron"] + list(extra), cwd=project, env=env)
    # The harness links the same game objects.
    run(["cmake", "--build", os.path.join(project, "build-release"), "--target", "quelvaron-harness"])


def frame_ms(project, disc, frames, runs):
    harness = os.path.join(project, "build-release", "quelvaron-harness")
    out = os.path.join(project, "bench-out")
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy")
    times = []
    for _ in range(runs):
        shutil.rmtree(out, ignore_errors=True)
        start = time.perf_counter()
        run([harness, "--disc", disc, "--game", os.path.join(project, "game.toml"), "--out", out, "--frames",
             str(frames)], env=env)
        times.append((time.perf_counter() - start) * 1000.0 / frames)
    return times


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("build")
    p.add_argument("--frames", type=int, default=1200)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--train-ms", type=int, default=30000)
    p.add_argument("--work")
    p.add_argument("--keep", action="store_true")
    args = p.parse_args()
    build = os.path.abspath(args.build)
    disc = os.path.join(build, "demo", "demo.cue")
    work = os.path.abspath(args.work or os.path.join(build, "bench-pgo"))
    shutil.rmtree(work, ignore_errors=True)
    project = os.path.join(work, "project")
    shutil.copytree(os.path.join(build, "demo", "project"), project, symlinks=True,
                    ignore=shutil.ignore_patterns("build-release"))
    try:
        rebuild(project)
        plain = frame_ms(project, disc, args.frames, args.runs)
        env = dict(os.environ, QUELVARON_PGO_TRAIN_MS=str(args.train_ms))
        rebuild(project, ["--disc", disc, "--force-pgo", "--pgo-video"], env=env)
        pgo = frame_ms(project, disc, args.frames, args.runs)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    print("demo, %d frames x %d runs, harness wall time per frame (fastest, median):" % (args.frames, args.runs))
    for name, times in (("plain build", plain), ("PGO build", pgo)):
        print("  %-12s %.3f ms, %.3f ms  (%s)" % (name + ":", min(times), statistics.median(times),
                                                 ", ".join("%.3f" % t for t in times)))
    print("  PGO / plain: %.3f fastest, %.3f median" % (min(pgo) / min(plain),
                                                         statistics.median(pgo) / statistics.median(plain)))


if __name__ == "__main__":
    main()
