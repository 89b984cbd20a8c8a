// Mod snapshots: registration, the MSNP blob's capture and its checks, the
// layout cookie, observers of loaded states, the save-state scope and the
// plan re-applied after a load.
#include "mods/runtime/mod_snapshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fakes/mods/fake_guest_memory.h"
#include "mods/runtime/mod_immediate.h"
#include "mods/runtime/mod_runtime_fixture.h"
#include "mods/runtime/mod_session.h"

namespace {

namespace fs = std::filesystem;
using namespace QuelvaronV4;

// What the providers hold and what was handed back to them.
struct Slot {
    // What size reports and write copies out, against restored, which takes what read was handed.
    // Comparing the two shows a round trip.
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> restored;
    int size_calls = 0;
    // From the second size call on, one byte more is reported than bytes holds. For g_beta with
    // {9, 8} that is 2 first, then 3.
    bool grow_on_second_size = false;
};
Slot g_alpha, g_beta;
int g_ready = 1;
std::vector<std::string> g_validated;

// The callbacks are captureless lambdas stored as plain function pointers, so they have no object
// to reach their data through. Passing the slot as a template argument binds it at compile time,
// and each slot gets its own set of functions.
template <Slot& S>
PSXModSnapshotProvider provider_of(uint32_t version) {
    PSXModSnapshotProvider p{};
    p.version = version;
    p.size = [] {
        ++S.size_calls;
        return uint32_t(S.bytes.size() + (S.grow_on_second_size && S.size_calls >= 2 ? 1 : 0));
    };
    p.write = [](uint8_t* to, uint32_t size) {
        // The size asked for may be the grown one, so the smaller of the two counts keeps the copy
        // inside bytes: asked for 3 with 2 held, it copies 2.
        std::memcpy(to, S.bytes.data(), std::min<size_t>(size, S.bytes.size()));
        return 1;
    };
    // Judges the length alone, so the one-byte payloads of the hand-made blobs pass here and any
    // refusal of them has to come from the snapshot code.
    p.validate = [](const uint8_t*, uint32_t size) { return size <= 64 ? 1 : 0; };
    // Takes a copy, because the tests look at restored after the buffer it came from may have been
    // freed.
    p.read = [](const uint8_t* from, uint32_t size) { S.restored.assign(from, from + size); };
    return p;
}

// Little-endian blob builder for hand-made records.
struct Blob {
    std::vector<uint8_t> bytes{'M', 'S', 'N', 'P'};
    // The count is written as given and is not tied to the records appended later, which lets a
    // case claim two records and hold one. Magic, format, count and reserved word make a 16-byte
    // header.
    Blob(uint32_t format = 1, uint32_t count = 0, uint32_t reserved = 0) {
        u32(format);
        u32(count);
        u32(reserved);
    }
    Blob& u32(uint32_t v) {
        // Lowest byte first, whatever the host's byte order: 97 becomes 61 00 00 00 in hex.
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // A record is three words (version, name length, payload length), then the name and the
    // payload with no terminator or padding. Version 1, "alpha", "A" takes 12 + 5 + 1 = 18 bytes.
    // Returning the blob lets records be chained.
    Blob& record(uint32_t version, const std::string& name, const std::string& payload) {
        u32(version).u32(uint32_t(name.size())).u32(uint32_t(payload.size()));
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return *this;
    }
};

class ModSnapshotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Registrations outlive a test, and a name that is taken is refused, so without this the
        // second test to register "alpha" would fail.
        mod_snapshot_forget_for_tests();
        // Assigning a whole new Slot also puts size_calls back to 0 and grow_on_second_size back
        // to false.
        g_alpha = Slot{{1, 2, 3}};
        g_beta = Slot{{9, 8}};
        g_ready = 1;
        g_validated.clear();
        packages_.clear();
        RuntimeMods& s = state();
        s.initialized = true;
        s.plan = ModResolution();
        // A good, committed plan without packages is the starting point: a provider may be
        // registered, but it counts as inactive until activate() names its package.
        s.plan.ok = true;
        s.plan_committed = true;
        s.netplay_view_mode = false;
    }
    void TearDown() override {
        mod_snapshot_forget_for_tests();
        RuntimeMods& s = state();
        // The plan holds pointers into packages_, which is destroyed with the fixture, while
        // state() lives on. Replacing the plan here keeps those pointers from dangling into the
        // next test.
        s.plan = ModResolution();
        s.initialized = false;
        s.plan_committed = false;
    }
    // Makes the named packages part of the installed plan.
    void activate(std::initializer_list<const char*> ids) {
        // Filling packages_ and taking addresses are separate loops on purpose. A push_back may
        // move the vector's elements, so a pointer taken in the first loop could be stale by the
        // end of it. For the same reason a second call has to rebuild the plan's list as well.
        packages_.clear();
        for (const char* id : ids) {
            ModPackage p;
            p.id = id;
            packages_.push_back(p);
        }
        state().plan.packages.clear();
        for (const ModPackage& p : packages_) state().plan.packages.push_back(&p);
    }
    // Registers beta before alpha, so a blob with alpha first shows sorting by name and not
    // registration order.
    void register_both() {
        const PSXModSnapshotProvider a = provider_of<g_alpha>(1), b = provider_of<g_beta>(2);
        ASSERT_EQ(psx_mod_register_snapshot_provider("beta", &b), 1);
        ASSERT_EQ(psx_mod_register_snapshot_provider("alpha", &a), 1);
    }
    std::vector<uint8_t> capture() {
        uint8_t* blob = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(psx_mod_snapshot_capture(&blob, &size), 1);
        // The caller owns the buffer and releases it with free. With nothing to save, blob is null
        // and size 0, which gives an empty vector, and freeing null does nothing.
        std::vector<uint8_t> out(blob, blob + size);
        std::free(blob);
        return out;
    }

