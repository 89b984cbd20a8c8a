/*
 * Checks the reader of sxy cull entries, which describe a chain of AND instructions that folds
 * three or four vertex registers into one, and the branch that tests the result. Sxy starts out as
 * a valid triangle entry and prints itself as TOML through text(). Most cases change a part of it
 * through edited() and load the outcome with a GameDir. As the unchanged entry is accepted, a
 * refusal comes from that change. The last test joins several entries into one document for the
 * rules that reach across entries.
 */
#include "config/widescreen/sxy_site_reader.h"

#include <gtest/gtest.h>

#include "config/config_test_support.h"
#include "config/mips_words.h"

using namespace QuelvaronV4;
using namespace mips;
using config_test::GameDir;

namespace {

constexpr uint32_t kBase = 0x80010000;

// The comma goes before every element but the first, and an empty list gives a valid empty array.
std::string hex_array(const std::vector<uint32_t>& words) {
    std::string out;
    for (uint32_t w : words) out += (out.empty() ? "\"" : ", \"") + hex(w) + "\"";
    return "[" + out + "]";
}

// A triangle fold at `base`: AND v0,t0,t3 (t3 the mask); AND v0,t1,v0;
// AND v0,v0,t2; then BNE v0,$zero.
struct Sxy {
    std::string kind = "tri";
    // The signed 64-bit type lets a case write numbers that are not registers, such as 32, and
    // leave the refusal to the reader.
    std::vector<int64_t> regs{t0, t1, t2};
    std::vector<uint32_t> folds;
    std::vector<uint32_t> words{and_(v0, t0, t3), and_(v0, t1, v0), and_(v0, v0, t2)};
    uint32_t consumer = 0;
    uint32_t consumer_word = bne(v0, zero, 4);

    // Steps of 8 bytes leave one instruction between the ANDs, so the chain need not be
    // contiguous. The consumer comes two instructions after the last AND, inside the limit of
    // four.
    explicit Sxy(uint32_t base = kBase) : folds{base, base + 8, base + 16}, consumer(base + 24) {}

    // Registers are printed as bare decimal numbers, addresses and words as quoted hex strings.
    // The closing newline lets several entries be joined with +.
    std::string text() const {
        std::string reg_list;
        for (int64_t r : regs) reg_list += (reg_list.empty() ? "" : ", ") + std::to_string(r);
        return fmt::format(
            "[[widescreen.cull.sxy]]\nkind = \"{}\"\nvertex_regs = [{}]\nfold_addresses = {}\n"
            "fold_expected = {}\nconsumer_address = \"{}\"\nconsumer_expected = \"{}\"\n",
            kind, reg_list, hex_array(folds), hex_array(words), hex(consumer), hex(consumer_word));
    }
};

// Each call edits a fresh valid entry and returns it by value, so one case cannot leak into the
// next.
template <class Edit>
Sxy edited(Edit edit) {
    Sxy s;
    edit(s);
    return s;
}

}  // namespace

TEST(WidescreenSxySites, TriangleAndQuadAreStored) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    // The quad differs from the triangle in more than its count: its ANDs are adjacent, its
    // operands are partly swapped, and its branch is a BEQ with $zero first. Loading both shows
    // that none of these forms is tied to one kind.
    Sxy quad(0x80020000);
    quad.kind = "quad";
    quad.regs = {t0, t1, t2, a0};
    quad.folds = {0x80020000, 0x80020004, 0x80020008, 0x8002000C};
    quad.words = {and_(v0, t0, t3), and_(v0, v0, t1), and_(v0, t2, v0), and_(v0, a0, v0)};
    quad.consumer = 0x80020010;
    quad.consumer_word = beq(zero, v0, 2);
    const GameConfig cfg = dir.load(config_test::minimal_with(Sxy().text() + quad.text()));
    ASSERT_EQ(cfg.cull_sxy_sites.size(), 2u);
    const WidescreenSxyCullSite& tri = cfg.cull_sxy_sites[0];
    EXPECT_EQ(tri.vertex_count, 3u);
    EXPECT_EQ(tri.vertex_regs, (std::vector<uint32_t>{t0, t1, t2}));
    EXPECT_EQ(tri.fold_addresses, (std::vector<uint32_t>{kBase, kBase + 8, kBase + 16}));
    EXPECT_EQ(tri.fold_expected, Sxy().words);
    EXPECT_EQ(tri.consumer_address, kBase + 24);
    EXPECT_EQ(tri.consumer_expected, bne(v0, zero, 4));
    EXPECT_EQ(cfg.cull_sxy_sites[1].vertex_count, 4u);
    EXPECT_EQ(cfg.cull_sxy_sites[1].fold_expected, quad.words);
}

