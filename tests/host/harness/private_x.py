"""A private X server for the windowed product tests written in Python (the
shell ones source private_x.sh): a fresh work folder with the server's frame
buffer in work/fb, both gone on leaving.

    with private_x.server("1280x960") as x:
        if x is None: ...skip (no Xvfb, or it did not start)
        x.work, x.display, x.screen_file

key_helper(build) is the build's XTEST key presser, or None (the test's skip
printed) when it or Xvfb is missing.
"""
import contextlib
import os
import shutil
import subprocess
import tempfile
import time


class PrivateX:
    def __init__(self, work, display):
        self.work, self.display = work, display
        self.screen_file = os.path.join(work, "fb", "Xvfb_screen0")


@contextlib.contextmanager
def server(size):
    if not shutil.which("Xvfb"):
        yield None
        return
    work = tempfile.mkdtemp()
    os.mkdir(os.path.join(work, "fb"))
    display_file = os.path.join(work, "display")
    fd = os.open(display_file, os.O_WRONLY | os.O_CREAT)
    os.dup2(fd, 9)
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "9", "-screen", "0", size + "x24", "-fbdir",
                             os.path.join(work, "fb"), "-nolisten", "tcp"], pass_fds=(9,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(9)
    os.close(fd)
    try:
        end = time.time() + 10
        while os.path.getsize(display_file) == 0 and time.time() < end:
            time.sleep(0.1)
        if os.path.getsize(display_file) == 0:
            yield None
        else:
            yield PrivateX(work, ":" + open(display_file).read().strip())
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


def key_helper(build):
    keys = os.path.join(build, "tests", "host", "quelvaron_xkeys")
    if shutil.which("Xvfb") and os.path.exists(keys):
        return keys
    print("no Xvfb or key helper; skipped")
    return None
