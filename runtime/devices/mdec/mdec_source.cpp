// Reference timing model of the MDEC: 32-word input and output FIFOs, commands taken a
// word at a time, a fixed cycle cost per decoded block, output produced block by block,
// and channel 1 word offsets that land four 8 x 8 luma blocks as one 16 x 16 picture.
// Replays recorded against outside cores depend on this timing, so a situation it was
// not qualified for ends the run instead of drifting.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat_env.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/mdec/mdec_internal.h"

namespace qmdec {

// State shared by every function below. The FIFOs are rings addressed by a read index and a count,
// and clock is a cycle balance that goes negative while a decoded block is being paid for.
SourceMdec source_mdec;
// Chroma of the current macroblock. Blocks 0 and 1 fill these two arrays and the four luma blocks
// after them read them, so they must survive from one source_decode_block call to the next.
int16_t source_cr[64];
int16_t source_cb[64];
bool source_mdec_enabled = false;

namespace {

// Most cycles that can be saved up while waiting. With a cost of 512 a block started at 128 leaves
// the clock at -384, so its output appears after 385 more cycles.
constexpr int32_t kClockCap = 128;
constexpr uint32_t kFifoWords = 32;
// One DC halfword and 63 AC halfwords, the longest block that can be collected; an end code takes
// the place of a coefficient.
constexpr uint32_t kMaxBlockWords = 64;
// An 8 x 8 block at three bytes a pixel is 192 bytes, or 48 words.
constexpr uint32_t kMaxBlockOut = 48;
constexpr uint32_t kMaxAdvance = 1000000;
// param_count holds the words still due minus one, so taking the last word wraps it from 0 to this
// value.
constexpr uint16_t kNoParams = 0xFFFF;

// A decode command goes round kParams, kPaying and kEmitting once for each parameter word; table
// uploads stay in kParams until their last word.
enum RunState : uint32_t { kIdle = 0, kTaken = 1, kParams = 2, kPaying = 3, kEmitting = 4 };

struct ModelName {
    const char* name;
    uint32_t block_cost;
};
// The models differ only in what a decoded block costs. The name must match exactly.
constexpr ModelName kModels[] = {{"octoshock-2.3", 474},
                                 {"nymashock-1.29.0", 512},
                                 {"nymashock-1.32.1", 512},
                                 {"octoshock-2.4.2", 512},
                                 {"octoshock-2.6.2", 512}};

SourceMdec& m = source_mdec;

[[noreturn]] void fail(const char* line) {
    fputs(line, stderr);
    fflush(stderr);
    std::exit(2);
}

[[noreturn]] void unqualified() {
    m.fatal = 1;
    fail("[mdec-source] unqualified operation or decode\n");
}

// Callers check in_count first; on an empty FIFO the count would wrap.
uint32_t pop_in() {
    const uint32_t word = m.in_fifo[m.in_read];
    m.in_read = (m.in_read + 1) % kFifoWords;
    m.in_count--;
    return word;
}

uint32_t pop_out() {
    const uint32_t word = m.out_fifo[m.out_read];
    m.out_read = (m.out_read + 1) % kFifoWords;
    m.out_count--;
    return word;
}

bool colour(uint32_t command) {
    return (command & kCommandColour) != 0;
}

void begin_command() {
    switch (command_of(m.cur_command)) {
        case kCmdDecode: {
            // Starting a decode throws away output of the previous one that was not read yet.
            m.out_read = m.out_count = 0;
            m.coeff_index = m.block_word_count = m.block_out_count = 0;
            // Colour blocks run Cr, Cb, then four Y as 0 to 5. A monochrome stream stays at 2, so
            // it is never taken for chroma.
            m.block_index = colour(m.cur_command) ? 0 : 2;
            const uint8_t depth = depth_of(m.cur_command);
            // Words in one 8-pixel row: 24 bytes make 6, 16 bytes make 4. The other depths leave
            // 0, which makes every channel offset 0.
            m.ram_row_words = depth == kDepth24 ? 6 : depth == kDepth15 ? 4 : 0;
            m.ram_row = 0;
            m.ram_countdown = m.ram_row_words;
            // The low half of the command is the word count. A count of 0 wraps to 0xFFFF and so
            // runs for 65536 words.
            m.param_count = uint16_t(m.cur_command - 1);
            m.run_state = kParams;
            return;
        }
        case kCmdQuant:
            m.quant_write_index = 0;
            // Bit 0 asks for both tables: 32 words fill 128 bytes, otherwise 16 words fill the
            // luma table alone.
            m.param_count = (m.cur_command & 1) ? 31 : 15;
            m.run_state = kParams;
            return;
        case kCmdScale:
            m.scale_write_index = 0;
            m.param_count = 31;
            m.run_state = kParams;
            return;
        default:
            // No parameters are taken, but the low half of the command still shows in the status
            // word.
            m.param_count = uint16_t(m.cur_command);
            m.run_state = kIdle;
            return;
    }
}

// One halfword of a decode command; a completed block adds its cost.
void collect(uint16_t h, int32_t& cost) {
    if (m.coeff_index == 0 && h == kEndOfBlock) return;  // filler between blocks
    // Keeps the next store inside block_words.
    if (m.block_word_count >= kMaxBlockWords) unqualified();
    m.block_words[m.block_word_count++] = h;
    bool complete = false;
    if (m.coeff_index == 0) {
        m.coeff_index = 1;
    } else if (h == kEndOfBlock) {
        complete = true;
    } else {
        // The index runs one ahead of the coefficient just placed. After the DC value a run of 62
        // gives 1 + 63 = 64, which fills position 63 and ends the block without an end code.
        m.coeff_index += (h >> 10) + 1u;
        complete = m.coeff_index > 63;
    }
    if (!complete) return;
    m.coeff_index = 0;
    // block_index and the collected words must still be those of this block here; both are moved
    // on only after the call. One parameter word can finish at most one block, because a block
    // takes at least two halfwords, so a single block_out is enough.
    const uint32_t n =
        source_decode_block(m.cur_command, m.block_index, m.block_words, m.block_word_count, m.block_out);
    m.block_word_count = 0;
    if (n > kMaxBlockOut) unqualified();
    // Chroma blocks produce no words of their own, yet they are charged like the others.
    if (m.block_index > 1) m.block_out_count = n;
    cost += int32_t(m.block_cost);
    m.block_index = colour(m.cur_command) ? (m.block_index + 1) % 6 : 2;
}

void take_param(uint32_t word) {
    // Counted down before the word is used, so the tests for kNoParams below see the state after
    // this word.
    m.param_count = uint16_t(m.param_count - 1);
    switch (command_of(m.cur_command)) {
        case kCmdQuant:
            source_table_word(kCmdQuant, m.quant_write_index, word);
            m.quant_write_index = (m.quant_write_index + 4) % 128;
            if (m.param_count == kNoParams) m.run_state = kIdle;
            return;
        case kCmdScale:
            source_table_word(kCmdScale, m.scale_write_index, word);
            m.scale_write_index = (m.scale_write_index + 2) % 64;
            if (m.param_count == kNoParams) m.run_state = kIdle;
            return;
        case kCmdDecode: {
            // Without this, a word that completes no block would send the previous block out
            // again, since kPaying rewinds block_out_read.
            m.block_out_count = 0;
            int32_t cost = 0;
            collect(uint16_t(word), cost);
            collect(uint16_t(word >> 16), cost);
            m.clock -= cost;
            // Entered even when the cost is 0. With cycles in hand the model passes straight
            // through; otherwise the next word waits until the clock is positive.
            m.run_state = kPaying;
            return;
        }
        default:
            return;
    }
}

// False when the model must wait for input, time or room.
bool step() {
    switch (m.run_state) {
        case kIdle:
            // Busy drops only here, once the previous command has finished, and rises again at
            // once if another word is queued.
            m.in_command = 0;
            if (m.in_count == 0) return false;
            m.cur_command = pop_in();
            // Taking a command is charged even at a clock of 0 or less; kTaken then holds it until
            // the balance is positive.
            m.clock -= 1;
            m.in_command = 1;
            m.run_state = kTaken;
            return true;
        case kTaken:
            if (m.clock <= 0) return false;
            begin_command();
            return true;
        case kParams:
            if (m.in_count == 0) return false;
            take_param(pop_in());
            return true;
        case kPaying:
            if (m.clock <= 0) return false;
            m.block_out_read = 0;
            m.run_state = kEmitting;
            return true;
        case kEmitting:
            // A 24-bit block has 48 words and the FIFO 32, so 16 stay in block_out until reads
            // make room.
            while (m.block_out_read < m.block_out_count && m.out_count < kFifoWords) {
                m.out_fifo[(m.out_read + m.out_count) % kFifoWords] = m.block_out[m.block_out_read++];
                m.out_count++;
            }
            if (m.block_out_read < m.block_out_count) return false;  // waits for reads
            // Tested only after the block is out, so the last block of a command is emitted before
            // the model goes idle.
            m.run_state = m.param_count != kNoParams ? kParams : kIdle;
            return true;
        default:
            unqualified();
    }
}

void run() {
    if (m.clock > kClockCap) m.clock = kClockCap;
    while (step()) {
    }
}

// Leaves block_cost, control and the uploaded tables alone: a reset does not change the selected
// model or the channel enables.
void reset_model() {
    m.cur_command = 0;
    m.param_count = 0;
    m.clock = 0;
    m.quant_write_index = m.scale_write_index = 0;
    m.block_index = m.block_out_count = 0;
    m.fatal = 0;
    m.run_state = kIdle;
    m.in_command = 0;
    m.coeff_index = m.block_word_count = 0;
    m.in_read = m.in_count = m.out_read = m.out_count = 0;
}

uint32_t status_word() {
    uint32_t s = 0;
    if (m.out_count == 0) s |= kStatusEmpty;
    if (m.in_count == kFifoWords) s |= kStatusPending;
    if (m.in_command) s |= kStatusBusy;
    if (source_write_ready()) s |= kStatusInRequest;
    if ((m.control & kControlDmaOut) && m.out_count == kFifoWords) s |= kStatusOutRequest;
    // Command bits 25 to 28 appear as status bits 23 to 26.
    s |= ((m.cur_command >> 25) & 0xF) << 23;
    return s | m.param_count;
}

// ---- Block decoding ----

void source_idct(int16_t* block) {
    // The raw uploaded matrix, divided by 8 towards minus infinity.
    int16_t s[64];
    // The shift rounds down for negative entries too: -9 becomes -2, where a division would give
    // -1.
    for (int i = 0; i < 64; i++) s[i] = int16_t(mdec.scale[i] >> 3);
    int16_t t[64];
    for (int c = 0; c < 8; c++) {
        for (int x = 0; x < 8; x++) {
            uint32_t sum = 0;
            // Sums are kept unsigned so that an overflow wraps instead of being undefined. Each
            // pass stores its result transposed, so running the same loop twice restores the
            // orientation.
            for (int k = 0; k < 8; k++) sum += uint32_t(int32_t(block[k * 8 + c]) * s[k * 8 + x]);
            t[c * 8 + x] = int16_t(uint16_t((sum + 0x4000) >> 15));
        }
    }
    for (int c = 0; c < 8; c++) {
        for (int x = 0; x < 8; x++) {
            uint32_t sum = 0;
            for (int k = 0; k < 8; k++) sum += uint32_t(int32_t(t[k * 8 + c]) * s[k * 8 + x]);
            // Rounds, keeps nine bits with sign, and only then clamps. A result of 200 becomes
            // 127, but 300 wraps to -212 and becomes -128.
            const int32_t v = int32_t(uint32_t(int32_t(sum + 0x4000) >> 15) << 23) >> 23;
            block[c * 8 + x] = int16_t(v < -128 ? -128 : v > 127 ? 127 : v);
        }
    }
}

// Coefficients of a complete block in natural order; false for a block of filler only.
bool source_coefficients(const uint8_t* quant, const uint16_t* words, uint32_t count, int16_t* block) {
    memset(block, 0, 64 * sizeof(int16_t));
    uint32_t i = 0;
    while (i < count && words[i] == kEndOfBlock) i++;
    if (i >= count) return false;
    const uint16_t dc = words[i++];
    const uint32_t q_scale = dc >> 10;
    block[0] = dc_coefficient(dc, quant[0]);
    uint32_t zz = 0;
    for (; i < count; i++) {
        const uint16_t w = words[i];
        if (w == kEndOfBlock) break;
        // Same walk as in collect, one lower: a run that passes position 63 ends the block and its
        // value is dropped.
        zz += (w >> 10) + 1u;
        if (zz > 63) break;
        // The quantiser table is indexed in stream order, the output in natural order.
        block[kCleanCoefficientOrder[zz]] = ac_coefficient(w, uint32_t(quant[zz]) * q_scale);
    }
    return true;
}

void pack_bytes(const uint8_t* bytes, uint32_t count, uint32_t* out) {
    for (uint32_t w = 0; w < count / 4; w++)
        out[w] =
            bytes[4 * w] | bytes[4 * w + 1] << 8 | bytes[4 * w + 2] << 16 | uint32_t(bytes[4 * w + 3]) << 24;
}

// Y block `index` (2..5) of the current macroblock, pixels in the block's raster order.
uint32_t emit_luma_block(uint32_t command, uint32_t index, const int16_t* y, uint32_t* out) {
    // Block 2 is the first luma block, so a macroblock is counted once.
    if (index == 2) {
        g_mdec_decode_count++;
        mdec_last_color_decode_cycle = int64_t(psx_cycle_count);
    }
    const PixelFormat format = format_of_command(command);
    // Blocks 2, 3, 4 and 5 start at (0,0), (8,0), (0,8) and (8,8).
    const uint32_t x0 = 8 * (index % 2), y0 = 8 * (index / 2 - 1);
    uint8_t bytes[192];
    uint8_t* p = bytes;
    for (uint32_t r = 0; r < 8; r++) {
        for (uint32_t c = 0; c < 8; c++) {
            // One chroma sample covers 2 x 2 pixels: the last pixel of block 5 is at (15,15) and
            // uses sample 7 * 8 + 7 = 63.
            const uint32_t chroma = ((y0 + r) / 2) * 8 + (x0 + c) / 2;
            p = emit_pixel(p, y[r * 8 + c], source_cr[chroma], source_cb[chroma], format);
        }
    }
    const uint32_t n = uint32_t(p - bytes);
    pack_bytes(bytes, n, out);
    return n / 4;
}

}  // namespace

bool source_select_from_env() {
    memset(&source_mdec, 0, sizeof source_mdec);
    memset(source_cr, 0, sizeof source_cr);
    memset(source_cb, 0, sizeof source_cb);
    source_mdec_enabled = false;
    const char* name = plat_env_cached("PSX_MDEC_SOURCE_MODEL");
    if (!name || !name[0]) return false;
    uint32_t cost = 0;
    for (const ModelName& model : kModels)
        if (strcmp(name, model.name) == 0) cost = model.block_cost;
    // A misspelt name ends the run rather than falling back to another timing.
    if (cost == 0) fail("[mdec-source] unknown model\n");
    memset(mdec.quant_luma, 0, sizeof mdec.quant_luma);
    memset(mdec.quant_chroma, 0, sizeof mdec.quant_chroma);
    memset(mdec.scale, 0, sizeof mdec.scale);
    m.block_cost = cost;
    source_mdec_enabled = true;
    return true;
}

uint32_t source_read(uint32_t address) {
    if (m.fatal) unqualified();
    if ((address & 7) != kMdecData) return status_word();
    // A register read neither moves the row counter nor runs the model; the room it frees is
    // filled at the next push, advance or channel read.
    return m.out_count ? pop_out() : 0;
}

void source_write(uint32_t address, uint32_t value) {
    if (m.fatal) unqualified();
    if ((address & 7) != kMdecData) {
        // Stored before the reset, which keeps control, so enable bits sent together with a reset
        // take effect.
        m.control = value & ~kControlReset;
        if (value & kControlReset) reset_model();
        return;
    }
    // A register write lets an idle model take its command at once.
    if (!m.in_command && m.clock <= 0) m.clock = 1;
    source_push(value);
}

void source_push(uint32_t word) {
    if (m.fatal) unqualified();
    if (m.in_count == kFifoWords) return;  // lost, as on the hardware
    m.in_fifo[(m.in_read + m.in_count) % kFifoWords] = word;
    m.in_count++;
    run();
}

// Stops at a full FIFO and returns how many words went in, so the caller can offer the rest later
// and none is lost.
uint32_t source_push_words(const uint32_t* words, uint32_t count) {
    uint32_t pushed = 0;
    while (pushed < count && m.in_count < kFifoWords) source_push(words[pushed++]);
    return pushed;
}

int source_write_ready() {
    // Asks only when the input FIFO is empty, so a whole 32-word transfer fits.
    return (m.control & kControlDmaIn) && m.in_command && m.in_count == 0 && m.param_count != kNoParams;
}

int source_read_ready() {
    return (m.control & kControlDmaOut) && m.out_count == kFifoWords;
}

uint32_t source_read_words(uint32_t* out, uint32_t count) {
    uint32_t stored = 0;
    uint32_t offset = 0;
    while (stored < count && m.out_count > 0) out[stored++] = mdec_source_dma_read(&offset);
    return stored;
}

// Returns the number of words stored in out: 0 for chroma, which is kept for the luma blocks, and
// for a block of filler only.
uint32_t source_decode_block(uint32_t command, uint32_t block_index, const uint16_t* words, uint32_t count,
                             uint32_t* out) {
    const bool chroma = colour(command) && block_index < 2;
    int16_t block[64];
    if (!source_coefficients(chroma ? mdec.quant_chroma : mdec.quant_luma, words, count, block)) return 0;
    source_idct(block);
    if (!colour(command)) {
        uint8_t bytes[64];
        const uint32_t n = emit_mono_block(bytes, block, format_of_command(command));
        pack_bytes(bytes, n, out);
        return n / 4;
    }
    if (block_index < 2) {
        memcpy(block_index == 0 ? source_cr : source_cb, block, sizeof block);
        return 0;
    }
    return emit_luma_block(command, block_index, block, out);
}

void source_table_word(uint32_t kind, uint32_t index, uint32_t word) {
    if (kind == kCmdQuant) {
        for (uint32_t i = 0; i < 4; i++) {
            // The index counts bytes over both tables: 0 to 63 is luma and 64 to 127 chroma, so
            // word 0x04030201 at 64 stores 1, 2, 3, 4 at the start of the chroma table.
            const uint32_t at = (index + i) % 128;
            uint8_t* table = at < 64 ? mdec.quant_luma : mdec.quant_chroma;
            table[at % 64] = uint8_t(word >> (8 * i));
        }
        return;
    }
    if (kind == kCmdScale) {
        // Kept as uploaded: neither transposed nor divided.
        mdec.scale[index % 64] = int16_t(word);
        mdec.scale[(index + 1) % 64] = int16_t(word >> 16);
    }
}

}  // namespace qmdec