    std::vector<ModPackage> packages_;
};

TEST_F(ModSnapshotTest, NothingToSaveWithoutAnActiveProvider) {
    // Starts from a non-null pointer and a non-zero size, so the checks below prove that capture
    // itself wrote null and 0. Having nothing to save counts as success, not as failure.
    uint8_t* blob = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 7;
    EXPECT_EQ(psx_mod_snapshot_capture(&blob, &size), 1);
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(size, 0u);
    register_both();
    EXPECT_EQ(psx_mod_snapshot_capture(&blob, &size), 1);  // registered, not active
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie(), 0u);
    EXPECT_EQ(psx_mod_snapshot_capture(nullptr, &size), 0);
}

// Records in name order, read back into the providers; readiness is asked
// of active entries only.
TEST_F(ModSnapshotTest, CaptureReadsBackIntoTheProviders) {
    register_both();
    activate({"alpha", "beta"});
    const std::vector<uint8_t> blob = capture();
    // The full layout, byte for byte: 16 for the header, 12 + 5 + 3 for alpha and 12 + 4 + 2 for
    // beta, 54 in all. The payload literals hold no zero byte, since the conversion to std::string
    // would stop there.
    const Blob expected = Blob(1, 2).record(1, "alpha", "\x01\x02\x03").record(2, "beta", "\x09\x08");
    EXPECT_EQ(blob, expected.bytes);
    EXPECT_EQ(psx_mod_snapshot_validate(blob.data(), uint32_t(blob.size())), 1);
    EXPECT_EQ(psx_mod_snapshot_read(blob.data(), uint32_t(blob.size())), 1);
    EXPECT_EQ(g_alpha.restored, g_alpha.bytes);
    EXPECT_EQ(g_beta.restored, g_beta.bytes);
    EXPECT_NE(psx_mod_snapshot_layout_cookie(), 0u);

    static const PSXModSnapshotProvider waiting = [] {
        PSXModSnapshotProvider p = provider_of<g_beta>(1);
        // Reads a global, as the callback cannot capture; changing g_ready later therefore changes
        // the answer of a provider that is already registered.
        p.ready = [] { return g_ready; };
        return p;
    }();
    ASSERT_EQ(psx_mod_register_snapshot_provider("waiting", &waiting), 1);
    g_ready = 0;
    EXPECT_EQ(psx_mod_snapshot_ready(), 1);  // its package is not active
    activate({"alpha", "beta", "waiting"});
    EXPECT_EQ(psx_mod_snapshot_ready(), 0);
    uint8_t* out = nullptr;
    uint32_t size = 0;
    // One active provider that is not ready makes the whole capture fail, although alpha and beta
    // could be saved.
    EXPECT_EQ(psx_mod_snapshot_capture(&out, &size), 0);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ModSnapshotTest, ASizeThatChangesFailsTheCapture) {
    register_both();
    activate({"alpha", "beta"});
    // Beta reports 2 bytes when first asked and 3 afterwards. A capture that trusted the first
    // answer would hand write a buffer of the wrong length, so the change has to end in failure
    // with both outputs left empty.
    g_beta.grow_on_second_size = true;
    uint8_t* blob = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(psx_mod_snapshot_capture(&blob, &size), 0);
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(size, 0u);
}

