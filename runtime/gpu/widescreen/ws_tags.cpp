// Widescreen primitive tags: records keyed by the guest address of a GP0
// packet, written before the GPU executes it and consulted while it does.
// A tag lives for the frame it was written in and the two frames after.
#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "runtime/gpu/gpu_gp0.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/widescreen/ws_internal.h"
#include "runtime/include/cpu_state.h"
#include "runtime/include/psx_memory.h"

namespace {

constexpr uint64_t kHashBasis = 0x14650fb0739d0383ull;
constexpr uint64_t kHashPrime = 0x100000001b3ull;
// This value is a multiple of 4, so the alignment test in header_ok would let it pass, and header
// + 4 would wrap round to address 0. That is why it is refused by name.
constexpr uint32_t kBadHeader = 0xFFFFFFFCu;
// Bounds Packet::words and the array a caller hands to ws_hud_command_words. Raising it means
// enlarging each such array too.
constexpr int kMaxPacketWords = 12;
// Index in CPUState::gpr of a0, the register that carries the first argument in the MIPS calling
// convention.
constexpr int kA0 = 4;

// With hashed set, words and hash describe the packet as it stood when tagged, and lookups demand
// a match. With hashed 0 the tag rests on the address and the stamp alone. A key of 0 marks an
// empty slot, so writers refuse key 0.
struct ScreenTag {
    uint32_t key, stamp;
    int32_t anchor_x, total, kind, hashed;
    uint32_t words;
    uint64_t hash;
    // Filled in by gpu_ws_tag_stretched_prim, which requires hi > lo. The other writers leave all
    // four at 0, so hi > lo tells a stretched tag from the rest.
    int32_t lo, hi, p, q;
};

// HUD anchors, reveal clears, screen masks, radial masks, repeats and
// feedback rectangles share one shape.
struct GuardTag {
    // The key comes from the command word's address, header + 4, and not from the header as with
    // tags made by tag_screen_packet. Lookups must therefore use ws_command_key.
    uint32_t key, stamp;
    int8_t side;
    uint8_t valid, projected;
    uint32_t words;
    uint64_t hash;
    float radius;
    int32_t repeat;
};

// Carries no word count or hash, so a role holds for whatever packet lies at the address while the
// stamp is fresh. Both bytes store 1 for a positive role, 255 for a negative one and 0 for none.
struct RoleTag {
    uint32_t key, stamp;
    uint8_t hud, world;
};

// A hash table with linear probing: a key may sit in its home slot or the Run - 1 slots after it,
// wrapping at the end. Entries are not deleted singly; they age by their stamp and are overwritten
// in place.
template <class Entry, int Size, int Run>
struct Table {
    Entry e[Size];
    static constexpr int kSize = Size;
    static constexpr int kRun = Run;
};

Table<ScreenTag, 4096, 8> s_tags;
Table<GuardTag, 4096, 8> s_hud_anchor;
Table<GuardTag, 4096, 8> s_reveal_clear;
Table<GuardTag, 4096, 8> s_screen_mask;
Table<GuardTag, 4096, 8> s_radial_mask;
Table<GuardTag, 256, 8> s_repeat_rect;
Table<GuardTag, 256, 8> s_feedback_rect;
Table<RoleTag, 4096, 4> s_roles;

WsTagStats s_hud_stats = {0, 0, 0, 0, 0, 0, 0};
WsBackgroundTagStats s_bg_stats = {};

// Lookups of one packet repeat (census, evidence, vertex decoding, the
// back end): their answers are kept until the packet, the frame or the
// tables change.
uint32_t s_tables_gen = 1;
uint32_t s_packet_serial = 0;
// An answer together with everything it was computed from. A lookup that comes to depend on
// further state needs that state added here, or kept out of the remembered value.
struct Memo {
    uint32_t serial, gen, frame, source;
    int32_t mode;
    int value;
};
// Generation 0 and mode -1 differ from the starting state, since s_tables_gen begins at 1, so the
// first question misses and is looked up properly.
Memo s_tagged_memo = {0, 0, 0, 0, -1, 0};
Memo s_wide_x_memo = {0, 0, 0, 0, -1, 0};

// The mode takes part because find_screen_tag accepts hashed tags in squeeze mode only, so the
// same packet can change its answer when the mode changes.
bool memo_hit(const Memo& m) {
    return m.serial == s_packet_serial && m.gen == s_tables_gen && m.frame == ws_frame() &&
           m.source == g_gpu.gp0_cmd_source_addr && m.mode == g_ws.mode;
}
int memo_keep(Memo& m, int value) {
    m = Memo{s_packet_serial, s_tables_gen, ws_frame(), g_gpu.gp0_cmd_source_addr, g_ws.mode, value};
    return value;
}

bool occupied(const ScreenTag& e) {
    return e.key != 0;
}
bool occupied(const GuardTag& e) {
    return e.key != 0 && e.valid;
}
bool occupied(const RoleTag& e) {
    return e.key != 0;
}

template <class T>
int home(uint32_t key) {
    // Packet addresses are word aligned, so the two low bits are dropped to avoid wasting slots.
    // In a 4096-slot table, keys 0x1000 and 0x5000 give 1024 and 5120, both home slot 1024; the
    // second then goes to a neighbouring slot.
    return static_cast<int>((key >> 2) % T::kSize);
}

// The slot a new entry of key goes to: the first empty slot of the run or
// the one holding the key; else the last stale slot of 1..7, else slot 0.
template <class T>
auto& insert_slot(T& t, uint32_t key) {
    // Counted before the caller writes through the returned reference, so remembered answers are
    // dropped even when an existing entry is merely refreshed.
    ++s_tables_gen;
    const int h = home<T>(key);
    for (int i = 0; i < T::kRun; ++i) {
        auto& e = t.e[(h + i) % T::kSize];
        // Stopping at the first empty slot cannot miss the key further on: slots become empty only
        // when a whole table is cleared or replaced, so a key does not lie beyond a gap in its
        // run. This also keeps a key from occupying two slots.
        if (!occupied(e) || e.key == key) return e;
    }
    // Runs from the far end of the run down to its second slot, so a stale entry far from home is
    // reused before a nearer one.
    for (int i = T::kRun - 1; i >= 1; --i) {
        auto& e = t.e[(h + i) % T::kSize];
        if (!ws_fresh(e.stamp)) return e;
    }
    // With no stale slot after it, the home entry is overwritten even if it is still fresh, and
    // its packet then counts as untagged.
    return t.e[h];
}

// Does not look at the stamp, so callers must test ws_fresh themselves. The pointer refers to a
// slot that a later insertion may hand to another key.
template <class T>
auto* find(T& t, uint32_t key) {
    using Entry = std::remove_reference_t<decltype(t.e[0])>;
    const int h = home<T>(key);
    for (int i = 0; i < T::kRun; ++i) {
        Entry& e = t.e[(h + i) % T::kSize];
        if (occupied(e) && e.key == key) return &e;
    }
    return static_cast<Entry*>(nullptr);
}

bool in_ram(uint32_t address, uint32_t bytes) {
    // Masking drops the segment bits, so 0x80012340 and 0xA0012340 both become 0x00012340 before
    // the comparison with the RAM size.
    const uint32_t phys = address & 0x1FFFFFFFu;
    if (psx_mod_gpu_dma_memory_contains(address, bytes)) return true;
    // The size test comes first because g_psx_ram_size - 4 is unsigned and would wrap to a huge
    // limit for a smaller size.
    return g_psx_ram_size >= 4 && phys < g_psx_ram_size - 4 && phys + bytes <= g_psx_ram_size;
}

bool header_ok(uint32_t header) {
    return header != kBadHeader && (header & 3) == 0;
}

bool wide_native_configured() {
    return g_ws.mode == kWsNativeWide && ws_wider_than_43();
}

struct Packet {
    int count;
    uint32_t words[kMaxPacketWords];
    uint64_t hash;
};

// The packet after a node header, read from guest memory.
bool read_packet(uint32_t header, Packet* p) {
    if (!header_ok(header)) return false;
    // The command starts one word after the node header: header 0x80100000 has its command at
    // 0x80100004.
    p->count = ws_hud_command_words(header + 4, p->words);
    // Zero covers a misaligned or unreadable address, an opcode outside the drawing range and a
    // command longer than kMaxPacketWords. The hash is computed only after this test, so it never
    // covers unread words.
    if (p->count == 0) return false;
    p->hash = ws_word_hash(p->words, p->count);
    return true;
}

uint8_t opcode_of(const Packet& p) {
    // GP0 commands carry their opcode in the top byte, so 0x64808080 gives 0x64.
    return static_cast<uint8_t>(p.words[0] >> 24);
}

// Writes a guarded tag of the command address after header.
GuardTag* write_guard(Table<GuardTag, 4096, 8>& t, uint32_t key, const Packet& p) {
    GuardTag& e = insert_slot(t, key);
    // Replaces the whole entry, so side, projected, radius and repeat left by a previous owner of
    // the slot go back to 0. Callers set their own field through the returned pointer afterwards.
    e = GuardTag{key, ws_frame(), 0, 1, 0, static_cast<uint32_t>(p.count), p.hash, 0.0f, 0};
    return &e;
}
// The same for the two small tables; the table size is part of the type, hence the separate
// overload. The initialisers must stay in step with GuardTag's field order.
GuardTag* write_guard(Table<GuardTag, 256, 8>& t, uint32_t key, const Packet& p) {
    GuardTag& e = insert_slot(t, key);
    e = GuardTag{key, ws_frame(), 0, 1, 0, static_cast<uint32_t>(p.count), p.hash, 0.0f, 0};
    return &e;
}

// Compares the command the GPU is executing with the one seen when the tag was written. Games
// reuse packet memory, and without this a new primitive at the same address would inherit the old
// one's tag. It holds only while gp0_cmd_buf contains the complete command.
bool executing_matches(uint32_t words, uint64_t hash) {
    return words == static_cast<uint32_t>(ws_exec_word_count()) && hash == ws_exec_hash();
}

// Null means no known source address, no entry, an expired tag or a packet whose words have
// changed since; callers treat them alike.
template <class T>
const GuardTag* fresh_guard(T& t, uint32_t key) {
    if (key == 0) return nullptr;
    const GuardTag* e = find(t, key);
    if (!e || !ws_fresh(e->stamp) || !executing_matches(e->words, e->hash)) return nullptr;
    return e;
}

// An unhashed tag is accepted under either key. A hashed one counts only in squeeze mode, through
// the header key and with matching words, because tag_screen_packet files it under the header.
const ScreenTag* find_screen_tag(uint32_t key, bool header) {
    if (key == 0) return nullptr;
    const ScreenTag* e = find(s_tags, key);
    if (!e || !ws_fresh(e->stamp)) return nullptr;
    if (!e->hashed) return e;
    if (g_ws.mode != kWsSqueeze || !header) return nullptr;
    return executing_matches(e->words, e->hash) ? e : nullptr;
}

const ScreenTag* tagged_entry() {
    if (ws_source() == kNoSourceAddr) return nullptr;
    // The header is tried first, then the command address, since psx_ws_sprite_tag files its tag
    // under whatever packet address the guest left in a0.
    if (const ScreenTag* e = find_screen_tag(ws_header_key(), true)) return e;
    return find_screen_tag(ws_command_key(), false);
}

}  // namespace

