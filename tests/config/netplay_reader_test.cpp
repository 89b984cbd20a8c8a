/*
 * Checks how the [netplay] table of game.toml becomes fields of a GameConfig, and which message
 * each bad table gives. Small helpers build TOML text around a body, parse it and hand it to
 * read_netplay_table, so a test states just the keys it cares about. Accepted tables are checked
 * field by field, while refused ones are compared by their whole error text. The order of the
 * reader's checks is part of what is tested, since some bodies break more than one rule.
 */
#include "config/netplay_reader.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "config_test_support.h"

using namespace QuelvaronV4;
using config_test::error_of;

namespace {

// Each call starts from a fresh GameConfig, so a field the body doesn't name keeps its default. An
// exception from the parser or the reader passes through to the caller, which netplay_error relies
// on.
GameConfig netplay(const std::string& body) {
    GameConfig cfg;
    read_netplay_table(toml_parse_text("[netplay]\n" + body + "\n", "game.toml"), cfg);
    return cfg;
}

std::string netplay_error(const std::string& body) {
    return error_of([&] { netplay(body); });
}

// Addresses start at 0x80010000 and step by 4, so they are aligned and distinct: a count of 2
// gives ["80010000","80010004",]. TOML allows the comma before the bracket, and a caller can cut
// the final bracket off to append one more entry.
std::string width_sites(int count) {
    std::string list = "local_viewport_width_sites = [";
    for (int i = 0; i < count; ++i) {
        char site[16];
        std::snprintf(site, sizeof site, "%08X", 0x80010000u + 4u * static_cast<unsigned>(i));
        list += std::string("\"") + site + "\",";
    }
    return list + "]";
}

// The mixed case is deliberate input: the accepting test expects "vertical_split" back. The final
// newline lets a case append further keys directly.
constexpr char kSplit[] = "local_viewport = \"Vertical_Split\"\nlocal_viewport_renderer = \"projection\"\n";

}  // namespace

TEST(NetplayTable, AbsentTableKeepsDefaults) {
    GameConfig cfg;
    // Calls the reader directly because netplay() always writes a [netplay] header, and here there
    // must be none.
    read_netplay_table(toml_parse_text("", "game.toml"), cfg);
    EXPECT_FALSE(cfg.has_required_leadout_lba);
    EXPECT_TRUE(cfg.local_viewport.empty());
}

TEST(NetplayTable, DiscRequirements) {
    const GameConfig cfg = netplay(
        "content_negotiation = true\nrequire_cue = true\nrequired_tracks = 3\nrequired_leadout_lba = 0\n"
        "required_disc_fp = \"ABCD\"\nrequired_disc_fps = [\"EF\", \"\"]");
    EXPECT_TRUE(cfg.content_negotiation);
    EXPECT_TRUE(cfg.require_cue);
    EXPECT_EQ(cfg.required_tracks, 3);
    // Zero is a real requirement here, so the value alone can't show whether the key was given;
    // the flag does.
    EXPECT_TRUE(cfg.has_required_leadout_lba);
    // Fingerprints are folded to lower case, in the single field and in the list, and an empty
    // list entry is kept rather than dropped.
    EXPECT_EQ(cfg.required_disc_fp, "abcd");
    EXPECT_EQ(cfg.netplay_required_disc_fps, (std::vector<std::string>{"ef", ""}));
}

TEST(NetplayTable, SplitViewMessagesInCheckingOrder) {
    // Each body is written to reach one particular check. 80800000 is the first address past the 8
    // MiB RAM window, and A0010000 counts as a duplicate of 80010000 because both name the same
    // physical word. An empty renderer is refused as a bad value, while an empty local_viewport
    // counts as not set.
    const struct {
        std::string body;
        const char* error;
    } cases[] = {
        {"local_viewport = \"horizontal\"",
         "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
        {"local_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"4:3\"",
         "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '4:3'"},
        {"local_viewport = \"\"\nlocal_viewport_aspect = \"16:9\"",
         "[netplay] local_viewport_aspect requires local_viewport"},
        {"local_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"\"",
         "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got ''"},
        {"local_viewport_renderer = \"native_wide\"",
         "[netplay] local_viewport_renderer requires local_viewport"},
        {"local_viewport = \"vertical_split\"\n" + width_sites(1),
         "[netplay] local_viewport_width_sites requires projection renderer"},
        {"local_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"native_wide\"\n" + width_sites(1),
         "[netplay] local_viewport_width_sites requires projection renderer"},
        // The count is checked before any address: the 17th is misaligned too.
        {std::string(kSplit) + width_sites(16).substr(0, width_sites(16).size() - 1) + "\"80010002\"]",
         "[netplay] local_viewport_width_sites supports at most 16 sites"},
        {std::string(kSplit) + "local_viewport_width_sites = [\"80010002\"]",
         "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
        {std::string(kSplit) + "local_viewport_width_sites = [\"80800000\"]",
         "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
        {std::string(kSplit) + "local_viewport_width_sites = [\"80010000\", \"A0010000\"]",
         "[netplay] duplicate local_viewport_width_sites address"},
        {std::string(kSplit) + "local_viewport_state_addr = \"80020000\"",
         "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together"},
        {"local_viewport_state_addr = \"80020000\"\nlocal_viewport_state_values = [\"1\"]",
         "[netplay] local_viewport_state_addr requires local_viewport"},
        {std::string(kSplit) + "local_viewport_state_addr = \"80020000\"\nlocal_viewport_state_values = []",
         "[netplay] local_viewport_state_values must not be empty"},
        {std::string(kSplit) + "local_viewport_state_addr = \"zz\"\nlocal_viewport_state_values = [\"1\"]",
         "config field 'netplay.local_viewport_state_addr': expected hex string, got 'zz' (stoul)"},
    };
    for (const auto& c : cases) EXPECT_EQ(netplay_error(c.body), c.error) << c.body;
}

TEST(NetplayTable, SplitViewAccepted) {
    // Sixteen is the largest count accepted; one more is refused in the test above.
    const GameConfig sixteen =
        netplay(std::string(kSplit) + "local_viewport_aspect = \"ADAPTIVE\"\n" + width_sites(16));
    EXPECT_EQ(sixteen.local_viewport, "vertical_split");
    EXPECT_EQ(sixteen.local_viewport_aspect, "adaptive");
    EXPECT_EQ(sixteen.local_viewport_width_sites.size(), 16u);

    // KSEG2 with the RAM bits clear passes the address test.
    const GameConfig kseg2 = netplay(std::string(kSplit) +
                                     "local_viewport_width_sites = [\"C0010000\"]\n"
                                     "local_viewport_state_addr = \"80020000\"\n"
                                     "local_viewport_state_values = [\"1\", \"1\"]");
    // The address is stored as written, with its segment bits still in place.
    EXPECT_EQ(kseg2.local_viewport_width_sites, std::vector<uint32_t>{0xC0010000u});
    EXPECT_EQ(kseg2.local_viewport_state_addr, 0x80020000u);
    // Repeated state values are kept, unlike repeated width sites, which are an error.
    EXPECT_EQ(kseg2.local_viewport_state_values, (std::vector<uint32_t>{1, 1}));

    EXPECT_TRUE(netplay("local_viewport = \"\"").local_viewport.empty());
}