// Every bound is checked before any callback runs; nothing is restored from
// a blob that does not parse.
TEST_F(ModSnapshotTest, BrokenBlobsAreRefusedWhole) {
    register_both();
    // A guard with version 0 and no validator makes its name known, but a record under that name
    // is still refused, as one of the cases below shows.
    ASSERT_EQ(psx_mod_register_snapshot_guard("zeta", nullptr, 0, nullptr), 1);
    activate({"alpha", "beta"});
    auto good = [] { return Blob(1, 2).record(1, "alpha", "A").record(2, "beta", "B"); };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Each case breaks a blob that would otherwise pass. For "payload past the end" the good blob
    // has 16 + 18 + 17 = 51 bytes, so index 51 - 2 - 4 = 45 is the top byte of beta's payload
    // length; setting it to 9 turns the length 1 into 0x09000001. For "record header cut" the
    // second record has one byte of its twelve-byte header.
    std::vector<Case> cases = {
        {"descending names", Blob(1, 2).record(2, "beta", "B").record(1, "alpha", "A").bytes},
        {"one name twice", Blob(1, 3).record(1, "alpha", "A").record(1, "alpha", "A").record(2, "beta", "B").bytes},
        {"wrong magic", [&] { auto b = good().bytes; b[0] = 'X'; return b; }()},
        {"format 2", Blob(2, 2).record(1, "alpha", "A").record(2, "beta", "B").bytes},
        {"reserved word", Blob(1, 2, 1).record(1, "alpha", "A").record(2, "beta", "B").bytes},
        {"no records", Blob(1, 0).bytes},
        {"fewer records than providers", Blob(1, 1).record(1, "alpha", "A").bytes},
        {"a provider missing", Blob(1, 2).record(1, "alpha", "A").record(1, "alpha", "A").bytes},
        {"unknown name", Blob(1, 3).record(1, "alpha", "A").record(2, "beta", "B").record(1, "gamma", "").bytes},
        {"version differs", Blob(1, 2).record(2, "alpha", "A").record(2, "beta", "B").bytes},
        {"a guard without version", Blob(1, 3).record(1, "alpha", "A").record(2, "beta", "B").record(0, "zeta", "").bytes},
        {"payload past the end", [&] { auto b = good().bytes; b[b.size() - 2 - 4] = 9; return b; }()},
        {"name length 0", Blob(1, 2).u32(1).u32(0).u32(0).bytes},
        {"name length 97", Blob(1, 2).u32(1).u32(97).u32(0).bytes},
        {"record header cut", [&] { auto b = Blob(1, 2).record(1, "alpha", "A").bytes; b.push_back(1); return b; }()},
        {"one trailing byte", [&] { auto b = good().bytes; b.push_back(0); return b; }()},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a non-empty value afterwards can only come from that case.
        // Alpha stands first in several blobs whose fault lies further on, which would expose a
        // reader that restores while it is still parsing.
        g_alpha.restored.clear();
        EXPECT_EQ(psx_mod_snapshot_validate(c.bytes.data(), uint32_t(c.bytes.size())), 0) << c.what;
        EXPECT_EQ(psx_mod_snapshot_read(c.bytes.data(), uint32_t(c.bytes.size())), 0) << c.what;
        EXPECT_TRUE(g_alpha.restored.empty()) << c.what;
    }
    // Beta stays registered but is no longer active, and that alone makes the same two-record
    // layout unacceptable.
    activate({"alpha"});
    const Blob inactive = Blob(1, 2).record(1, "alpha", "A").record(2, "beta", "B");
    EXPECT_EQ(psx_mod_snapshot_validate(inactive.bytes.data(), uint32_t(inactive.bytes.size())), 0);
    EXPECT_EQ(psx_mod_snapshot_validate(nullptr, 16), 0);
}

