"""A guest program on a disc of its own for the product's end-to-end tests: the disc made by
quelvaron-make-disc, and the demo's game.toml pointed at it with the memory cards in the folder."""
import os
import shutil
import subprocess


def demo_content_args(build):
    """The demo's content as quelvaron-make-disc takes it, for a disc the demo plays from."""
    content = os.path.join(build, "demo", "content")
    return ["--file", "DEMO.DAT=" + os.path.join(content, "DEMO.DAT"), "--xa",
            "MUSIC.XA=" + os.path.join(content, "MUSIC.XA"), "--audio", os.path.join(content, "TRACK02.PCM")]


def make_guest_disc(build, folder, exe, boot, volume, stem, game_id, extra=()):
    """Writes STEM.cue/.bin holding EXE as BOOT (and the files EXTRA names for
    quelvaron-make-disc), game.toml and seeds.txt into FOLDER."""
    subprocess.run([os.path.join(build, "tools/disckit/quelvaron-make-disc"), "--exe", exe, "--boot", boot,
                    "--volume", volume, "--out-dir", folder, "--stem", stem] + list(extra), check=True,
                   stdout=subprocess.DEVNULL)
    with open(os.path.join(build, "demo/game.toml")) as f:
        toml = f.read()
    toml = (toml.replace('exe = "QVTD_000.01"', 'exe = "%s"' % boot)
            .replace('disc = "demo.cue"', 'disc = "%s.cue"' % stem)
            .replace('id = "QVTESTDISC"', 'id = "%s"' % game_id)
            .replace("[runtime]\n", '[runtime]\nmemcard_dir = "%s"\n' % os.path.join(folder, "cards")))
    with open(os.path.join(folder, "game.toml"), "w") as f:
        f.write(toml)
    shutil.copy(os.path.join(build, "demo/seeds.txt"), folder)
