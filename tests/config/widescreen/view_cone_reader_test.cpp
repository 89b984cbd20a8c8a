/*
 * Checks the reader of the aspect cone table and its list of sites. Cone holds a complete valid
 * document in two parts, the keys of the table and the text of the sites, which set() and
 * with_sites() replace before document() joins them. The first test loads a full table and looks
 * at stored values, at settings a site overrides and at values that fall back to a default. The
 * second lets single changes to the valid document run into the refusals and compares the exact
 * messages.
 */
#include "config/widescreen/view_cone_reader.h"

#include <map>

#include <gtest/gtest.h>

#include "config/config_test_support.h"
#include "config/mips_words.h"

using namespace QuelvaronV4;
using namespace mips;
using config_test::GameDir;

namespace {

// A valid table; each case replaces or drops keys and sites.
struct Cone {
    // Values are kept as raw TOML text, quotes and brackets included, so a case can also write a
    // value of the wrong type. Keys are kept in a vector, which preserves their order in the
    // document.
    std::vector<std::pair<std::string, std::string>> keys{
        {"forward_addr", "\"800A0000\""},
        {"object_type_offset", "12"},
        {"object_reg", "4"},
        {"x_reg", "8"},
        {"z_reg", "9"},
        {"y_reg", "10"},
        {"queue_count_addrs", "[\"800B0000\", \"800B0002\", \"800B0004\"]"},
        {"queue_capacities", "[8, 8, 8]"},
        {"queue_type_masks", "[\"1\", \"2\", \"4\"]"},
    };
    // One site is present from the start because a table without sites is refused. It has no
    // cosine_threshold and relies on the immediate of its SLTI.
    std::string sites = site(0x80010000, slti(t1, t2, 0x200));

    static std::string site(uint32_t address, uint32_t expected, const std::string& extra = "") {
        return fmt::format("[[widescreen.cull.aspect_cone.sites]]\naddress = \"{}\"\nexpected = \"{}\"\n{}",
                           hex(address), hex(expected), extra);
    }
    // An existing key is overwritten in place, since TOML does not allow a key twice in one table.
    // A new key goes to the end. The returned reference allows chaining, and in Cone().set(...)
    // the temporary lives until the full expression ends, long enough to be copied into a case.
    Cone& set(const std::string& key, const std::string& value) {
        for (auto& kv : keys) {
            if (kv.first == key) {
                kv.second = value;
                return *this;
            }
        }
        keys.emplace_back(key, value);
        return *this;
    }
    // The text replaces the default site instead of adding to it, so an empty string leaves a
    // table without sites.
    Cone& with_sites(const std::string& text) {
        sites = text;
        return *this;
    }
    // The sites have to come last: in TOML a key written after a [[...]] header belongs to that
    // entry, not to the table above it.
    std::string document() const {
        std::string table = "[widescreen.cull.aspect_cone]\n";
        for (const auto& [key, value] : keys) table += key + " = " + value + "\n";
        return config_test::minimal_with(table + sites);
    }
};

}  // namespace

TEST(WidescreenAspectCone, TableAndSitesAreStored) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    const GameConfig cfg =
        dir.load(Cone()
                     .set("forward_offsets", "[4, 0, 2]")
                     .set("hysteresis_pixels", "6")
                     .set("queue_reserve", "2")
                     .with_sites(Cone::site(0x80010000, slti(t1, t2, 0x200)) +
                                 Cone::site(0x80010008, slt(t1, t2, t3),
                                            "cosine_threshold = 700\nx_reg = 3\n"
                                            "queue_guard = false\n") +
                                 Cone::site(0x80010010, slti(t1, t2, 0xFFFF),
                                            "cosine_threshold = 5\nqueue_guard = \"no\"\n"))
                     .document());
    EXPECT_EQ(cfg.aspect_cone_forward_addr, 0x800A0000u);
    // The offsets keep their written order and are not sorted, because the position says which
    // axis an offset belongs to.
    EXPECT_EQ(cfg.aspect_cone_forward_offsets, (std::array<uint32_t, 3>{4, 0, 2}));  // as written
    EXPECT_EQ(cfg.aspect_cone_object_type_offset, 12u);
    EXPECT_EQ(cfg.aspect_cone_hysteresis_pixels, 6u);
    EXPECT_EQ(cfg.aspect_cone_queue_reserve, 2u);
    EXPECT_EQ(cfg.aspect_cone_queue_count_addrs,
              (std::array<uint32_t, 3>{0x800B0000, 0x800B0002, 0x800B0004}));
    EXPECT_EQ(cfg.aspect_cone_queue_capacities, (std::array<uint32_t, 3>{8, 8, 8}));
    EXPECT_EQ(cfg.aspect_cone_queue_type_masks, (std::array<uint32_t, 3>{1, 2, 4}));
    ASSERT_EQ(cfg.aspect_cone_sites.size(), 3u);
    const WidescreenAspectConeSite& first = cfg.aspect_cone_sites[0];
    EXPECT_EQ(first.cosine_threshold, 512);  // the SLTI's immediate
    // The first site names no registers, so it takes the four from the table.
    EXPECT_EQ((std::array<int32_t, 4>{first.object_reg, first.x_reg, first.z_reg, first.y_reg}),
              (std::array<int32_t, 4>{4, 8, 9, 10}));
    EXPECT_TRUE(first.queue_guard);
    // An SLT has no immediate to read a threshold from, so this site has to give its own.
    EXPECT_EQ(cfg.aspect_cone_sites[1].cosine_threshold, 700);
    // A register set in the site wins over the 8 from the table.
    EXPECT_EQ(cfg.aspect_cone_sites[1].x_reg, 3);
    EXPECT_FALSE(cfg.aspect_cone_sites[1].queue_guard);
    // The written 5 takes precedence over the SLTI's immediate 0xFFFF, which is -1 when
    // sign-extended and would be out of range.
    EXPECT_EQ(cfg.aspect_cone_sites[2].cosine_threshold, 5);
    EXPECT_TRUE(cfg.aspect_cone_sites[2].queue_guard);  // a string counts as absent

    // Values of another type count as absent for these keys.
    const GameConfig lenient =
        dir.load(Cone().set("hysteresis_pixels", "\"x\"").set("queue_reserve", "1.5").document());
    // The string "x" and the fraction 1.5 are neither refused nor rounded: both fields end up as
    // 0.
    EXPECT_EQ(lenient.aspect_cone_hysteresis_pixels, 0u);
    EXPECT_EQ(lenient.aspect_cone_queue_reserve, 0u);
}

