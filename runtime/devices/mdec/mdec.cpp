// MDEC registers, command protocol and DMA side of the default model: a command runs to
// completion inside the call that delivers its last parameter, and its whole output then
// waits in one buffer for the data port or channel 1.
#include "runtime/devices/mdec/mdec.h"

#include <cstring>

#include "runtime/devices/mdec/mdec_internal.h"
// The bus and the DMA controller declare these entry points themselves; seeing both
// declarations here keeps them the same.
#include "runtime/machine/neighbours.h"

extern "C" {
// execute_decode raises this for mono and colour commands alike, but stamps the cycle below only
// after a colour one.
uint32_t g_mdec_decode_count = 0;
int64_t mdec_last_color_decode_cycle = qmdec::kMdecNeverDecoded;
}

namespace qmdec {

// Shared by the register side and the decoder. Parameters gather in in_halfwords until input_count
// reaches expected_halfwords; unread output lies in out_bytes from output_pos up to output_size.
MdecState mdec;

namespace {

// One NTSC field and half of one: the window in which a colour decode counts as a movie.
constexpr uint64_t kMovieFrameCycles = 338688;
constexpr uint64_t kMovieSlackCycles = 169344;
// Unread bytes above which the status still shows busy although the command has finished.
constexpr uint32_t kLargeBacklog = 128;

bool output_pending() {
    return mdec.output_pos < mdec.output_size;
}

// Decides what a data word is: a parameter while this holds, otherwise a new command.
bool collecting() {
    return mdec.busy && mdec.input_count < mdec.expected_halfwords;
}

void end_command() {
    mdec.expected_halfwords = 0;
    mdec.input_count = 0;
    mdec.busy = 0;
}

void take_command(uint32_t word) {
    mdec.command = word;
    mdec.current_block = 4;
    mdec.busy = 1;
    // The format bits are latched from whatever command arrives, so the status word reflects the
    // last one even if it only loads a table.
    mdec.output_bit15 = (word >> 25) & 1;
    mdec.input_count = 0;
    mdec.output_signed = (word >> 26) & 1;
    mdec.output_depth = depth_of(word);
    switch (command_of(word)) {
        case kCmdQuant:
            // Bit 0 asks for two tables of 64 bytes, two bytes to a halfword; without it one table
            // follows.
            mdec.expected_halfwords = (word & 1) ? 64 : 32;
            break;
        case kCmdScale:
            mdec.expected_halfwords = 64;
            break;
        case kCmdDecode:
            mdec.expected_halfwords = 2 * (word & 0xFFFF);
            // A decode of zero words ends here: it produces nothing, leaves the old output in
            // place and is not counted.
            if (mdec.expected_halfwords == 0) return end_command();
            break;
        default:
            return end_command();
    }
    // store_parameter does not check the capacity, so a command whose input cannot be held is
    // dropped here.
    if (!grow_input(mdec.expected_halfwords)) end_command();
}

void load_quant_tables() {
    const uint16_t* in = mdec.in_halfwords;
    // Low byte first: a first halfword of 0xBBAA sets entry 0 to 0xAA and entry 1 to 0xBB.
    for (int i = 0; i < 64; i++) mdec.quant_luma[i] = uint8_t(in[i / 2] >> (8 * (i & 1)));
    if (!(mdec.command & 1)) {
        memcpy(mdec.quant_chroma, mdec.quant_luma, sizeof mdec.quant_chroma);
        return;
    }
    for (int i = 0; i < 64; i++) mdec.quant_chroma[i] = uint8_t(in[32 + i / 2] >> (8 * (i & 1)));
}

// Halfword 1 lands in scale[8]. The shift is arithmetic, so negative entries round down: -9
// becomes -2.
void load_scale_table() {
    // Stored transposed and divided by 8: row k of the table is column k of the matrix.
    for (int i = 0; i < 64; i++)
        mdec.scale[(i % 8) * 8 + i / 8] = int16_t(int16_t(mdec.in_halfwords[i]) >> 3);
}

void execute_command() {
    switch (command_of(mdec.command)) {
        case kCmdQuant:
            load_quant_tables();
            break;
        case kCmdScale:
            load_scale_table();
            break;
        case kCmdDecode:
            execute_decode();
            break;
        default:
            break;
    }
    // Must come last, because execute_decode takes input_count as the end of its data.
    end_command();
}

// Low halfword first; a high halfword past the command's need is dropped.
void store_parameter(uint32_t word) {
    mdec.in_halfwords[mdec.input_count++] = uint16_t(word);
    if (mdec.input_count < mdec.expected_halfwords)
        mdec.in_halfwords[mdec.input_count++] = uint16_t(word >> 16);
}

void take_parameter(uint32_t word) {
    store_parameter(word);
    if (mdec.input_count >= mdec.expected_halfwords) execute_command();
}

// Does not wait for the output to be drained, unlike mdec_dma_write_words: a decode completed from
// here discards what was unread.
void write_word(uint32_t word) {
    if (collecting()) return take_parameter(word);
    take_command(word);
}

uint32_t status_word() {
    const bool pending = output_pending();
    uint32_t s = pending ? kStatusPending : kStatusEmpty;
    if (mdec.busy || mdec.output_size - mdec.output_pos > kLargeBacklog) s |= kStatusBusy;
    // The same condition as mdec_dma_write_ready, with the enable bit added.
    if (mdec.enable_dma_in && !pending && (!mdec.busy || mdec.input_count < mdec.expected_halfwords))
        s |= kStatusInRequest;
    if (mdec.enable_dma_out && pending) s |= kStatusOutRequest;
    s |= uint32_t(mdec.output_depth & 3) << 25;
    s |= uint32_t(mdec.output_signed & 1) << 24;
    s |= uint32_t(mdec.output_bit15 & 1) << 23;
    s |= uint32_t(mdec.current_block & 7) << 16;
    // Parameter words still due, less one: right after a one-table quant command, (32 + 1) / 2 - 1
    // = 15. With nothing due the field is all ones.
    s |= collecting() ? ((mdec.expected_halfwords - mdec.input_count + 1) / 2 - 1) & 0xFFFF : 0xFFFF;
    return s;
}

uint32_t read_data() {
    mdec.dma_out_words++;
    if (!output_pending()) {
        mdec.dma_read_underflows++;
        mdec.output_size = mdec.output_pos = 0;
        return 0;
    }
    const uint32_t left = mdec.output_size - mdec.output_pos;
    const uint32_t n = left < 4 ? left : 4;
    uint32_t word = 0;
    // Bytes 11 22 33 44 (hex) read as 0x44332211; if fewer than four are left, the upper bytes
    // stay zero.
    for (uint32_t i = 0; i < n; i++) word |= uint32_t(mdec.out_bytes[mdec.output_pos + i]) << (8 * i);
    mdec.output_pos += n;
    if (mdec.output_pos == mdec.output_size) mdec.output_size = mdec.output_pos = 0;
    return word;
}

void write_control(uint32_t value) {
    // The reset clears the DMA enables, so it has to precede the two lines that set them from the
    // same value.
    if (value & kControlReset) reset_registers();
    mdec.enable_dma_in = (value & kControlDmaIn) ? 1 : 0;
    mdec.enable_dma_out = (value & kControlDmaOut) ? 1 : 0;
}

}  // namespace

// Drops unread output and a half-collected command, but keeps the buffers with their capacities
// and the three tables. Losing the pointers in the memset would leak the buffers.
void reset_registers() {
    MdecState kept = mdec;
    memset(&mdec, 0, sizeof mdec);
    mdec.in_halfwords = kept.in_halfwords;
    mdec.in_capacity = kept.in_capacity;
    mdec.out_bytes = kept.out_bytes;
    mdec.out_capacity = kept.out_capacity;
    memcpy(mdec.quant_luma, kept.quant_luma, sizeof mdec.quant_luma);
    memcpy(mdec.quant_chroma, kept.quant_chroma, sizeof mdec.quant_chroma);
    memcpy(mdec.scale, kept.scale, sizeof mdec.scale);
    mdec.output_depth = kDepth15;
    mdec.current_block = 4;
}

}  // namespace qmdec

