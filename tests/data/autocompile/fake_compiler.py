#!/usr/bin/env python3
"""Stands in for the shard compiler: prints prepared output, records how it
was started and exits with a chosen code. Driven by environment variables so
any argv reaches it untouched:

  FAKE_COMPILER_DUMP  write {"argv", "cwd", "env"} as JSON to this file
  FAKE_COMPILER_EMIT  copy this file's bytes to standard output as they are
  FAKE_COMPILER_EXIT  exit code (default 0)
  FAKE_COMPILER_PID   write the process id here, then sleep until killed
  FAKE_COMPILER_CHILD start a child of its own that sleeps (as a C compiler
                      the real one starts would run), write its process id
                      here, then sleep until killed
"""
import json
import os
import subprocess
import sys
import time


def main():
    dump = os.environ.get("FAKE_COMPILER_DUMP")
    if dump:
        with open(dump, "w") as f:
            json.dump({"argv": sys.argv, "cwd": os.getcwd(), "env": dict(os.environ)}, f)
    emit = os.environ.get("FAKE_COMPILER_EMIT")
    if emit:
        with open(emit, "rb") as f:
            sys.stdout.buffer.write(f.read())
        sys.stdout.flush()
    child_file = os.environ.get("FAKE_COMPILER_CHILD")
    if child_file:
        child = subprocess.Popen(["sleep", "600"])
        with open(child_file + ".tmp", "w") as f:
            f.write(str(child.pid))
        os.rename(child_file + ".tmp", child_file)
        while True:
            time.sleep(1)
    pid_file = os.environ.get("FAKE_COMPILER_PID")
    if pid_file:
        with open(pid_file + ".tmp", "w") as f:
            f.write(str(os.getpid()))
        os.rename(pid_file + ".tmp", pid_file)
        while True:
            time.sleep(1)
    return int(os.environ.get("FAKE_COMPILER_EXIT", "0"))


if __name__ == "__main__":
    sys.exit(main())