// Xors in one byte and multiplies, taking bytes by shifting from the low end, so host byte order
// does not affect the result. Tagging hashes guest memory and execution hashes the command buffer;
// both must go through this function for a match to be possible.
uint64_t ws_word_hash(const uint32_t* words, int count) {
    uint64_t h = kHashBasis;
    for (int i = 0; i < count; ++i) {
        for (int b = 0; b < 4; ++b) {
            h ^= (words[i] >> (8 * b)) & 0xFF;
            h *= kHashPrime;
        }
    }
    // Mixing in the count separates sequences of different length that reach the same running
    // value.
    return (static_cast<uint64_t>(count) ^ h) * kHashPrime;
}

uint32_t ws_source() {
    return g_gpu.gp0_cmd_source_addr;
}
uint32_t ws_header_key() {
    // In a linked list the node header is the word just before the command. Key 0 stands for a
    // packet with no known source, and lookups refuse it.
    return ws_source() == kNoSourceAddr ? 0 : psx_gpu_packet_key(ws_source() - 4);
}
uint32_t ws_command_key() {
    return ws_source() == kNoSourceAddr ? 0 : psx_gpu_packet_key(ws_source());
}
int ws_exec_word_count() {
    return g_gpu.gp0_words_needed;
}
uint64_t ws_exec_hash() {
    // The clamp keeps the hash inside gp0_cmd_buf when a command needs more words than the buffer
    // holds.
    return ws_word_hash(g_gpu.gp0_cmd_buf, std::min(ws_exec_word_count(), kGp0BufWords));
}

