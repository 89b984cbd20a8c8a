#!/usr/bin/env python3
"""The product in a portable folder of its own (its players' files beside it)
on a small memory file system (in a mount namespace of the test's own,
unshare -rm), started twice on the demo:

1. Beside it lie the temporaries that writes killed in the middle leave
   (settings.toml, keybinds.ini and input.ini, a memory card, a replay
   recorded from power-on, the run report): the start removes those of
   writers that no longer run and leaves a running writer's alone.
2. The file system is then full. The start still runs to its end (nothing
   it would write changed: mods/state.toml is not written again), and the
   run report it cannot write is named with the system's reason while the
   earlier one stays.

usage: full_disk_e2e.py BUILD_DIR (exit 77: no mount namespace here)
"""
import os
import shutil
import subprocess
import sys
import tempfile

BUILD = os.path.abspath(sys.argv[1])
SKIP = 77

INSIDE = r"""
set -u
build="$1" mnt="$2" out="$3" dead="$4" live="$5"
mount -t tmpfs -o size=80m tmpfs "$mnt" || exit 3
cp "$build/quelvaron" "$mnt/"
for f in lib bios assets overlay_toolchain chat_filter_words.txt; do ln -s "$build/$f" "$mnt/$f"; done
cd "$mnt"
# A portable program folder keeps the player's files beside the program.
: >portable.txt
mkdir -p replays mods
for f in settings.toml.$dead.tmp keybinds.ini.$dead.tmp input.ini.$dead.tmp .card1.mcd.tmp-$dead-0 \
         replays/.QVTD-boot-20240101T000000Z.psxrpl.tmp-$dead-0 psx_last_run_report.json.tmp \
         replays/.QVTD-boot-20240101T000002Z.partial.psxrpl.tmp.tmp-$dead-1 \
         settings.toml.$live.tmp replays/.QVTD-boot-20240101T000001Z.psxrpl.tmp-$live-0; do
  echo half >"$f"
done
run() {
  SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy PSX_EXIT_AFTER_MS=3000 ./quelvaron --no-launcher "$@" \
    --game "$build/demo/game.toml" --disc "$build/demo/demo.cue"
}
run >"$out/first.txt" 2>&1
echo $? >"$out/first.rc"
find . -name '*tmp*' -not -path './overlay_toolchain*' | sort >"$out/left.txt"

printf 'format_version = 2\n' >mods/state.toml
printf '{"reason": "an earlier run"}\n' >psx_last_run_report.json
dd if=/dev/zero of=filler bs=1M count=200 2>/dev/null
dd if=/dev/zero of=filler2 bs=4k count=1000 2>/dev/null
run --headless >"$out/full.txt" 2>&1
echo $? >"$out/full.rc"
cp mods/state.toml "$out/state.toml"
cp psx_last_run_report.json "$out/report.json"
"""


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def read(path):
    with open(path, errors="replace") as f:
        return f.read()


def main():
    probe = subprocess.run(["unshare", "-rm", "true"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if probe.returncode != 0:
        print("skipped: unshare -rm is unavailable: " + probe.stdout.strip())
        sys.exit(SKIP)
    work = tempfile.mkdtemp(prefix="full_disk_e2e_")
    try:
        mnt, out = os.path.join(work, "mnt"), os.path.join(work, "out")
        os.makedirs(mnt)
        os.makedirs(out)
        gone = subprocess.Popen(["true"])
        gone.wait()
        inner = subprocess.run(["unshare", "-rm", "bash", "-c", INSIDE, "full_disk", BUILD, mnt, out,
                                str(gone.pid), str(os.getpid())],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=240)
        if inner.returncode == 3:
            print("skipped: no tmpfs mount in the namespace: " + inner.stdout.strip())
            sys.exit(SKIP)
        if inner.returncode != 0 or not os.path.exists(os.path.join(out, "full.rc")):
            fail("the runs did not finish: %d\n%s" % (inner.returncode, inner.stdout))

        first = read(os.path.join(out, "first.txt"))
        if read(os.path.join(out, "first.rc")).strip() != "0":
            fail("the first start exited %s\n%s" % (read(os.path.join(out, "first.rc")).strip(), first))
        left = read(os.path.join(out, "left.txt")).split()
        kept = ["./replays/.QVTD-boot-20240101T000001Z.psxrpl.tmp-%d-0" % os.getpid(),
                "./settings.toml.%d.tmp" % os.getpid()]
        if sorted(left) != sorted(kept):
            fail("temporaries after the start: %s (a running writer's only should stay)\n%s" % (left, first))

        full = read(os.path.join(out, "full.txt"))
        if read(os.path.join(out, "full.rc")).strip() != "0" or "PSX_EXIT_AFTER_MS reached" not in full:
            fail("the start on a full disk exited %s\n%s" % (read(os.path.join(out, "full.rc")).strip(), full))
        if "cannot launch" in full:
            fail("the start on a full disk was refused\n" + full)
        said = ("quelvaron: the run report psx_last_run_report.json could not be written (No space left on "
                "device); any file of that name there is from an earlier run")
        if said not in full:
            fail("no line names why the run report is missing\n" + full)
        if read(os.path.join(out, "state.toml")) != "format_version = 2\n":
            fail("mods/state.toml changed: %r" % read(os.path.join(out, "state.toml")))
        if "an earlier run" not in read(os.path.join(out, "report.json")):
            fail("the earlier run report was lost")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
