// Random access by LBA to a disc image: cue sheet with BINARY files, CHD, or one raw/cooked file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/devices/disc/iso9660.h"

namespace QuelvaronV4 {
struct CueSheet;
}

namespace PS1 {

constexpr uint32_t kRawSectorBytes = 2352;
constexpr uint32_t kCookedSectorBytes = 2048;

struct CDTrack {
    uint32_t number = 0;
    bool audio = false;
    uint32_t start_lba = 0;   // INDEX 01
    uint32_t pregap_lba = 0;  // INDEX 00 or first inserted PREGAP sector; start when none
};

struct BinSegment {
    std::string path;
    int fd = -1;  // read-only, kept open until Close
    uint32_t first_lba = 0;
    uint32_t sector_count = 0;
    bool raw = false;
    uint64_t size = 0;  // bytes, as opened
};

struct BinSpan {
    uint32_t first_lba = 0;
    uint32_t count = 0;
    int32_t file_index = -1;  // -1: zero span with no file behind it
    uint32_t file_sector = 0;
};

struct CHDState;

class ISOReader {
  public:
    ISOReader();
    ~ISOReader();
    ISOReader(const ISOReader&) = delete;
    ISOReader& operator=(const ISOReader&) = delete;

    bool Open(const std::string& path);
    // As Open, with the sheet of a .cue `path` already parsed (null: parsed here).
    bool Open(const std::string& path, const QuelvaronV4::CueSheet* parsed);
    void Close();
    bool IsOpen() const { return open_; }

    bool ReadSector(uint32_t lba, uint8_t* buffer);
    bool ReadRawSector(uint32_t lba, uint8_t* buffer);

    uint32_t GetSectorCount() const;
    unsigned TrackCount() const { return unsigned(tracks_.size()); }
    uint32_t TrackStartLBA(int32_t track) const;
    uint32_t TrackPregapLBA(int32_t track) const;
    bool TrackIsAudio(int32_t track) const;
    std::string GetBinPath() const { return image_path_; }
    std::optional<BinSpan> SpanForLBA(uint32_t lba) const;
    // The open read-only descriptor of the image file at `path` (as the sheet named it), and its
    // size; -1 when no file of this image is at that path. It stays owned by the reader.
    int FileDescriptor(const std::string& path, uint64_t* size) const;
    std::vector<std::string> FilePaths() const;

    static bool FirstFileIsRaw(const std::string& path, bool* raw);

    // ISO9660 (iso9660.cpp)
    bool ParseVolumeDescriptor();
    std::string GetVolumeID() const { return volume_id_; }
    uint64_t GetRootDirectory() const { return root_directory_; }
    static uint32_t Read733(const uint8_t* field);
    static bool ParseDirectoryRecord(const uint8_t* record, ISOFileEntry* entry);
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
    std::vector<ISOFileEntry> ListFiles(const std::string& directory);
    bool FindFile(const std::string& path, ISOFileEntry* entry);
    uint64_t ReadFile(const std::string& path, uint8_t* buffer, uint64_t maximum);
    uint64_t GetFileSize(const std::string& path);

    // Subchannel Q (subq.cpp)
    bool ReadSubChannelQ(uint32_t lba, uint8_t* record, bool* valid) const;
    bool ReadSourceSubChannelQ(uint32_t lba, uint8_t* record, bool* valid) const;

  private:
    const CDTrack* FindTrack(int32_t track) const;
    bool OpenFiles(const std::vector<std::string>& files, const QuelvaronV4::CueSheet* cue);
    bool BuildSpans(const QuelvaronV4::CueSheet* cue);
    bool HasWholeSector() const;
    bool OpenChd(const std::string& path);
    const BinSpan* FindSpan(uint32_t lba) const;
    bool ReadSpanSector(uint32_t lba, uint8_t* buffer, bool raw_read);
    void FinishOpen();

    bool open_ = false;
    std::string volume_id_;
    std::string image_path_;
    uint64_t root_directory_ = 0;
    std::vector<CDTrack> tracks_;
    std::vector<BinSegment> files_;
    std::vector<BinSpan> spans_;
    uint32_t total_sectors_ = 0;
    std::unique_ptr<CHDState> chd_;
};

}  // namespace PS1
