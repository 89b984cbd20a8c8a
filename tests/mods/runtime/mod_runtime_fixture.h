// A mods folder below a temporary folder, a small stock disc file beside it
// and the timing ring's disc_hash records as the count of disc measurements.
#pragma once

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/launch/launch_timing.h"
#include "mods/mod_packages/store_fixture.h"
#include "mods/runtime/mod_install.h"
#include "mods/runtime/mod_session.h"
#include "platform/temp_dir.h"
#include "setup/disc/disc_content.h"

namespace mod_test {

namespace fs = std::filesystem;

// OpenSSL's digest, as lower-case hex: the cross-check of the portable one.
inline std::string sha256_hex(const std::string& bytes) {
    unsigned char sum[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sum);
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : sum) text += {kDigits[b >> 4], kDigits[b & 15]};
    return text;
}

// Disc measurements recorded in the launch timing ring since construction.
struct DiscHashCounter {
    uint64_t before = 0;
    DiscHashCounter() { QuelvaronV4::host_launch_timing_snapshot(nullptr, 0, &before, nullptr); }
    int count() const {
        using namespace QuelvaronV4;
        std::vector<HostLaunchTimingRecord> all(kLaunchTimingSlots);
        uint64_t after = 0;
        all.resize(host_launch_timing_snapshot(all.data(), kLaunchTimingSlots, &after, nullptr));
        int n = 0;
        for (const HostLaunchTimingRecord& r : all)
            if (r.seq > before && r.stage == HostLaunchStage::DiscHash) ++n;
        return n;
    }
};

class ModRuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mods_ = fs::path(dir_.path()) / "mods";
        disc_ = fs::path(dir_.path()) / "stock.bin";
        std::string bytes(4 * 2352, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + 3);
        write_text(disc_, bytes);
        QuelvaronV4::required_disc_sha256().clear();
    }
    void TearDown() override {
        std::string ignored;
        QuelvaronV4::mod_runtime_initialize(fs::path(dir_.path()) / "none", "", 0, "", ignored);
    }

    bool initialize(const std::string& game_id = "SLUS-01234") {
        std::string error;
        const bool ok = QuelvaronV4::mod_runtime_initialize(mods_, game_id, 0x80010000u, disc_, error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    fs::path add_package(const std::string& id, const std::string& sections) {
        return write_manifest(mods_, "installed", id, "1.0.0", manifest_text(id, "1.0.0", sections));
    }

    TempDir dir_;
    fs::path mods_;
    fs::path disc_;
};

}  // namespace mod_test
