// TAS state capture on the real machine: which frame returns capture, the
// manifest's keys and escapes, a capture postponed to a resumable position,
// the refusals, and a second capture to the same path refused before it
// touches the first capture's files.
#include "runtime/state/tas_stateio.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "runtime/devices/digest.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/execution/precise/checkpoints.h"
#include "runtime/state/state_identity.h"
#include "state_machine_fixture.h"

namespace fs = std::filesystem;

namespace {

using namespace state_test;

class TasStateioTest : public StateMachineTest {
  protected:
    fs::path dir;
    void SetUp() override {
        StateMachineTest::SetUp();
        dir = fs::temp_directory_path() / ("qv_tas_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "run.route", std::ios::binary) << "route";
        for (const char* v : {"PSX_TAS_SAVE_STATE_AT", "PSX_TAS_SAVE_STATE_PATH", "PSX_INPUT_ROUTE_CAPTURE_DIR"})
            unsetenv(v);
        setenv("PSX_INPUT_ROUTE_FILE", (dir / "run.route").c_str(), 1);
        source_stateio_forget_caches();
        tas_stateio_reset();
        dirty_ram_checkpoint_enter(0x80010000u, 0, 0, 0);  // a resumable instruction position
        run_to(2);
    }
    void TearDown() override {
        dirty_ram_checkpoint_leave();
        for (const char* v : {"PSX_TAS_SAVE_STATE_AT", "PSX_TAS_SAVE_STATE_PATH", "PSX_INPUT_ROUTE_CAPTURE_DIR",
                              "PSX_INPUT_ROUTE_FILE"})
            unsetenv(v);
        source_stateio_forget_caches();
        tas_stateio_reset();
        fs::remove_all(dir);
        StateMachineTest::TearDown();
    }
    std::string save(uint32_t frame) {
        testing::internal::CaptureStderr();
        tas_stateio_save(&cpu, frame, 1000 + frame);
        return testing::internal::GetCapturedStderr();
    }
    static std::string text(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

TEST_F(TasStateioTest, CapturesAtTheListedFrameReturns) {
    setenv("PSX_INPUT_ROUTE_CAPTURE_DIR", dir.c_str(), 1);
    struct Case {
        const char* list;
        std::vector<uint32_t> captured;
    };
    const std::vector<Case> cases = {{"10,20", {10, 20}}, {"10,", {10}}, {"a1", {}}, {"0,10", {10}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        setenv("PSX_TAS_SAVE_STATE_AT", c.list, 1);
        for (uint32_t frame : {0u, 10u, 15u, 20u}) save(frame);
        std::vector<uint32_t> got;
        for (uint32_t frame : {0u, 10u, 15u, 20u}) {
            char name[64];
            snprintf(name, sizeof name, "tas-state-%06u.pst", frame);
            if (fs::exists(dir / name)) got.push_back(frame);
            fs::remove(dir / name);
            fs::remove(dir / (std::string(name) + ".json"));
        }
        EXPECT_EQ(got, c.captured);
    }
}

// The manifest names the state it describes; a path with a quotation mark,
// a backslash and a tab is escaped; empty card slots are "none" and no card
// file is written.
TEST_F(TasStateioTest, ManifestKeysAndEscapes) {
    const std::string path = (dir / "a\"b\\c\td.pst").string();
    setenv("PSX_TAS_SAVE_STATE_PATH", path.c_str(), 1);
    setenv("PSX_TAS_SAVE_STATE_AT", "7", 1);
    const std::string log = save(7);
    ASSERT_NE(log.find("[tas-stateio] saved return 7 cycle 1007 RAM "), std::string::npos) << log;
    const std::string json = text(path + ".json");
    const std::vector<std::string> keys = {
        "schema", "frame", "requested_frame", "input_consumed", "cycle", "ram_digest", "bios_checksum",
        "entry_pc", "state_path", "state_sha256", "state_bytes", "config_digest", "exe_sha256", "route_sha256",
        "compatibility", "card1_sha256", "card2_sha256", "input_observer_sha256", "disc_number"};
    size_t at = 0;
    for (const std::string& k : keys) {
        const size_t p = json.find("\n  \"" + k + "\": ", at);
        ASSERT_NE(p, std::string::npos) << k << "\n" << json;
        at = p + 1;
    }
    EXPECT_EQ(json.rfind("{\n", 0), 0u);
    EXPECT_NE(json.find("\"schema\": \"psx-tas-stateio-v3\""), std::string::npos);
    EXPECT_NE(json.find("\"compatibility\": \"psx-tas-v16-memory-control\""), std::string::npos);
    EXPECT_NE(json.find("\"frame\": 7,\n  \"requested_frame\": 7,"), std::string::npos);
    EXPECT_NE(json.find("a\\\"b\\\\c\\u0009d.pst\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"card1_sha256\": \"none\",\n  \"card2_sha256\": \"none\""), std::string::npos);
    EXPECT_NE(json.find("\"state_bytes\": " + std::to_string(fs::file_size(path)) + ","), std::string::npos);
    EXPECT_FALSE(fs::exists(path + ".card1.mcd"));
}

// A card in slot 1 is written beside the state and named by its digest in
// the manifest; the empty slot 2 stays "none".
TEST_F(TasStateioTest, AnInsertedCardIsWrittenBesideTheState) {
    const MemcardSlotConfig slots[2] = {{nullptr, 1}, {nullptr, 0}};
    memcard_init_slots(dir.c_str(), slots);
    ASSERT_EQ(memcard_is_present(0), 1);
    ASSERT_EQ(memcard_is_present(1), 0);
    std::vector<uint8_t> image(kMemcardBytes);
    ASSERT_EQ(memcard_export_raw(0, image.data()), 0);
    image[0x2000] ^= 0x5A;  // a card the game wrote to, not a fresh format
    ASSERT_EQ(memcard_import_raw(0, image.data()), 0);
    const std::string path = (dir / "c.pst").string();
    setenv("PSX_TAS_SAVE_STATE_PATH", path.c_str(), 1);
    setenv("PSX_TAS_SAVE_STATE_AT", "3", 1);
    const std::string log = save(3);
    const MemcardSlotConfig none[2] = {{nullptr, 0}, {nullptr, 0}};
    memcard_init_slots(dir.c_str(), none);
    ASSERT_NE(log.find("[tas-stateio] saved return 3 "), std::string::npos) << log;
    EXPECT_EQ(text(path + ".card1.mcd"), std::string(image.begin(), image.end()));
    EXPECT_FALSE(fs::exists(path + ".card2.mcd"));
    uint8_t sum[32];
    psx_sha256_compute(image.data(), image.size(), sum);
    char hex[65];
    for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", sum[i]);
    EXPECT_NE(text(path + ".json").find("\"card1_sha256\": \"" + std::string(hex) + "\",\n  \"card2_sha256\": \"none\""),
              std::string::npos)
        << text(path + ".json");
}

TEST_F(TasStateioTest, PostponedUntilAResumablePosition) {
    setenv("PSX_INPUT_ROUTE_CAPTURE_DIR", dir.c_str(), 1);
    setenv("PSX_TAS_SAVE_STATE_AT", "10", 1);
    dirty_ram_checkpoint_leave();
    EXPECT_EQ(save(10),
              "[tas-stateio] return 10 has no represented instruction continuation; capture deferred to the "
              "next return\n");
    EXPECT_EQ(save(11), "");  // still no position: waits quietly
    dirty_ram_checkpoint_enter(0x80010000u, 0, 0, 0);
    save(12);
    const std::string json = text(dir / "tas-state-000012.pst.json");
    EXPECT_NE(json.find("\"frame\": 12,\n  \"requested_frame\": 10,"), std::string::npos) << json;
    EXPECT_EQ(save(13), "");  // nothing pending any more
}

TEST_F(TasStateioTest, Refusals) {
    setenv("PSX_TAS_SAVE_STATE_AT", "5", 1);
    EXPECT_EQ(save(5), "[tas-stateio] save refused: no state path or capture dir at return 5\n");
    setenv("PSX_TAS_SAVE_STATE_PATH", (dir / "s.pst").c_str(), 1);
    unsetenv("PSX_INPUT_ROUTE_FILE");
    source_stateio_forget_caches();
    EXPECT_EQ(save(5), "[tas-stateio] save refused: cannot hash the input route\n");
    EXPECT_FALSE(fs::exists(dir / "s.pst.json"));  // the reserved manifest is given back
    setenv("PSX_TAS_SAVE_STATE_PATH", (dir / "missing" / "s.pst").c_str(), 1);
    EXPECT_EQ(save(5), "[tas-stateio] save manifest failed at return 5\n");
}

// A second capture to the same path finds the first one's manifest and is
// refused before it writes anything: the first capture's files stay as
// they were, so its manifest still describes them.
TEST_F(TasStateioTest, SecondCaptureToTheSamePathLeavesTheFirstIntact) {
    const fs::path path = dir / "same.pst";
    setenv("PSX_TAS_SAVE_STATE_PATH", path.c_str(), 1);
    setenv("PSX_TAS_SAVE_STATE_AT", "3,4", 1);
    save(3);
    const std::string state = text(path), manifest = text(path.string() + ".json");
    ASSERT_FALSE(state.empty());
    run_to(4);  // the machine moves on: a new state would differ
    EXPECT_EQ(save(4), "[tas-stateio] save manifest failed at return 4\n");
    EXPECT_EQ(text(path), state);
    EXPECT_EQ(text(path.string() + ".json"), manifest);
}

}  // namespace