using namespace qmdec;

extern "C" {

void mdec_init(void) {
    // The buffers outlive a game: they only ever grow.
    reset_registers();
    // reset_registers preserves the tables, so a new game has to clear them separately.
    memset(mdec.scale, 0, sizeof mdec.scale);
    mdec_debug_clear();
    memset(mdec.quant_luma, 1, sizeof mdec.quant_luma);
    memset(mdec.quant_chroma, 1, sizeof mdec.quant_chroma);
    mdec_last_color_decode_cycle = kMdecNeverDecoded;
    if (source_select_from_env()) return;
    // The self-test overwrites mdec.scale and leaves it zero, so it has to run before a game loads
    // its tables.
    run_self_test();
}

uint32_t mdec_read(uint32_t address) {
    if (source_mdec_enabled) return source_read(address);
    if ((address & 7) == kMdecData) return read_data();
    mdec.last_status = status_word();
    return mdec.last_status;
}

void mdec_write(uint32_t address, uint32_t value) {
    if (source_mdec_enabled) return source_write(address, value);
    if ((address & 7) == kMdecData) return write_word(value);
    write_control(value);
}

int mdec_dma_write_ready(void) {
    if (source_mdec_enabled) return source_write_ready();
    return !output_pending() && (!mdec.busy || mdec.input_count < mdec.expected_halfwords);
}

void mdec_dma_write_word(uint32_t word) {
    if (source_mdec_enabled) return source_push(word);
    write_word(word);
}

// Takes commands and parameters from one run and stops once output waits. If a decode command for
// 32 words heads a run of 40 and yields output, 33 words are taken and the channel keeps the other
// 7.
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count) {
    if (source_mdec_enabled) return source_push_words(words, count);
    uint32_t taken = 0;
    while (taken < count) {
        if (output_pending()) break;
        if (!mdec.busy) {
            take_command(words[taken++]);
            continue;
        }
        // Also keeps the subtraction below from wrapping.
        if (mdec.input_count >= mdec.expected_halfwords) break;
        const uint32_t want = (mdec.expected_halfwords - mdec.input_count + 1) / 2;
        const uint32_t n = count - taken < want ? count - taken : want;
        // `n` never exceeds the words still due, so the command needs just one completion check
        // after the copy.
        for (uint32_t i = 0; i < n; i++) store_parameter(words[taken++]);
        if (mdec.input_count >= mdec.expected_halfwords) execute_command();
    }
    return taken;
}