TEST(WidescreenAspectCone, Refusals) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string t = dir.path() + ": [widescreen.cull.aspect_cone] ";
    const std::string s = dir.path() + ": [[widescreen.cull.aspect_cone.sites]] ";
    // [0, 2, 2] fails because 4 is missing, [0, 1, 2] because 1 is not one of the three offsets.
    const std::string permutation =
        t + "forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is world vertical)";
    // One message covers three cases: an SLT without a threshold, an SLTI whose immediate serves
    // as threshold but is -1, and a written threshold of 1024, one above the limit.
    const std::string cosine = s + "cosine_threshold must be in [1, 1023] (and is required for SLT)";
    // Some rows need care. With capacities [32767, 1, 1] a reserve of 1 fails because the smallest
    // capacity counts and 1 is not below 1. Masks 1, 2 and 3 overlap since 3 = 1 | 2, while 3, 4
    // and 8 share no bit and pass. The row that sets sites to [] also drops the default site, as
    // TOML does not let a [[...]] entry extend an array written as a value.
    const struct {
        Cone cone;
        std::string error;  // empty: accepted
    } cases[] = {
        {Cone().set("object_type_offset", "65536"), t + "object_type_offset must be in [0, 65535]"},
        {Cone().set("object_type_offset", "-1"), t + "object_type_offset must be in [0, 65535]"},
        {Cone().set("y_reg", "32"), t + "register indices must be in [0, 31]"},
        {Cone().set("hysteresis_pixels", "257"),
         t + "hysteresis_pixels and queue_reserve must be in [0, 256]"},
        {Cone().set("forward_addr", "\"800A0001\""), t + "forward_addr must be halfword-aligned"},
        {Cone().set("forward_offsets", "[0, 2, 2]"), permutation},
        {Cone().set("forward_offsets", "[0, 1, 2]"), permutation},
        {Cone().set("forward_offsets", "[0, 2]"), t + "forward_offsets must contain exactly three values"},
        {Cone().set("forward_offsets", "[0, -2, 4]"), t + "forward_offsets values must be non-negative"},
        {Cone().set("queue_type_masks", "[\"1\", \"2\"]"),
         t + "queue_type_masks must contain exactly three values"},
        {Cone().set("queue_capacities", "[0, 8, 8]"), t + "queue_capacities values must be in [1, 32767]"},
        {Cone().set("queue_capacities", "[8, 8, 32768]"),
         t + "queue_capacities values must be in [1, 32767]"},
        {Cone().set("queue_capacities", "[32767, 1, 1]").set("queue_reserve", "1"),
         t + "queue_reserve must be smaller than every queue capacity"},
        {Cone().set("queue_count_addrs", "[\"800B0000\", \"800B0003\", \"800B0004\"]"),
         t + "queue_count_addrs values must be halfword-aligned"},
        {Cone().set("queue_type_masks", "[\"1\", \"2\", \"3\"]"), t + "queue_type_masks must not overlap"},
        {Cone().set("queue_type_masks", "[\"3\", \"4\", \"8\"]"), ""},
        {Cone().with_sites(""), t + "requires at least one [[...sites]] entry"},
        {Cone().set("sites", "[]").with_sites(""), t + "requires at least one [[...sites]] entry"},
        {Cone().with_sites(Cone::site(0x80010000, addiu(t1, t2, 5))),
         s + "expected must be signed SLTI or SLT"},
        {Cone().with_sites(Cone::site(0x80010000, r_type(t2, t3, t1, 42, 1))),
         s + "expected must be signed SLTI or SLT"},
        {Cone().with_sites(Cone::site(0x80010000, slt(t1, t2, t3))), cosine},
        {Cone().with_sites(Cone::site(0x80010000, slti(t1, t2, 0xFFFF))), cosine},
        {Cone().with_sites(Cone::site(0x80010000, slti(t1, t2, 0x200), "cosine_threshold = 1024\n")), cosine},
        {Cone().with_sites(Cone::site(0x80010000, slti(t1, t2, 0x200), "x_reg = 32\n")),
         s + "x_reg must be in [0, 31]"},
        {Cone().with_sites(Cone::site(0x80010002, slti(t1, t2, 0x200))),
         dir.path() + ": aspect-cone address 0x80010002 is not instruction-aligned"},
        {Cone().with_sites(Cone::site(0x80010000, slti(t1, t2, 0x200)) +
                           Cone::site(0xA0010000, slti(t1, t2, 0x200))),
         dir.path() + ": duplicate aspect-cone address 0xA0010000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cone.document());
        // The duplicate row spells one location as 0x80010000 and 0xA0010000 and must still be
        // refused, so the segment bits do not count in that comparison either.
        EXPECT_EQ(dir.error(c.cone.document()), c.error.empty() ? "<no error>" : c.error);
    }
}