// Returns the length in words and fills words, which needs room for kMaxPacketWords. On 0 the
// array is left untouched, since each refusal comes before the first write.
int ws_hud_command_words(uint32_t address, uint32_t* words) {
    if ((address & 3) != 0 || !in_ram(address, 4)) return 0;
    const uint32_t first = ws_read_word(address);
    const uint32_t op = first >> 24;
    // The drawing range 0x20 to 0x7F holds polygons, lines and rectangles. Fills, VRAM transfers
    // and environment settings fall outside it and cannot be tagged.
    if (op < 0x20 || op > 0x7F) return 0;
    const int count = gpu_gp0_command_word_count(op);
    // The first word had to be read to learn the length, so the full extent is checked again here.
    // A packet whose tail leaves readable memory is refused whole.
    if (count < 1 || count > kMaxPacketWords || !in_ram(address, 4u * count)) return 0;
    words[0] = first;
    for (int i = 1; i < count; ++i) words[i] = ws_read_word(address + 4u * i);
    return count;
}

void ws_tags_reset() {
    // Drops the remembered answers along with the tables. All-zero bytes are a valid empty state
    // because key 0 means unoccupied.
    ++s_tables_gen;
    std::memset(&s_tags, 0, sizeof(s_tags));
    std::memset(&s_hud_anchor, 0, sizeof(s_hud_anchor));
    std::memset(&s_reveal_clear, 0, sizeof(s_reveal_clear));
    std::memset(&s_screen_mask, 0, sizeof(s_screen_mask));
    std::memset(&s_radial_mask, 0, sizeof(s_radial_mask));
    std::memset(&s_repeat_rect, 0, sizeof(s_repeat_rect));
    std::memset(&s_feedback_rect, 0, sizeof(s_feedback_rect));
    std::memset(&s_roles, 0, sizeof(s_roles));
}

