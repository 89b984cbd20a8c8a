/*
 * Builds small disc images for tests, in memory or as bin and cue files. An ISO 9660 volume is
 * first planned and written as plain user-data sectors by build_cooked, then wrapped into raw
 * sectors with sync headers by raw_from_cooked. Form 2 files do not fit in user-data sectors, so
 * build_raw_image copies them in last, at the places build_cooked reports. Audio and pattern bytes
 * are computed from sector number and offset, so a test can work out what a read should return.
 */
#include "tools/disckit/disc_fixtures.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace disc_fixtures {
namespace {

// ISO 9660 leaves sectors 0 to 15 to the system and starts its descriptors at 16. The terminator
// takes 17, so the root directory can start at 18.
constexpr uint32_t kPvdLba = 16;
constexpr uint32_t kRootLba = 18;

void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put_be32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}
// ISO 9660 stores such numbers twice, little-endian then big-endian, so this fills 8 bytes: 18
// becomes 12 00 00 00 00 00 00 12 in hexadecimal.
void put_both32(uint8_t* p, uint32_t v) {
    put_le32(p, v);
    put_be32(p + 4, v);
}
// Holds for 0 to 99 only: 59 gives 5 * 16 + 9 = 0x59.
uint8_t bcd(uint32_t v) {
    return uint8_t((v / 10) * 16 + v % 10);
}

// A record is 33 fixed bytes plus the name, padded to an even length: "SYSTEM.CNF;1" has 12
// characters, so 33 + 12 + 1 = 46. The length is kept in one byte, so a name must stay below 222
// characters.
std::vector<uint8_t> directory_record(const std::string& id, uint32_t lba, uint32_t size, bool directory) {
    const size_t n = id.size();
    const size_t length = 33 + n + ((n % 2 == 0) ? 1 : 0);
    std::vector<uint8_t> rec(length, 0);
    rec[0] = uint8_t(length);
    put_both32(&rec[2], lba);
    put_both32(&rec[10], size);
    rec[25] = directory ? 0x02 : 0x00;
    rec[28] = 1;
    rec[31] = 1;
    rec[32] = uint8_t(n);
    std::memcpy(&rec[33], id.data(), n);
    return rec;
}

// The file pointers point into the caller's layout, which must outlive the plan. The sector number
// stays 0 until the sizes of the directories before this one are known.
struct DirPlan {
    std::string name;
    std::vector<const IsoFile*> files;
    uint32_t lba = 0;
    uint32_t sectors = 1;
};

// Records never straddle a sector: a record that does not fit moves to the next sector.
std::vector<uint8_t> layout_records(const std::vector<std::vector<uint8_t>>& records, uint32_t* sectors) {
    // Starting with one sector means the result is never empty and its size is a whole number of
    // sectors.
    std::vector<uint8_t> out(kCooked, 0);
    size_t pos = 0;
    for (const auto& rec : records) {
        // With 2048-byte sectors, a 46-byte record due at 2040 goes to 2048 instead. The skipped
        // bytes stay zero, and a zero length byte tells a reader to go on at the next sector.
        if ((pos % kCooked) + rec.size() > kCooked) pos = (pos / kCooked + 1) * kCooked;
        if (pos + rec.size() > out.size()) out.resize((pos / kCooked + 1) * kCooked, 0);
        std::memcpy(&out[pos], rec.data(), rec.size());
        pos += rec.size();
    }
    *sectors = uint32_t(out.size() / kCooked);
    return out;
}

uint32_t sectors_for(size_t bytes) {
    return uint32_t((bytes + kCooked - 1) / kCooked);
}

// An empty file still gets a sector, so no two files share a start. Form 2 data must be a whole
// number of kForm2Body pieces: the division here rounds down, while build_raw_image copies full
// pieces.
uint32_t file_sectors(const IsoFile& f) {
    const uint32_t n = f.form2 ? uint32_t(f.data.size() / kForm2Body) : sectors_for(f.data.size());
    return std::max<uint32_t>(1, n);
}