using namespace qmdec;

extern "C" {

int mdec_source_active(void) {
    return source_mdec_enabled ? 1 : 0;
}

void mdec_source_advance(uint32_t cycles) {
    if (!source_mdec_enabled) return;
    if (m.fatal || cycles > kMaxAdvance) unqualified();
    // Added in 64 bits so that the sum cannot overflow before it is capped.
    const int64_t clock = int64_t(m.clock) + cycles;
    m.clock = int32_t(clock > kClockCap ? kClockCap : clock);
    run();
}

uint32_t mdec_source_dma_read(uint32_t* out_offset) {
    if (!source_mdec_enabled) std::abort();
    if (m.fatal) unqualified();
    if (m.out_count == 0) {
        *out_offset = 0;
        return 0;
    }
    const uint32_t word = pop_out();
    // Block rows alternate between the left and right halves of a 16-pixel-wide picture.
    uint32_t offset = (m.ram_row % 8u) * m.ram_row_words;
    // Relative to the word's place in sequence. At 24 bits row 8 is words 48 to 53 and its offset
    // is -42, wrapped as unsigned, which puts it at word 6, right beside row 0.
    if (m.ram_row & 8) offset -= 7u * m.ram_row_words;
    *out_offset = offset;
    if (m.ram_countdown == 1) {
        m.ram_countdown = m.ram_row_words;
        m.ram_row++;
    } else {
        m.ram_countdown--;
    }
    // The word just taken may let a waiting block continue, so a reader can get more words than
    // the FIFO held at first.
    run();
    return word;
}

}  // extern "C"