// A state written while a since-retired record was provided: its record is
// validated, never read, and its cookie still matches.
TEST_F(ModSnapshotTest, VersionedGuardsKeepOlderStatesLoadable) {
    const PSXModSnapshotProvider a = provider_of<g_alpha>(1);
    ASSERT_EQ(psx_mod_register_snapshot_provider("alpha", &a), 1);
    auto validate = [](const uint8_t* p, uint32_t n) {
        // Records the payload it is shown, so the test can tell which guard record was checked and
        // how often.
        g_validated.emplace_back(reinterpret_cast<const char*>(p), n);
        return 1;
    };
    ASSERT_EQ(psx_mod_register_snapshot_guard("h-old", nullptr, 5, validate), 1);
    ASSERT_EQ(psx_mod_register_snapshot_guard("g-old", nullptr, 3, validate), 1);
    activate({"alpha"});
    const Blob old = Blob(1, 2).record(1, "alpha", "A").record(3, "g-old", "kept");
    EXPECT_EQ(psx_mod_snapshot_validate(old.bytes.data(), uint32_t(old.bytes.size())), 1);
    // Looked at before the read below, so it covers the validate call alone. One entry means that
    // h-old, which has no record in this blob, was not asked.
    EXPECT_EQ(g_validated, std::vector<std::string>{"kept"});
    EXPECT_EQ(psx_mod_snapshot_read(old.bytes.data(), uint32_t(old.bytes.size())), 1);
    EXPECT_EQ(g_alpha.restored, std::vector<uint8_t>{'A'});

    // The stored cookie of each guard selection (FNV-1a of name, NUL,
    // little-endian version per included entry).
    EXPECT_EQ(psx_mod_snapshot_layout_cookie(), 0xE8FFB730u);
    // Two versioned guards can each be in or out, which gives 2 x 2 = 4 layouts an older state may
    // have been written with, and each has its own cookie. The first is the current one checked
    // above.
    for (const uint32_t cookie : {0xE8FFB730u, 0xB04859E4u, 0x76C97145u, 0xAF125E31u})
        EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(cookie), 1) << std::hex << cookie;
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(0x12345678u), 0);
}