int mdec_dma_read_ready(void) {
    if (source_mdec_enabled) return source_read_ready();
    return output_pending() ? 1 : 0;
}

// The reference model also gives a position for the word; this entry drops it, so callers that
// need it use mdec_source_dma_read.
uint32_t mdec_dma_read_word(void) {
    if (source_mdec_enabled) {
        uint32_t offset = 0;
        return mdec_source_dma_read(&offset);
    }
    return read_data();
}

uint32_t mdec_dma_read_words(uint32_t* out, uint32_t count) {
    if (source_mdec_enabled) return source_read_words(out, count);
    uint32_t stored = 0;
    while (stored < count && output_pending()) out[stored++] = read_data();
    return stored;
}

uint32_t mdec_get_decode_count(void) {
    return g_mdec_decode_count;
}

int mdec_recently_active(uint32_t frames) {
    const uint64_t now = psx_cycle_count;
    const uint64_t last = uint64_t(mdec_last_color_decode_cycle);
    // A negative stamp becomes a huge unsigned number and ends here too, as does a stamp ahead of
    // the present count.
    if (now < last) return 0;
    return now - last <= uint64_t(frames) * kMovieFrameCycles + kMovieSlackCycles ? 1 : 0;
}

uint64_t mdec_color_age_cycles(void) {
    const int64_t last = mdec_last_color_decode_cycle;
    if (last < 0 || uint64_t(last) > psx_cycle_count) return ~uint64_t(0);
    return psx_cycle_count - uint64_t(last);
}

}  // extern "C"
