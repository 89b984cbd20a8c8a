// Writes a bootable disc around one PS-X EXE: an ISO9660 volume whose SYSTEM.CNF boots the
// EXE, with any further data files (--file NAME=FILE, NAME either a name or FOLDER/NAME for a
// folder in the root) and XA files (--xa, whole 2,336-byte Mode 2 Form 2 sector bodies), as
// raw Mode 2 sectors with their sync, header and subheaders (.bin + .cue), optionally
// followed by an audio track (--audio, 44,100 Hz 16-bit stereo PCM, padded to whole sectors)
// after the usual two-second pregap. A disc of plain data files is also written as
// 2048-byte sectors (.iso).
//
//   quelvaron-make-disc --exe FILE --boot NAME --volume ID --out-dir DIR --stem STEM
//                       [--file NAME=FILE]... [--xa NAME=FILE]... [--audio FILE]
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "tools/disckit/disc_fixtures.h"

namespace {

namespace df = disc_fixtures;

struct Extra {
    std::string name, path;
    bool form2;
};

struct Args {
    std::string exe, boot, volume, out_dir, stem, audio;
    std::vector<Extra> extras;
};

bool add_extra(const std::string& value, bool form2, Args& a) {
    const size_t eq = value.find('=');
    if (eq == 0 || eq == std::string::npos || eq + 1 == value.size()) return false;
    a.extras.push_back({value.substr(0, eq), value.substr(eq + 1), form2});
    return true;
}

bool parse(int argc, char** argv, Args& a) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--exe") a.exe = value;
        else if (key == "--boot") a.boot = value;
        else if (key == "--volume") a.volume = value;
        else if (key == "--out-dir") a.out_dir = value;
        else if (key == "--stem") a.stem = value;
        else if (key == "--audio")
            a.audio = value;
        else if (key == "--file" || key == "--xa") {
            if (!add_extra(value, key == "--xa", a)) return false;
        } else {
            return false;
        }
    }
    return (argc % 2) == 1 && !a.exe.empty() && !a.boot.empty() && !a.volume.empty() && !a.out_dir.empty() &&
           !a.stem.empty() && a.stem.find('/') == std::string::npos;
}

bool read_input(const std::string& path, std::vector<uint8_t>& out) {
    out = df::file_bytes(path);
    if (!out.empty()) return true;
    std::fprintf(stderr, "quelvaron-make-disc: cannot read %s\n", path.c_str());
    return false;
}

int run(const Args& a) {
    df::IsoLayout layout;
    layout.volume_id = a.volume;
    const std::string cnf = "BOOT = cdrom:\\" + a.boot + ";1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFFF0\r\n";
    layout.files.push_back({"", "SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())});
    std::vector<uint8_t> bytes;
    if (!read_input(a.exe, bytes)) return 1;
    layout.files.push_back({"", a.boot, std::move(bytes)});
    bool plain = a.audio.empty();
    for (const Extra& e : a.extras) {
        if (!read_input(e.path, bytes)) return 1;
        if (e.form2 && bytes.size() % df::kForm2Body != 0) {
            std::fprintf(stderr, "quelvaron-make-disc: %s is not whole 2336-byte sectors\n", e.path.c_str());
            return 1;
        }
        plain = plain && !e.form2;
        const size_t slash = e.name.find('/');
        const std::string dir = slash == std::string::npos ? "" : e.name.substr(0, slash);
        layout.files.push_back({dir, e.name.substr(slash + 1), std::move(bytes), e.form2});
    }
    std::vector<uint8_t> audio;
    if (!a.audio.empty() && !read_input(a.audio, audio)) return 1;
    const df::fs::path out(a.out_dir);
    df::write_bin_cue(out, a.stem, layout, std::move(audio));
    if (plain) df::write_file(out / (a.stem + ".iso"), df::build_iso_user_data(layout));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Args a;
    if (!parse(argc, argv, a)) {
        std::fprintf(
            stderr,
            "usage: quelvaron-make-disc --exe FILE --boot NAME --volume ID --out-dir DIR --stem STEM "
            "[--file NAME=FILE]... [--xa NAME=FILE]... [--audio FILE]\n");
        return 1;
    }
    try {
        return run(a);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quelvaron-make-disc: %s\n", e.what());
        return 1;
    }
}