TEST_F(ModSnapshotTest, RegistrationsRefuseSilently) {
    const PSXModSnapshotProvider good = provider_of<g_alpha>(1);
    PSXModSnapshotProvider no_read = good, no_version = good;
    no_read.read = nullptr;
    no_version.version = 0;
    // 96 characters is the longest name accepted; 97 is one too many.
    const std::string name96(96, 'n'), name97(97, 'n');
    EXPECT_EQ(psx_mod_register_snapshot_provider(name96.c_str(), &good), 1);
    for (const char* bad : {name97.c_str(), ".name", "name.", "Name", "a b", ""})
        EXPECT_EQ(psx_mod_register_snapshot_provider(bad, &good), 0) << bad;
    EXPECT_EQ(psx_mod_register_snapshot_provider("x", &no_read), 0);
    EXPECT_EQ(psx_mod_register_snapshot_provider("x", &no_version), 0);
    EXPECT_EQ(psx_mod_register_snapshot_provider("x", nullptr), 0);
    EXPECT_EQ(psx_mod_register_snapshot_provider(name96.c_str(), &good), 0);  // taken
    // Version and validator go together for a guard: a version without a validator is refused
    // here, and a validator with version 0 on the next line. Both or neither is accepted.
    EXPECT_EQ(psx_mod_register_snapshot_guard("g", nullptr, 1, nullptr), 0);
    EXPECT_EQ(psx_mod_register_snapshot_guard("g", nullptr, 0, [](const uint8_t*, uint32_t) { return 1; }), 0);
    // Eight versioned guards fit and the ninth, g8, is refused. The guards without a version
    // registered afterwards do not count against this limit.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(psx_mod_register_snapshot_guard(("g" + std::to_string(i)).c_str(), nullptr, 1,
                                                  [](const uint8_t*, uint32_t) { return 1; }),
                  1);
    EXPECT_EQ(psx_mod_register_snapshot_guard("g8", nullptr, 1, [](const uint8_t*, uint32_t) { return 1; }), 0);
    // The table holds 64 entries of both kinds together. One provider and eight guards make 9, and
    // i from 9 to 63 adds 55 more, so "full" would be the 65th.
    for (int i = 9; i < 64; ++i)
        EXPECT_EQ(psx_mod_register_snapshot_guard(("p" + std::to_string(i)).c_str(), nullptr, 0, nullptr), 1) << i;
    EXPECT_EQ(psx_mod_register_snapshot_guard("full", nullptr, 0, nullptr), 0);
}

int g_loaded_calls = 0;

TEST_F(ModSnapshotTest, EachObserverCallbackRunsOncePerLoad) {
    // The same function is registered under two names, which is what makes "once per load"
    // visible: with both packages active, a call per name would count 2.
    auto loaded = [](const uint8_t*, uint64_t) { ++g_loaded_calls; };
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("alpha", loaded), 1);
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("beta", loaded), 1);
    EXPECT_EQ(psx_mod_register_snapshot_loaded_observer("beta", loaded), 0);
    EXPECT_EQ(psx_mod_register_snapshot_loaded_observer("gamma", nullptr), 0);
    const uint8_t console[4] = {};
    g_loaded_calls = 0;
    psx_mod_snapshot_notify_loaded(console, sizeof console);
    EXPECT_EQ(g_loaded_calls, 0);  // no package active
    activate({"alpha", "beta"});
    psx_mod_snapshot_notify_loaded(console, sizeof console);
    // A load without console data runs no observer, so the count stays at 1 from the call before.
    psx_mod_snapshot_notify_loaded(nullptr, 4);
    EXPECT_EQ(g_loaded_calls, 1);
}

// ---- Save-state scope and the reload ------------------------------------------

class SavestateScopeTest : public mod_test::ModRuntimeTest {
  protected:
    void TearDown() override {
        // The flag is global to the process. Clearing it here covers a test that stops at a failed
        // assertion while it is still 1.
        g_psx_mod_immediate_live = 0;
        ModRuntimeTest::TearDown();
    }
    bool commit() {
        std::string error;
        // Swallows what the commit prints; a failure is reported through error instead.
        testing::internal::CaptureStdout();
        const bool ok = mod_runtime_commit(disc_, error, true);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok) << error;
        return ok;
    }
};