TEST(WidescreenSxySites, EachCheckWithItsDetail) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string p = dir.path() + ": [[widescreen.cull.sxy]] ";
    // Three words must end in this message: one whose mask is $zero, one whose mask is the fold
    // register itself, and one whose mask is another vertex register.
    const auto mask = [](uint32_t w) {
        return fmt::format("first AND 0x{} must combine vertex register 8 with a separate mask register",
                           hex(w));
    };
    // BEQ and BNE pass with $zero on either side. BGTZ fails, and so does a comparison with a
    // register other than $zero.
    const auto consumer = [](uint32_t w) {
        return fmt::format("consumer_expected 0x{} must be beq/bne of the fold register 2 against $zero",
                           hex(w));
    };
    const struct {
        Sxy site;
        std::string detail;  // empty: accepted
    } cases[] = {
        {edited([](Sxy& s) { s.kind = "Tri"; }), "kind must be \"tri\" or \"quad\""},
        {edited([](Sxy& s) { s.regs.push_back(a0); }),
         "tri needs exactly 3 vertex_regs, fold_addresses and fold_expected"},
        {edited([](Sxy& s) { s.folds.pop_back(); }),
         "tri needs exactly 3 vertex_regs, fold_addresses and fold_expected"},
        {edited([](Sxy& s) {
             // Register 2 is also the fold register v0, but the message is about 0, so the range
             // check has to come before that rule.
             s.regs = {0, 2, 3};
         }),
         "vertex_regs: 0 is not a GPR 1..31"},
        {edited([](Sxy& s) {
             s.regs = {t0, 32, t2};
         }),
         "vertex_regs: 32 is not a GPR 1..31"},
        {edited([](Sxy& s) {
             // The words still read t0, which is no longer listed. The repeat must be reported
             // first, before the words are compared with the registers.
             s.regs = {t1, t1, t2};
         }),
         "vertex_regs must be distinct"},
        {edited([](Sxy& s) {
             // Equal neighbours are refused too: the addresses must rise strictly.
             s.folds = {kBase, kBase, kBase + 16};
         }),
         "0x80010000 must follow 0x80010000"},
        {edited([](Sxy& s) {
             // The message names the address out of order first and its predecessor second.
             s.folds = {kBase + 8, kBase, kBase + 16};
         }),
         "0x80010000 must follow 0x80010008"},
        {edited([](Sxy& s) { s.folds[1] = kBase + 6; }),
         "0x80010006 must be word-aligned and in the segment of the first AND"},
        {edited([](Sxy& s) { s.consumer = 0xA0010018; }),
         "0xA0010018 must be word-aligned and in the segment of the first AND"},
        {edited([](Sxy& s) {
             // Both limits are met exactly. The fold covers 60 / 4 + 1 = 16 instructions, and the
             // consumer follows 76 - 60 = 16 bytes later, which is 4 instructions.
             s.folds = {kBase, kBase + 4, kBase + 60};
             s.consumer = kBase + 76;
         }),
         ""},
        {edited([](Sxy& s) {
             // One step further the fold covers 64 / 4 + 1 = 17 instructions. The consumer moves
             // along and stays next to the last AND, so only the span is wrong.
             s.folds = {kBase, kBase + 4, kBase + 64};
             s.consumer = kBase + 68;
         }),
         "the AND fold spans more than 16 instructions"},
        {edited([](Sxy& s) { s.consumer = kBase + 36; }),
         "consumer_address must be within 4 instructions of the last AND"},
        {edited([](Sxy& s) { s.words[0] = and_(zero, t0, t3); }), "the AND fold must not write $zero"},
        {edited([](Sxy& s) { s.words[1] = r_type(t1, v0, v0, 37); }),
         fmt::format("fold_expected 0x{} must be `and r, ...` with the same destination as the first AND",
                     hex(r_type(t1, v0, v0, 37)))},
        {edited([](Sxy& s) { s.words[2] = and_(v1, v0, t2); }),
         fmt::format("fold_expected 0x{} must be `and r, ...` with the same destination as the first AND",
                     hex(and_(v1, v0, t2)))},
        {edited([](Sxy& s) {
             // The word changes with the register, so the first AND still combines its vertex
             // register with the mask t3. What remains wrong is that v0 is both a vertex and the
             // destination.
             s.regs[0] = v0;
             s.words[0] = and_(v0, v0, t3);
         }),
         "vertex register 2 is the fold register"},
        {edited([](Sxy& s) { s.words[1] = and_(v0, t4, v0); }),
         fmt::format("fold_expected 0x{} does not read vertex register 9", hex(and_(v0, t4, v0)))},
        {edited([](Sxy& s) { s.words[0] = and_(v0, t0, zero); }), mask(and_(v0, t0, zero))},
        {edited([](Sxy& s) { s.words[0] = and_(v0, v0, t0); }), mask(and_(v0, v0, t0))},
        {edited([](Sxy& s) { s.words[0] = and_(v0, t1, t0); }), mask(and_(v0, t1, t0))},
        {edited([](Sxy& s) { s.words[1] = and_(v0, t1, t3); }),
         fmt::format("fold_expected 0x{} must combine vertex register 9 with the fold register 2",
                     hex(and_(v0, t1, t3)))},
        {edited([](Sxy& s) { s.consumer_word = bne(zero, v0, 4); }), ""},
        {edited([](Sxy& s) { s.consumer_word = beq(v0, zero, 4); }), ""},
        {edited([](Sxy& s) { s.consumer_word = bgtz(v0, 4); }), consumer(bgtz(v0, 4))},
        {edited([](Sxy& s) { s.consumer_word = bne(v0, t0, 4); }), consumer(bne(v0, t0, 4))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site.text());
        // Every detail follows the same prefix, so the rows hold only the part that differs.
        EXPECT_EQ(dir.error(config_test::minimal_with(c.site.text())),
                  c.detail.empty() ? "<no error>" : p + c.detail);
    }
}