// The tables a render pass sets aside and puts back.
struct TagCopy {
    Table<ScreenTag, 4096, 8> tags;
    Table<GuardTag, 4096, 8> hud_anchor;
    Table<RoleTag, 4096, 4> roles;
};
static TagCopy* s_pass_copy = nullptr;

void ws_tags_pass_save() {
    // The copy is allocated on first use and kept for later passes. If that fails the pointer
    // stays null and the matching restore does nothing, so tags written during the pass remain.
    if (!s_pass_copy) s_pass_copy = new (std::nothrow) TagCopy;
    if (!s_pass_copy) return;
    s_pass_copy->tags = s_tags;
    s_pass_copy->hud_anchor = s_hud_anchor;
    s_pass_copy->roles = s_roles;
}

void ws_tags_pass_restore() {
    if (!s_pass_copy) return;
    s_tags = s_pass_copy->tags;
    s_hud_anchor = s_pass_copy->hud_anchor;
    s_roles = s_pass_copy->roles;
    // Answers remembered during the pass describe the tables just replaced, so they must not
    // outlive the restore.
    ++s_tables_gen;
}

extern "C" void gpu_ws_clear_tags(void) {
    ws_tags_reset();
}

extern "C" void psx_ws_sprite_tag(CPUState* cpu) {
    if (!cpu || g_ws.mode == kWsOff || g_ws.anchor_addr == 0) return;
    const uint32_t key = psx_gpu_packet_key(cpu->gpr[kA0]);
    if (key == 0) return;
    // Without a read handler the anchor becomes 0 and the tag is still written.
    const uint32_t word = cpu->read_word ? cpu->read_word(g_ws.anchor_addr) : 0;
    ScreenTag& e = insert_slot(s_tags, key);
    // The low half of the word is taken as signed: 0x0001FFF0 gives 0xFFF0, which is -16. The
    // hashed field is 0, so later lookups match this tag by address and age alone, whatever the
    // packet then contains.
    e = ScreenTag{key, ws_frame(), static_cast<int16_t>(word & 0xFFFF), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    g_ws_ev.last_tag = ws_frame();
}

// The engine's general screen tag; returns 1 when written.
static ScreenTag* tag_screen_packet(uint32_t header, int32_t anchor_x, int32_t total, int32_t kind) {
    if (g_ws.mode == kWsOff) return nullptr;
    Packet p;
    // The packet is read and checked before insert_slot, so a refused one neither takes a slot nor
    // pushes out another tag.
    if (!read_packet(header, &p)) return nullptr;
    const uint32_t key = psx_gpu_packet_key(header);
    if (key == 0) return nullptr;
    ScreenTag& e = insert_slot(s_tags, key);
    e = ScreenTag{key,    ws_frame(), anchor_x, total, kind, 1, static_cast<uint32_t>(p.count),
                  p.hash, 0,          0,        0,     0};
    return &e;
}

extern "C" int ws_tag_screen_packet(uint32_t header, int32_t anchor_x, int32_t total, int32_t kind) {
    return tag_screen_packet(header, anchor_x, total, kind) ? 1 : 0;
}

extern "C" int gpu_ws_tag_screen_prim(uint32_t header, int32_t anchor_x) {
    return ws_tag_screen_packet(header, anchor_x, 0, 0);
}

extern "C" int gpu_ws_tag_tiled_strip(uint32_t header, int32_t anchor_x, int32_t total, int32_t tile) {
    // Keeps 1 <= tile <= 256 and tile <= total <= 4096. The tile size travels in the kind field:
    // total 320 with tile 64 is stored as total 320, kind 64, while a plain screen tag has 0 in
    // both.
    if (tile < 1 || tile > 256 || tile > total || total > 4096) return 0;
    return ws_tag_screen_packet(header, anchor_x, total, tile);
}

extern "C" int gpu_ws_tag_stretched_prim(uint32_t header, int32_t lo, int32_t hi, int32_t p, int32_t q) {
    // Refuses an empty or reversed range, so a reader may divide by hi - lo.
    if (hi <= lo) return 0;
    ScreenTag* e = tag_screen_packet(header, p, 0, 0);
    if (!e) return 0;
    e->lo = lo;
    e->hi = hi;
    e->p = p;
    e->q = q;
    return 1;
}

static int tag_hud(uint32_t header, int32_t side, int projected) {
    ++s_hud_stats.tag_calls;
    Packet p;
    const bool enabled = wide_native_configured() || !ws_ratio_is_one();
    // header_ok runs before the addition because the refused header would wrap to address 0. The
    // key is the command address, which ws_explicit_hud_anchor_ex looks up.
    const uint32_t key = header_ok(header) ? psx_gpu_packet_key(header + 4) : 0;
    if (!enabled || key == 0 || !read_packet(header, &p)) {
        ++s_hud_stats.tag_rejected;
        return 0;
    }
    GuardTag* e = write_guard(s_hud_anchor, key, p);
    // Reduced to its sign so it fits the int8_t field: 7 becomes 1, -3 becomes -1 and 0 stays 0.
    e->side = static_cast<int8_t>(side > 0 ? 1 : (side < 0 ? -1 : 0));
    e->projected = projected ? 1 : 0;
    s_hud_stats.last_tag_frame = ws_frame();
    return 1;
}

extern "C" int gpu_ws_tag_hud_prim(uint32_t header, int32_t side) {
    return tag_hud(header, side, 0);
}
extern "C" int gpu_ws_tag_hud_prim_projected(uint32_t header, int32_t side) {
    return tag_hud(header, side, 1);
}

// Tags that only native-wide mode uses; each checks its packet family.
static bool native_packet(uint32_t header, Packet* p, uint32_t* key) {
    // Both outputs are meaningful only when the result is true; callers must return before using
    // them otherwise.
    if (!wide_native_configured() || !read_packet(header, p)) return false;
    *key = psx_gpu_packet_key(header + 4);
    return *key != 0;
}

extern "C" int gpu_ws_tag_black_reveal_rect(uint32_t header) {
    Packet p;
    uint32_t key;
    if (!native_packet(header, &p, &key)) return 0;
    // 0x64 and 0x65 are opaque textured rectangles of variable size. The opcode is checked before
    // write_guard, so a packet of another kind does not disturb the table.
    if (opcode_of(p) != 0x64 && opcode_of(p) != 0x65) return 0;
    write_guard(s_reveal_clear, key, p);
    return 1;
}

extern "C" int gpu_ws_tag_repeat_rect(uint32_t header, int32_t repeat) {
    Packet p;
    uint32_t key;
    if (repeat < 1 || repeat > 4096 || !native_packet(header, &p, &key)) return 0;
    if (opcode_of(p) != 0x64 && opcode_of(p) != 0x65) return 0;
    // For these opcodes word 2 holds the texture coordinates, with u in its low byte, and word 3
    // holds width and height in its low and high halves.
    const int32_t u = static_cast<int32_t>(p.words[2] & 0xFF);
    const int32_t w = static_cast<int32_t>(p.words[3] & 0xFFFF);
    const int32_t h = static_cast<int32_t>(p.words[3] >> 16);
    // The source must lie within the 256 columns of a texture page: u 192 with w 64 ends at 256
    // and passes, while w 65 is refused.
    if (w < 1 || w > 256 || u + w > 256 || h < 1 || h > 511) return 0;
    // The period is at least 1 here, which lets ws_tag_repeat_period return 0 for "no tag".
    write_guard(s_repeat_rect, key, p)->repeat = repeat;
    return 1;
}

extern "C" int gpu_ws_tag_feedback_rect(uint32_t header) {
    Packet p;
    uint32_t key;
    if (!native_packet(header, &p, &key)) return 0;
    // Wider than the other two rectangle tags: 0x66 and 0x67 are the semi-transparent forms.
    if (opcode_of(p) < 0x64 || opcode_of(p) > 0x67) return 0;
    write_guard(s_feedback_rect, key, p);
    return 1;
}

extern "C" int gpu_ws_tag_screen_mask_quad(uint32_t header) {
    Packet p;
    uint32_t key;
    if (!native_packet(header, &p, &key)) return 0;
    // A flat untextured quad has five words: the command with its colour, then four vertices. 0x28
    // is opaque and 0x2A semi-transparent.
    if (p.count != 5 || (opcode_of(p) != 0x28 && opcode_of(p) != 0x2A)) return 0;
    write_guard(s_screen_mask, key, p);
    return 1;
}

extern "C" int gpu_ws_tag_radial_screen_mask_quad(uint32_t header, float radius) {
    Packet p;
    uint32_t key;
    if (!native_packet(header, &p, &key)) return 0;
    const uint8_t op = opcode_of(p);
    // Accepts flat (0x28 to 0x2B) and Gouraud (0x38 to 0x3B) quads without texture; textured quads
    // such as 0x2C are refused.
    const bool flat_quad = op >= 0x28 && op <= 0x2B;
    const bool gouraud_quad = op >= 0x38 && op <= 0x3B;
    if (!flat_quad && !gouraud_quad) return 0;
    write_guard(s_radial_mask, key, p)->radius = radius;
    return 1;
}

static int tag_role(uint32_t address, int32_t role, bool hud) {
    const uint32_t key = address;
    if (key == 0) return 0;
    RoleTag& e = insert_slot(s_roles, key);
    // Must be worked out before the entry is written. insert_slot may return another packet's slot
    // or this packet's from an earlier frame, and in both cases the other role must not carry
    // over.
    const bool same = e.key == key && e.stamp == ws_frame();
    const uint8_t value = static_cast<uint8_t>(role > 0 ? 1 : (role < 0 ? 255 : 0));
    const uint8_t keep_hud = same ? e.hud : 0;
    const uint8_t keep_world = same ? e.world : 0;
    e.key = key;
    e.stamp = ws_frame();
    // The two roles of one packet may be set by separate calls in one frame: HUD 1 followed by
    // world -5 leaves hud 1 and world 255. A world call alone in the next frame leaves hud 0.
    e.hud = hud ? value : keep_hud;
    e.world = hud ? keep_world : value;
    return 1;
}

extern "C" int gpu_ws_tag_hud_primitive(uint32_t address, int32_t role) {
    return tag_role(address, role, true);
}
extern "C" int gpu_ws_tag_world_primitive(uint32_t address, int32_t role) {
    return tag_role(address, role, false);
}

// Returns 1 for any fresh entry, even if both roles are 0, and leaves the outputs untouched on 0.
// Callers should preset them.
int ws_role_lookup(uint32_t key, uint8_t* hud, uint8_t* world) {
    if (key == 0) return 0;
    const RoleTag* e = find(s_roles, key);
    if (!e || !ws_fresh(e->stamp)) return 0;
    if (hud) *hud = e->hud;
    if (world) *world = e->world;
    return 1;
}

extern "C" int psx_ws_prim_is_tagged(void) {
    if (g_ws.mode == kWsOff) return 0;
    if (memo_hit(s_tagged_memo)) return s_tagged_memo.value;
    // A negative answer is remembered as well, so an untagged packet is probed once however often
    // it is asked about.
    return memo_keep(s_tagged_memo, tagged_entry() ? 1 : 0);
}

// Has to run before the lookups of each packet. Two packets can come from one address within a
// frame, and without a new serial the second would get the first one's remembered answer.
extern "C" void gpu_ws_packet_begin(void) {
    ++s_packet_serial;
}

bool ws_find_screen_tag(WsScreenTag* out) {
    if (g_ws.mode != kWsSqueeze || ws_ratio_is_one() || !ws_scene_widened()) return false;
    if (ws_source() == kNoSourceAddr) return false;
    const uint32_t key = ws_header_key();
    if (key == 0) return false;
    const ScreenTag* e = find(s_tags, key);
    // Returns only hashed tags found under the header key, so a tag from psx_ws_sprite_tag does
    // not come out here; ws_tagged_anchor does report those.
    if (!e || !e->hashed || !ws_fresh(e->stamp) || !executing_matches(e->words, e->hash)) return false;
    if (out) *out = WsScreenTag{e->anchor_x, e->total, e->kind, e->lo, e->hi, e->p, e->q};
    return true;
}

int ws_tagged_anchor(int* out_x) {
    if (ws_ratio_is_one() || !ws_scene_widened()) return 0;
    // An explicit HUD anchor wins over a screen tag on the same packet. The call also updates the
    // HUD counters, which therefore count lookups and not packets.
    if (ws_explicit_hud_anchor_ex(nullptr, nullptr)) return 0;
    const ScreenTag* e = tagged_entry();
    if (!e) return 0;
    if (out_x) *out_x = e->anchor_x;
    return 1;
}

int ws_explicit_hud_anchor_ex(int* side, int* projected) {
    const int count = ws_exec_word_count();
    const uint32_t src = ws_source();
    // Tags are written for aligned commands of 1 to 12 words only, so anything else is turned away
    // before hashing.
    if (src == kNoSourceAddr || count < 1 || count > kMaxPacketWords || (src & 3) != 0 || !in_ram(src, 4))
        return 0;
    const uint32_t key = ws_command_key();
    const GuardTag* e = key ? find(s_hud_anchor, key) : nullptr;
    if (!e) return 0;
    // The checks of fresh_guard are spelled out here so that expired tags and changed packets are
    // counted apart.
    if (!ws_fresh(e->stamp)) {
        ++s_hud_stats.stale;
        return 0;
    }
    if (!executing_matches(e->words, e->hash)) {
        ++s_hud_stats.guard_mismatch;
        return 0;
    }
    ++s_hud_stats.hit;
    s_hud_stats.last_hit_frame = ws_frame();
    if (side) *side = e->side;
    if (projected) *projected = e->projected;
    return 1;
}

extern "C" int ws_tag_reveal_clear_hit(void) {
    return fresh_guard(s_reveal_clear, ws_command_key()) ? 1 : 0;
}
extern "C" int ws_tag_screen_mask_hit(void) {
    return fresh_guard(s_screen_mask, ws_command_key()) ? 1 : 0;
}
extern "C" int ws_tag_radial_mask(float* radius) {
    const GuardTag* e = fresh_guard(s_radial_mask, ws_command_key());
    // Written only on a hit, so the caller's value survives a miss.
    if (e && radius) *radius = e->radius;
    return e ? 1 : 0;
}
extern "C" int ws_tag_repeat_period(void) {
    const GuardTag* e = fresh_guard(s_repeat_rect, ws_command_key());
    return e ? e->repeat : 0;
}
extern "C" int ws_tag_feedback_hit(void) {
    return fresh_guard(s_feedback_rect, ws_command_key()) ? 1 : 0;
}

extern "C" void gpu_ws_get_tag_stats(WsHudTagStats* hud, WsBackgroundTagStats* background) {
    if (hud) *hud = s_hud_stats;
    if (background) *background = s_bg_stats;
}

extern "C" void gpu_ws_get_role_stats(WsRoleStats* a, WsRoleStats* b) {
    if (a) std::memset(a, 0, sizeof(*a));
    if (b) std::memset(b, 0, sizeof(*b));
}

// A packet whose role entry carries the world flag keeps 16-bit x while
// native-wide mode widens the scene.
extern "C" int gpu_ws_packet_wide_x(void) {
    if (g_ws.mode != kWsNativeWide || ws_source() == kNoSourceAddr) return 0;
    if (!memo_hit(s_wide_x_memo)) {
        uint8_t world = 0;
        // The lookup leaves world unset on a miss, hence the preset of 0. A negative role, stored
        // as 255, counts as set too.
        memo_keep(s_wide_x_memo, ws_role_lookup(ws_header_key(), nullptr, &world) && world != 0);
    }
    // ws_scene_widened is asked afresh each time because nothing in the memo's key records it;
    // folding it into the remembered value could return an outdated answer.
    return s_wide_x_memo.value && ws_scene_widened() ? 1 : 0;
}