TEST_F(SavestateScopeTest, ScopeSeparatesIsolatedContentAndLiveImmediates) {
    // A non-empty start value, so that the empty scope expected further down is known to have been
    // written by the call.
    std::string scope = "x", error;
    mod_test::write_text(mods_ / "state.toml", "format_version = 3\n");
    EXPECT_FALSE(mod_runtime_initialize(mods_, "SLUS-01234", 0, disc_, error));
    EXPECT_FALSE(mod_runtime_savestate_scope(scope, error));
    EXPECT_EQ(error, "Save-state mod catalog is unavailable");
    fs::remove(mods_ / "state.toml");
    add_package("skin", "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"on\"\nname = \"On\"\n"
                        "default_enabled = true\n");
    ASSERT_TRUE(initialize());
    // Initializing is not enough: between initialize() and commit() the scope is refused, with its
    // own message.
    EXPECT_FALSE(mod_runtime_savestate_scope(scope, error));
    EXPECT_EQ(error, "Save-state content plan has not been committed");
    ASSERT_TRUE(commit());
    EXPECT_TRUE(mod_runtime_savestate_scope(scope, error));
    EXPECT_EQ(scope, "");  // mods, but none isolated and no immediates

    g_psx_mod_immediate_live = 1;
    EXPECT_TRUE(mod_runtime_savestate_scope(scope, error));
    // With immediates live, the scope is the SHA-256 of a text: the heading, an empty line and one
    // "0," for each of 64 slots. A change to any part of that text changes the scope.
    std::string text = "quelvaron-savestate-immediate\n\n";
    for (int slot = 0; slot < 64; ++slot) text += "0,";
    EXPECT_EQ(scope, mod_test::sha256_hex(text));
    g_psx_mod_immediate_live = 0;

    add_package("iso", "save_compatibility = \"isolated\"\n[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"art\"\n"
                       "name = \"Art\"\ndefault_enabled = true\n[[resource]]\nfeature = \"art\"\nid = \"pic\"\n"
                       "label = \"Picture\"\ndefault = \"pic.bin\"\n");
    mod_test::write_text(mods_ / "installed" / "iso" / "1.0.0" / "pic.bin", "picture");
    ASSERT_TRUE(initialize());
    ASSERT_TRUE(commit());
    // The plan is committed, yet the isolated package still makes the call fail. Scope held the
    // hash from above, so the empty value below shows that a refusal clears it.
    EXPECT_FALSE(mod_runtime_savestate_scope(scope, error));
    EXPECT_EQ(error, "Isolated save states require a verified content plan");
    EXPECT_EQ(scope, "");
}

// After a load the plan's executable writes go back in, unless the loaded
// RAM holds a byte that is neither the stock one nor the plan's.
TEST_F(SavestateScopeTest, ReloadReappliesThePlanOrRefusesAForeignByte) {
    add_package("fix", "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"on\"\nname = \"On\"\n"
                       "default_enabled = true\n[[patch]]\nfeature = \"on\"\ntarget = \"main_exe\"\n"
                       "address = 0x80010000\nexpected = \"0000\"\nreplace = \"0102\"\n");
    ASSERT_TRUE(initialize());
    ASSERT_TRUE(commit());
    const std::string fp = state().plan.fingerprint;
    struct Case {
        uint8_t b0, b1;
        bool applied;
    };
    // Each byte is judged by itself against stock 00 00 and plan 01 02. {00, 02} and {01, 00} mix
    // the two and are accepted, while 0x77 is neither and is refused. Address 0x80010000 is index
    // 0x10000 in RAM.
    for (const Case c : {Case{0x00, 0x02, true}, Case{0x77, 0x00, false}, Case{0x01, 0x00, true}}) {
        fake_guest_memory::reset();
        fake_guest_memory::ram()[0x10000] = c.b0;
        fake_guest_memory::ram()[0x10001] = c.b1;
        // Every case starts undecided, so the check after a refusal shows that the reload did not
        // mark the writes as decided.
        state().main_writes_decided = false;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        mod_runtime_on_savestate_loaded();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.applied) {
            EXPECT_EQ(out, "quelvaron: reapplied mod plan " + fp + " after savestate restore\n");
            EXPECT_EQ(fake_guest_memory::ram()[0x10000], 0x01);
            EXPECT_EQ(fake_guest_memory::ram()[0x10001], 0x02);
        } else {
            EXPECT_EQ(err, "quelvaron: mod plan " + fp +
                               " rejected after savestate restore at 0x80010000 (expected-byte guard failed)\n");
            EXPECT_EQ(out, "");
            // The foreign byte is left as loaded and not overwritten by the plan.
            EXPECT_EQ(fake_guest_memory::ram()[0x10000], c.b0);
            EXPECT_FALSE(state().main_writes_decided);
        }
    }
}

}  // namespace