TEST(WidescreenSxySites, AddressesAreSharedAcrossEntriesAndAtMost64Sites) {
    GameDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string p = dir.path() + ": [[widescreen.cull.sxy]] ";
    // The second entry starts on the first entry's last fold, spelled through KSEG1.
    Sxy second(0xA0010010);
    // The first entry has its last AND at 0x80010010. Without the segment bits 0xA0010010 is the
    // same location, so the second entry must be refused, and the message quotes its own spelling.
    EXPECT_EQ(dir.error(config_test::minimal_with(Sxy().text() + second.text())),
              p + "address 0xA0010010 is already used by another sxy site");

    std::string tables;
    // An entry reaches from its base to base + 24, so a step of 0x20, or 32 bytes, keeps the
    // addresses of neighbours apart and only the count can be at fault.
    for (uint32_t i = 0; i < 65; ++i) tables += Sxy(kBase + i * 0x20).text();
    // "[[" occurs only in the headers, so cutting at the last one removes entry 65 and leaves the
    // 64 that are allowed.
    const size_t last = tables.rfind("[[");
    EXPECT_EQ(dir.load(config_test::minimal_with(tables.substr(0, last))).cull_sxy_sites.size(), 64u);
    EXPECT_EQ(dir.error(config_test::minimal_with(tables)), p + "supports at most 64 sites");
}
