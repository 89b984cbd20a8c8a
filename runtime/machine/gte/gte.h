// The geometry coprocessor (COP2): its register file lives in CPUState so
// that the interpreter, overlay shards and the BIOS module share it;
// commands run on an unpacked working copy and write canonical words back.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Runs the command, then charges its latency through the CPU timing model.
void gte_execute(CPUState* cpu, uint32_t command);
// Runs the command without charging latency (HLE callers).
void psx_hle_gte_execute(CPUState* cpu, uint32_t command);

uint32_t gte_read_data(CPUState* cpu, uint32_t reg);               // MFC2 / SWC2
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg);               // CFC2
void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value);  // MTC2 / LWC2
void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value);  // CTC2
// After a whole register file was loaded: canonical words, precision reset.
void gte_canonicalize_cpu_state(CPUState* cpu);

#ifdef __cplusplus
}

namespace Quelvaron::GTE {

enum : uint32_t {
    kRegSxy0 = 12,
    kRegSxy2 = 14,
    kRegSxyp = 15,
    kRegIrgb = 28,
    kRegOrgb = 29,
    kRegLzcs = 30,
    kRegLzcr = 31,
    kCtrlH = 26,
    kCtrlFlag = 31,
};

enum : uint32_t {
    kOpRtps = 0x01,
    kOpNclip = 0x06,
    kOpOp = 0x0C,
    kOpDpcs = 0x10,
    kOpIntpl = 0x11,
    kOpMvmva = 0x12,
    kOpNcds = 0x13,
    kOpCdp = 0x14,
    kOpNcdt = 0x16,
    kOpNccs = 0x1B,
    kOpCc = 0x1C,
    kOpNcs = 0x1E,
    kOpNct = 0x20,
    kOpSqr = 0x28,
    kOpDcpl = 0x29,
    kOpDpct = 0x2A,
    kOpAvsz3 = 0x2D,
    kOpAvsz4 = 0x2E,
    kOpRtpt = 0x30,
    kOpGpf = 0x3D,
    kOpGpl = 0x3E,
    kOpNcct = 0x3F,
};

// FLAG bits.
enum : uint32_t {
    kFlagError = 1u << 31,
    kFlagErrorMask = 0x7F87E000u,
    kFlagWritableMask = 0x7FFFF000u,
    kFlagSz3Otz = 1u << 18,
    kFlagDivide = 1u << 17,
    kFlagMac0Pos = 1u << 16,
    kFlagMac0Neg = 1u << 15,
    kFlagSx2 = 1u << 14,
    kFlagSy2 = 1u << 13,
    kFlagIr0 = 1u << 12,
};

// Working copy of the register file while a command runs.
struct GTEState {
    int16_t v[3][3];  // VX, VY, VZ of V0..V2
    uint32_t sxy[4];  // SXY0, SXY1, SXY2, SXYP
    uint16_t sz[4];
    uint32_t rgbc;
    uint32_t rgb[3];
    uint32_t res1;
    uint32_t ctrl[26];  // control words 0-25 as stored
    uint16_t h;
    int16_t dqa;
    int32_t dqb;
    int16_t zsf3;
    int16_t zsf4;
    int16_t ir[4];
    int32_t mac[4];
    uint16_t otz;
    uint32_t lzcs;
    uint32_t lzcr;
    uint32_t flag;
};

void gte_mtc2(GTEState* s, uint32_t reg, uint32_t value);
uint32_t gte_mfc2(const GTEState* s, uint32_t reg);
void gte_ctc2(GTEState* s, uint32_t reg, uint32_t value);
uint32_t gte_cfc2(const GTEState* s, uint32_t reg);

void gte_rtps(GTEState* s, uint32_t cmd);
void gte_rtpt(GTEState* s, uint32_t cmd);
void gte_nclip(GTEState* s, uint32_t cmd);
void gte_op(GTEState* s, uint32_t cmd);
void gte_dpcs(GTEState* s, uint32_t cmd);
void gte_intpl(GTEState* s, uint32_t cmd);
void gte_mvmva(GTEState* s, uint32_t cmd);
void gte_ncds(GTEState* s, uint32_t cmd);
void gte_cdp(GTEState* s, uint32_t cmd);
void gte_ncdt(GTEState* s, uint32_t cmd);
void gte_nccs(GTEState* s, uint32_t cmd);
void gte_cc(GTEState* s, uint32_t cmd);
void gte_ncs(GTEState* s, uint32_t cmd);
void gte_nct(GTEState* s, uint32_t cmd);
void gte_sqr(GTEState* s, uint32_t cmd);
void gte_dpcl(GTEState* s, uint32_t cmd);
void gte_dpct(GTEState* s, uint32_t cmd);
void gte_avsz3(GTEState* s, uint32_t cmd);
void gte_avsz4(GTEState* s, uint32_t cmd);
void gte_gpf(GTEState* s, uint32_t cmd);
void gte_gpl(GTEState* s, uint32_t cmd);
void gte_ncct(GTEState* s, uint32_t cmd);

void gte_unpack(const CPUState* cpu, GTEState* s);
void gte_pack(const GTEState* s, CPUState* cpu);
uint32_t gte_leading_count(uint32_t lzcs);
uint32_t gte_packed_colour(int16_t ir1, int16_t ir2, int16_t ir3);
// The 257-entry reciprocal table of the perspective division.
const uint8_t* gte_reciprocal_table();
// 17-bit perspective quotient of h / z; sets kFlagDivide on overflow.
uint32_t gte_divide(uint32_t h, uint16_t z, uint32_t* flag);

}  // namespace Quelvaron::GTE
#endif