// The directory gives a form 2 file's size as if each of its sectors held kCooked bytes, so size
// divided by kCooked still yields its sector count.
uint32_t recorded_size(const IsoFile& f) {
    return f.form2 ? uint32_t(f.data.size() / kForm2Body) * kCooked : uint32_t(f.data.size());
}

// Header addresses are minute, second and frame in BCD, at 75 frames a second, and count the
// two-second lead-in (150 frames) before sector 0. Sector 16 becomes 166, written 00 02 16.
void put_sync_header(uint8_t* out, uint32_t lba, uint8_t mode) {
    out[0] = 0;
    std::memset(out + 1, 0xFF, 10);
    out[11] = 0;
    const uint32_t t = lba + 150;
    out[12] = bcd(t / 4500);
    out[13] = bcd((t / 75) % 60);
    out[14] = bcd(t % 75);
    out[15] = mode;
}

struct Placed {
    const IsoFile* file;
    uint32_t lba;
};

// Declared ahead because the public builders below call it before its definition.
std::vector<uint8_t> build_cooked(const IsoLayout& layout, std::vector<Placed>* placed);

}  // namespace

// The counter separates folders made by one process; the random number separates processes running
// at the same time.
TempDir::TempDir() {
    static std::atomic<uint32_t> counter{0};
    std::random_device rd;
    path_ = fs::temp_directory_path() /
            ("quelvaron-discs-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// With 2048-byte sectors the root directory is at 18, MOVIE at 19, SYSTEM.CNF at 20, DATA.BIN at
// 21 to 23, SLUS_123.45 at 24 and 25, and INTRO.STR from 26. The rest is zero padding up to 64
// sectors. Changing a size or the order moves the files behind it.
IsoLayout standard_iso_layout() {
    IsoLayout layout;
    layout.volume_id = "MY VOL";
    const std::string cnf = "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
    layout.files.push_back({"", "SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())});
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + 1);
    layout.files.push_back({"", "DATA.BIN", data});
    layout.files.push_back({"", "SLUS_123.45", std::vector<uint8_t>(3000, 0x42)});
    layout.files.push_back({"MOVIE", "INTRO.STR", std::vector<uint8_t>(2100, 0x77)});
    layout.min_sectors = 64;
    return layout;
}

// Form 2 files have their directory entries and sectors here, but the sectors stay zero.
std::vector<uint8_t> build_iso_user_data(const IsoLayout& layout) {
    return build_cooked(layout, nullptr);
}

std::vector<uint8_t> build_raw_image(const IsoLayout& layout) {
    std::vector<Placed> placed;
    const std::vector<uint8_t> cooked = build_cooked(layout, &placed);
    std::vector<uint8_t> raw = raw_from_cooked(cooked, 0);
    // Must come before the form 2 copy: that data starts at byte 16 and brings its own subheader,
    // which stamping afterwards would alter.
    stamp_data_subheaders(raw);
    for (const Placed& p : placed) {
        if (!p.file->form2) continue;
        for (size_t k = 0; k * kForm2Body < p.file->data.size(); ++k) {
            uint8_t* out = &raw[(p.lba + k) * kRaw];
            put_sync_header(out, uint32_t(p.lba + k), 2);
            std::memcpy(out + 16, &p.file->data[k * kForm2Body], kForm2Body);
        }
    }
    return raw;
}

fs::path write_bin_cue(const fs::path& folder, const std::string& stem, const IsoLayout& layout,
                       std::vector<uint8_t> audio) {
    std::vector<uint8_t> raw = build_raw_image(layout);
    const uint32_t data_sectors = uint32_t(raw.size() / kRaw);
    std::string cue =
        "FILE \"" + stem + ".bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n";
    if (!audio.empty()) {
        // Pads the audio with silence to whole sectors, so the bin file stays a multiple of kRaw.
        audio.resize((audio.size() + kRaw - 1) / kRaw * kRaw, 0);
        raw.insert(raw.end(), audio.begin(), audio.end());
        char index[64];
        // Cue times count from the start of the bin file, so the 150 frames of put_sync_header are
        // not added: 64 data sectors give 00:00:64. The PREGAP line declares silence that the file
        // does not hold.
        std::snprintf(index, sizeof index, "    INDEX 01 %02u:%02u:%02u\r\n", data_sectors / 4500,
                      data_sectors / 75 % 60, data_sectors % 75);
        cue += std::string("  TRACK 02 AUDIO\r\n    PREGAP 00:02:00\r\n") + index;
    }
    fs::create_directories(folder);
    write_file(folder / (stem + ".bin"), raw);
    write_text(folder / (stem + ".cue"), cue);
    return folder / (stem + ".cue");
}

namespace {

std::vector<uint8_t> build_cooked(const IsoLayout& layout, std::vector<Placed>* placed) {
    std::vector<DirPlan> subdirs;
    std::vector<const IsoFile*> root_files;
    for (const IsoFile& f : layout.files) {
        if (f.directory.empty()) {
            root_files.push_back(&f);
            continue;
        }
        // Directories keep the order in which the layout first names them. Each name becomes one
        // record in the root, so only a single level is supported.
        auto it = std::find_if(subdirs.begin(), subdirs.end(),
                               [&](const DirPlan& d) { return d.name == f.directory; });
        if (it == subdirs.end()) {
            subdirs.push_back(DirPlan{f.directory, {}, 0, 1});
            it = subdirs.end() - 1;
        }
        it->files.push_back(&f);
    }
    // Sizes first (directory sizes depend only on names), then LBAs.
    auto dir_records = [](const std::vector<const IsoFile*>& files, const std::vector<DirPlan>* dirs,
                          uint32_t self_lba, uint32_t self_size, uint32_t parent_lba, uint32_t parent_size,
                          const std::vector<uint32_t>& file_lbas) {
        std::vector<std::vector<uint8_t>> recs;
        // The one-byte names 0 and 1 stand for the directory itself and its parent, and must be
        // the first two records.
        recs.push_back(directory_record(std::string(1, '\0'), self_lba, self_size, true));
        recs.push_back(directory_record(std::string(1, '\1'), parent_lba, parent_size, true));
        if (dirs)
            for (const DirPlan& d : *dirs)
                recs.push_back(directory_record(d.name, d.lba, d.sectors * kCooked, true));
        // The sizing pass has no sector numbers yet and passes an empty list; zeros do, since a
        // record's length depends on its name alone.
        for (size_t i = 0; i < files.size(); ++i)
            recs.push_back(directory_record(files[i]->name + ";1", file_lbas.empty() ? 0 : file_lbas[i],
                                            recorded_size(*files[i]), false));
        return recs;
    };
    uint32_t root_sectors = 1;
    layout_records(dir_records(root_files, &subdirs, 0, 0, 0, 0, {}), &root_sectors);
    // Sectors are handed out in a fixed order: root directory, subdirectories, root files, then
    // each subdirectory's files.
    uint32_t next = kRootLba + root_sectors;
    for (DirPlan& d : subdirs) {
        layout_records(dir_records(d.files, nullptr, 0, 0, 0, 0, {}), &d.sectors);
        d.lba = next;
        next += d.sectors;
    }
    std::vector<uint32_t> root_lbas;
    for (const IsoFile* f : root_files) {
        root_lbas.push_back(next);
        next += file_sectors(*f);
    }
    std::vector<std::vector<uint32_t>> sub_lbas;
    for (const DirPlan& d : subdirs) {
        sub_lbas.emplace_back();
        for (const IsoFile* f : d.files) {
            sub_lbas.back().push_back(next);
            next += file_sectors(*f);
        }
    }
    const uint32_t total = std::max(next, layout.min_sectors);
    std::vector<uint8_t> image(size_t(total) * kCooked, 0);
    // The image is never resized after this, so the pointers it returns stay valid.
    auto sector = [&](uint32_t lba) { return &image[size_t(lba) * kCooked]; };

    uint8_t* pvd = sector(kPvdLba);
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    std::memset(pvd + 8, ' ', 32);
    std::memset(pvd + 40, ' ', 32);
    // Longer names are cut at 32 bytes; shorter ones keep the spaces set above.
    std::memcpy(pvd + 40, layout.volume_id.data(), std::min<size_t>(32, layout.volume_id.size()));
    put_both32(pvd + 80, total);
    const auto root_rec = directory_record(std::string(1, '\0'), kRootLba, root_sectors * kCooked, true);
    // The descriptor holds a copy of the root's own record, 34 bytes for a one-byte name. Readers
    // start from it, as no path table is written.
    std::memcpy(pvd + 156, root_rec.data(), 34);
    uint8_t* term = sector(kPvdLba + 1);
    term[0] = 255;
    std::memcpy(term + 1, "CD001", 5);
    term[6] = 1;

    uint32_t n = 0;
    // Same names as in the sizing pass, so the layout takes exactly root_sectors again and cannot
    // run into the next directory.
    auto root = layout_records(dir_records(root_files, &subdirs, kRootLba, root_sectors * kCooked, kRootLba,
                                           root_sectors * kCooked, root_lbas),
                               &n);
    std::memcpy(sector(kRootLba), root.data(), root.size());
    for (size_t i = 0; i < subdirs.size(); ++i) {
        const DirPlan& d = subdirs[i];
        auto recs = layout_records(dir_records(d.files, nullptr, d.lba, d.sectors * kCooked, kRootLba,
                                               root_sectors * kCooked, sub_lbas[i]),
                                   &n);
        std::memcpy(sector(d.lba), recs.data(), recs.size());
        for (size_t k = 0; k < d.files.size(); ++k)
            if (!d.files[k]->form2)
                std::memcpy(sector(sub_lbas[i][k]), d.files[k]->data.data(), d.files[k]->data.size());
    }
    for (size_t i = 0; i < root_files.size(); ++i)
        if (!root_files[i]->form2)
            std::memcpy(sector(root_lbas[i]), root_files[i]->data.data(), root_files[i]->data.size());
    if (placed) {
        for (size_t i = 0; i < root_files.size(); ++i) placed->push_back({root_files[i], root_lbas[i]});
        for (size_t i = 0; i < subdirs.size(); ++i)
            for (size_t k = 0; k < subdirs[i].files.size(); ++k)
                placed->push_back({subdirs[i].files[k], sub_lbas[i][k]});
    }
    return image;
}

}  // namespace

// A trailing part of a sector is dropped. User data starts at 16 in mode 1 and at 24 in mode 2,
// whose 8 subheader bytes are left zero for stamp_data_subheaders.
std::vector<uint8_t> raw_from_cooked(const std::vector<uint8_t>& cooked, uint32_t first_lba, bool mode1) {
    const size_t count = cooked.size() / kCooked;
    std::vector<uint8_t> raw(count * kRaw, 0);
    for (size_t s = 0; s < count; ++s) {
        uint8_t* out = &raw[s * kRaw];
        put_sync_header(out, first_lba + uint32_t(s), mode1 ? 1 : 2);
        std::memcpy(out + (mode1 ? 16 : 24), &cooked[s * kCooked], kCooked);
        // Recognisable bytes where error correction would sit, so raw reads are told apart.
        for (size_t i = (mode1 ? 16 : 24) + kCooked; i < kRaw; ++i) out[i] = uint8_t(0xE0 + (s & 0x0F));
    }
    return raw;
}

std::vector<uint8_t> audio_sectors(uint32_t first, uint32_t count) {
    std::vector<uint8_t> out(size_t(count) * kRaw);
    for (uint32_t s = 0; s < count; ++s)
        for (uint32_t i = 0; i < kRaw; i += 2) {
            // Samples are 16-bit little-endian and wrap on overflow. Sector 1 at byte offset 2
            // gives 977 + 62 = 1039, stored as 0F 04.
            const uint16_t sample = uint16_t((first + s) * 977u + i * 31u);
            out[size_t(s) * kRaw + i] = uint8_t(sample & 0xFF);
            out[size_t(s) * kRaw + i + 1] = uint8_t(sample >> 8);
        }
    return out;
}

// The 4-byte subheader sits at 16 and again at 20, with the submode third in each. Every sector is
// changed whatever its kind, so audio must be appended afterwards.
void stamp_data_subheaders(std::vector<uint8_t>& raw, uint8_t submode) {
    for (size_t at = 0; at + kRaw <= raw.size(); at += kRaw) {
        raw[at + 18] = submode;
        raw[at + 22] = submode;
    }
}

std::vector<uint8_t> xa_form2_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t submode,
                                     uint8_t coding, const std::vector<uint8_t>& adpcm) {
    std::vector<uint8_t> out = raw_from_cooked(std::vector<uint8_t>(kCooked, 0), lba);
    // Keeps only the sync header, clearing the filler too. Short ADPCM data is thus followed by
    // zeros, and longer data is cut at kXaAdpcmBytes.
    std::fill(out.begin() + 16, out.end(), 0);
    const uint8_t subheader[4] = {file, channel, submode, coding};
    std::memcpy(&out[16], subheader, 4);
    std::memcpy(&out[20], subheader, 4);
    std::memcpy(&out[24], adpcm.data(), std::min<size_t>(adpcm.size(), kXaAdpcmBytes));
    return out;
}

// A file that cannot be opened reads as empty rather than throwing.
std::vector<uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this check covers it too. The
    // folder must already exist.
    if (!out) throw std::runtime_error("cannot write fixture " + path.string());
}

void write_text(const fs::path& path, const std::string& text) {
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Sector 2, byte 5 gives 62 + 35 + 3 = 100; larger sums keep their low byte.
uint8_t cooked_pattern_byte(uint32_t lba, uint32_t index) {
    return uint8_t(lba * 31 + index * 7 + 3);
}

std::vector<uint8_t> patterned_cooked(uint32_t count) {
    std::vector<uint8_t> out(size_t(count) * kCooked);
    for (uint32_t s = 0; s < count; ++s)
        for (uint32_t i = 0; i < kCooked; ++i) out[size_t(s) * kCooked + i] = cooked_pattern_byte(s, i);
    return out;
}

// Unlike write_bin_cue, this does not create the folder. Each track has its own bin file, so each
// index starts at 00:00:00.
MultiFileDisc write_multi_file_cue(const fs::path& folder, const std::string& stem,
                                   const std::vector<TrackImage>& tracks) {
    MultiFileDisc disc;
    disc.cue = folder / (stem + ".cue");
    std::string cue;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const std::string name = stem + " (Track " + std::to_string(i + 1) + ").bin";
        disc.bins.push_back(folder / name);
        write_file(disc.bins.back(), tracks[i].raw);
        char line[64];
        std::snprintf(line, sizeof(line), "  TRACK %02zu %s\n", i + 1,
                      tracks[i].audio ? "AUDIO" : "MODE2/2352");
        cue += "FILE \"" + name + "\" BINARY\n" + line + "    INDEX 01 00:00:00\n";
    }
    write_text(disc.cue, cue);
    return disc;
}

std::vector<TrackImage> standard_tracks(uint32_t audio_count) {
    std::vector<TrackImage> tracks(2);
    const auto cooked = build_iso_user_data(standard_iso_layout());
    tracks[0].raw = raw_from_cooked(cooked, 0);
    tracks[1].audio = true;
    // Audio numbering goes on from the data track's length, so sample values match the sector's
    // place on the whole disc, 64 for the first one here.
    tracks[1].raw = audio_sectors(uint32_t(cooked.size() / kCooked), audio_count);
    return tracks;
}

}  // namespace disc_fixtures
