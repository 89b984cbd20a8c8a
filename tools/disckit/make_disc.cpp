// Writes a bootable data disc around one PS-X EXE: an ISO9660 volume whose
// SYSTEM.CNF boots the EXE, as a plain 2048-byte-sector image (.iso) and as
// raw Mode 2 sectors with their sync, header and subheaders (.bin + .cue).
//
//   quelvaron-make-disc --exe FILE --boot NAME --volume ID --out-dir DIR --stem STEM
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "tools/disckit/disc_fixtures.h"

namespace {

namespace df = disc_fixtures;

struct Args {
    std::string exe, boot, volume, out_dir, stem;
};

bool parse(int argc, char** argv, Args& a) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--exe") a.exe = value;
        else if (key == "--boot") a.boot = value;
        else if (key == "--volume") a.volume = value;
        else if (key == "--out-dir") a.out_dir = value;
        else if (key == "--stem") a.stem = value;
        else return false;
    }
    return (argc % 2) == 1 && !a.exe.empty() && !a.boot.empty() && !a.volume.empty() && !a.out_dir.empty() &&
           !a.stem.empty() && a.stem.find('/') == std::string::npos;
}

int run(const Args& a) {
    df::IsoLayout layout;
    layout.volume_id = a.volume;
    const std::string cnf = "BOOT = cdrom:\\" + a.boot + ";1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFFF0\r\n";
    layout.files.push_back({"", "SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())});
    std::vector<uint8_t> exe = df::file_bytes(a.exe);
    if (exe.empty()) {
        std::fprintf(stderr, "quelvaron-make-disc: cannot read %s\n", a.exe.c_str());
        return 1;
    }
    layout.files.push_back({"", a.boot, std::move(exe)});
    const std::vector<uint8_t> cooked = df::build_iso_user_data(layout);
    std::vector<uint8_t> raw = df::raw_from_cooked(cooked, 0);
    df::stamp_data_subheaders(raw);
    const df::fs::path out(a.out_dir);
    df::fs::create_directories(out);
    df::write_file(out / (a.stem + ".iso"), cooked);
    df::write_file(out / (a.stem + ".bin"), raw);
    df::write_text(out / (a.stem + ".cue"),
                   "FILE \"" + a.stem + ".bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Args a;
    if (!parse(argc, argv, a)) {
        std::fprintf(stderr,
                     "usage: quelvaron-make-disc --exe FILE --boot NAME --volume ID --out-dir DIR --stem STEM\n");
        return 1;
    }
    try {
        return run(a);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quelvaron-make-disc: %s\n", e.what());
        return 1;
    }
}
