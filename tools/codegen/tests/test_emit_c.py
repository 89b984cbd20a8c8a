"""Translator: refusal classes, ranges and block starts, and that the C compiles."""

import gc
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

from codegen import emit_c

BASE = 0x80100000
INCLUDE = os.path.join(os.path.dirname(__file__), "..", "..", "..", "runtime", "include")


def plain_path(source):
    """A function's text before its first copy of a block's first word
    with a load in flight (a path of its own, L_<pc>_d)."""
    m = re.search(r"^L_[0-9A-F]{8}_d:;$", source, re.M)
    return source if m is None else source[:m.start()]


def image(*words):
    return struct.pack("<%dI" % len(words), *words)


NOP, JR_RA = 0, 0x03E00008
ADDIU_V0 = 0x24420001            # addiu v0, v0, 1
BNE_BACK = 0x1440FFFE            # bne v0, zero, -2 words
LW_V0 = 0x8C820000               # lw v0, 0(a0)
ADDU_V1_V0 = 0x00401821          # addu v1, v0, zero
BEQ_FWD = 0x10000001             # beq zero, zero, +1
ADDU_V1_A0 = 0x00801821          # addu v1, a0, zero
SYSCALL = 0x0000000C
LUI_T0 = 0x3C080140              # lui t0, 0x140
ORI_T2 = 0x340A00A0              # ori t2, zero, 160
MFC2_V0_MAC0 = 0x4802C000        # mfc2 v0, $24
MFC2_V0_IR1 = 0x48024800         # mfc2 v0, $9


class TranslateTest(unittest.TestCase):
    def test_ranges_and_block_starts(self):
        unit = emit_c.translate(image(ADDIU_V0, ADDIU_V0, BNE_BACK, NOP, JR_RA, NOP), BASE, [BASE])
        self.assertEqual(unit.refusals, ())
        (fn,) = unit.functions
        self.assertEqual(fn.name, "func_80100000")
        self.assertEqual(fn.ranges, ((BASE, 24),))
        self.assertEqual(fn.block_starts, (BASE, BASE + 4, BASE + 16))

    def test_refusal_classes(self):
        cases = [
            ("delay-slot-branch", image(BEQ_FWD, BEQ_FWD, NOP, JR_RA, NOP), ()),
            ("unknown-opcode", image(0xFC000000, JR_RA, NOP), ()),
            ("configured-site", image(ADDIU_V0, JR_RA, NOP), (BASE + 4,)),
            ("load-delay", image(BEQ_FWD, LW_V0, ADDU_V1_V0, JR_RA, NOP), ()),
        ]
        for cls, data, sites in cases:
            with self.subTest(cls=cls):
                unit = emit_c.translate(data, BASE, [BASE], refuse_sites=sites)
                self.assertEqual([r.cls for r in unit.refusals], [cls])
                self.assertEqual(unit.functions, ())

    def test_more_than_sixteen_ranges_is_refused(self):
        words = []
        for _ in range(17):  # each J skips one word, leaving a hole per range
            words += [0x08000000 | (((BASE + 4 * (len(words) + 3)) >> 2) & 0x3FFFFFF), NOP, 0xFFFFFFFF]
        words += [JR_RA, NOP]
        unit = emit_c.translate(image(*words), BASE, [BASE])
        self.assertEqual([r.cls for r in unit.refusals], ["ranges>16"])

    def test_collector_left_as_the_caller_had_it(self):
        data = image(ADDIU_V0, ADDIU_V0, BNE_BACK, NOP, JR_RA, NOP)
        was_enabled = gc.isenabled()
        try:
            for enabled, freeze in ((True, False), (True, True), (False, False)):
                with self.subTest(enabled=enabled, freeze=freeze):
                    kept = [[i] for i in range(50)]  # caller's objects, frozen in one case
                    if freeze:
                        gc.freeze()
                    frozen = gc.get_freeze_count()
                    (gc.enable if enabled else gc.disable)()
                    emit_c.translate(data, BASE, [BASE])
                    self.assertEqual(gc.isenabled(), enabled)
                    self.assertEqual(gc.get_freeze_count(), frozen)
                    if freeze:
                        self.assertGreaterEqual(frozen, len(kept))
                    gc.unfreeze()
        finally:
            (gc.enable if was_enabled else gc.disable)()

    def test_data_shard_hooks_only_in_memoised_functions(self):
        # 0x80100000 calls 0x80100020 (v0 += 1; jr ra); only the callee is memoised.
        data = image(0x0C040008, NOP, JR_RA, NOP, NOP, NOP, NOP, NOP, ADDIU_V0, JR_RA, NOP)
        unit = emit_c.translate(data, BASE, [BASE], datashard_funcs=[0x00100020])
        src = {f.entry: f.source for f in unit.functions}
        callee = src[BASE + 0x20]
        self.assertIn("if (psx_datashard_enter(cpu, 0x80100020u)) return;", callee)
        self.assertEqual(callee.count("psx_datashard_ret(cpu);"), 1)
        self.assertLess(callee.index("psx_datashard_ret(cpu);"), callee.index("QV_CHECK(cpu->pc);"))
        self.assertNotIn("psx_datashard", src[BASE])
        self.assertIn("void psx_datashard_ret(CPUState *cpu);", emit_c.render_unit(unit, exported=False))
        plain = emit_c.translate(data, BASE, [BASE])
        self.assertNotIn("psx_datashard", emit_c.render_unit(plain, exported=False))


class DiscoveredCodeTest(unittest.TestCase):
    def test_a_switch_jumps_only_to_its_table_targets(self):
        from codegen.tests import test_mips_values as tv
        words = tv.merged(tv.switch(tv.BOUNDED), tv.table(5), tv.cases(5))
        data = b"".join(struct.pack("<I", words.get(off, NOP)) for off in range(0, max(words) + 8, 4))
        unit = emit_c.translate(data, BASE, [BASE])
        source = unit.functions[0].source
        switch = source[source.index("switch (tgt) {"):source.index("default: break;")]
        self.assertEqual(switch.count("case 0x"), 5)
        for target in tv.labels(5):
            self.assertIn("case 0x%08Xu: {" % target, switch)

    def test_return_addresses_resume_in_the_calling_function(self):
        # 0x80100000 calls 0x80100020, then goes on at 0x80100008.
        data = image(0x0C040008, NOP, ADDIU_V0, JR_RA, NOP, NOP, NOP, NOP, ADDIU_V0, JR_RA, NOP)
        unit = emit_c.translate(data, BASE, [BASE])
        self.assertEqual(unit.resumes, ((BASE + 8, "func_80100000"),))
        caller = {f.entry: f.source for f in unit.functions}[BASE]
        self.assertIn("    if (cpu->pc != 0x80100000u) switch (cpu->pc) {\n"
                      "    case 0x80100008u: QV_MOD_RESUME(0x80100000u, 0x80100014u); "
                      "qv_take = qv_load_meets(cpu, 0x00000004u); if (!qv_take) qv_commit_record(cpu); "
                      "QV_RELOAD(); goto L_80100008;", caller)

    def test_a_call_a_precise_run_made_reaches_the_dispatch_hook_once(self):
        # The run that stopped at the callee's entry made the call (the
        # interpreter showed it to the hook); native code only goes on with it.
        data = image(0x0C040008, NOP, ADDIU_V0, JR_RA, NOP, NOP, NOP, NOP, ADDIU_V0, JR_RA, NOP)
        caller = {f.entry: f.source for f in emit_c.translate(data, BASE, [BASE]).functions}[BASE]
        self.assertIn("goto L_80100000_call;", caller)
        after_gate = caller[caller.index("L_80100000_call:;"):]
        after_gate = after_gate[:after_gate.index("goto L_80100008;")]
        # (nothing the caller knew goes in: the hook's answer is not known there)
        self.assertIn("QV_CALL_DIRECT(func_80100020, 0x80100020u, 0x80100008u, 0u);", after_gate)
        self.assertNotIn("QV_DISPATCHED(", after_gate)
        self.assertEqual(plain_path(caller).count(
            "QV_CALL_DIRECT(func_80100020, 0x80100020u, 0x80100008u, QV_DISPATCHED(0x80100020u));"), 1)

    def test_a_game_options_initial_store_takes_the_saved_value(self):
        # sb t0, 0x38(s0) / sh zero, 2(s0) / sw t0, 4(s0): the byte and half
        # stores are option sites, the word store is not.
        data = image(0xA2080038, 0xA6000002, 0xAE080004, JR_RA, NOP)
        hooks = emit_c.SiteHooks(option_stores=(BASE & 0x1FFFFFFF, BASE + 4))
        (fn,) = emit_c.translate(data, BASE, [BASE], hooks=hooks).functions
        self.assertIn("    t = psx_game_option_store(ea, t & 0xFFu); /* the option's saved value */", fn.source)
        self.assertIn("    t = psx_game_option_store(ea, t & 0xFFFFu); /* the option's saved value */", fn.source)
        self.assertEqual(plain_path(fn.source).count("psx_game_option_store("), 2)
        text = emit_c.render_unit(emit_c.translate(data, BASE, [BASE], hooks=hooks), exported=False)
        self.assertIn("uint32_t psx_game_option_store(uint32_t address, uint32_t value);", text)
        for unit in (emit_c.translate(data, BASE, [BASE]), emit_c.translate(data, BASE, [BASE], hooks=hooks, rom=True)):
            self.assertNotIn("psx_game_option_store", emit_c.render_unit(unit, exported=False))

    def test_mod_hooks_are_asked_at_every_entry_outside_rom(self):
        # While the mod runtime has hooks, a function entered at its entry asks
        # the entry hooks, a replacement and then the instruction hooks of its
        # extent; resumed at a return address only the last; ROM asks none.
        data = image(0x0C040008, NOP, ADDIU_V0, JR_RA, NOP, NOP, NOP, NOP, ADDIU_V0, JR_RA, NOP)
        unit = emit_c.translate(data, BASE, [BASE])
        callee = {f.entry: f.source for f in unit.functions}[BASE + 0x20]
        # (a function the mod runtime was asked for starts from nothing the caller knew)
        self.assertIn("    if (QV_MOD_HOOKS() && (qv_in = qv_in_room = 0u, "
                      "qv_mod_entry(cpu, 0x80100020u, 0x80100020u, 0x8010002Cu))) return;\n"
                      "    qv_take = qv_load_meets(cpu, 0x00000004u); if (!qv_take) qv_commit_record(cpu);\n"
                      "    QV_RELOAD();\n    qv_known = qv_in; qv_room = qv_in_room;", callee)
        text = emit_c.render_unit(unit, exported=False)
        self.assertIn("static QV_COLD int qv_mod_entry(", text)
        rom = emit_c.translate(data, 0xBFC00000, [0xBFC00000], rom=True)
        self.assertFalse(any("QV_MOD_" in f.source for f in rom.functions))
        self.assertNotIn("qv_mod_entry(", emit_c.render_unit(rom, exported=False))

    def test_a_register_call_finds_the_units_functions(self):
        # jalr t9 from 0x80100000; the unit also holds 0x80100020.
        data = image(0x0320F809, NOP, JR_RA, NOP, NOP, NOP, NOP, NOP, ADDIU_V0, JR_RA, NOP)
        unit = emit_c.translate(data, BASE, [BASE, BASE + 0x20])
        self.assertIn("QV_CALL_INDIRECT(tgt, 0x80100008u);", unit.functions[0].source)
        text = emit_c.render_unit(unit, exported=False)
        for entry in ("{0x80100000u, func_80100000}", "{0x80100020u, func_80100020}"):
            self.assertIn(entry, text)
        self.assertNotIn("qv_entries", emit_c.render_unit(emit_c.translate(image(JR_RA, NOP), BASE, [BASE]),
                                                       exported=False))
        # In ROM every register call reaches the dispatcher, where the boot
        # skip waits for the shell's entry.
        rom = emit_c.translate(data, 0xBFC00000, [0xBFC00000, 0xBFC00020], rom=True)
        self.assertIn("QV_CALL_SLOT(tgt, 0xBFC00008u);", rom.functions[0].source)
        self.assertNotIn("QV_CALL_INDIRECT(", rom.functions[0].source)

    def test_guesses_the_emitter_refuses_are_dropped_and_ranges_may_be_unlimited(self):
        # The entry returns; a data word names 0x80100010, which the emitter
        # refuses (a load read in its delay slot at a block end).
        data = image(JR_RA, NOP, NOP, NOP, BEQ_FWD, LW_V0, ADDU_V1_V0, JR_RA, NOP, NOP, BASE + 0x10)
        self.assertEqual([r.cls for r in emit_c.translate(data, BASE, [BASE, BASE + 0x10]).refusals], ["load-delay"])
        self.assertEqual(emit_c.discover(data, BASE, [BASE], guess=True).guessed, (BASE + 0x10,))
        guessed = emit_c.translate(data, BASE, [BASE], guess=True)
        self.assertEqual(([f.entry for f in guessed.functions], guessed.refusals), ([BASE], ()))
        words = []
        for _ in range(17):
            words += [0x08000000 | (((BASE + 4 * (len(words) + 3)) >> 2) & 0x3FFFFFF), NOP, 0xFFFFFFFF]
        unit = emit_c.translate(image(*(words + [JR_RA, NOP])), BASE, [BASE], max_ranges=None)
        self.assertEqual((unit.refusals, len(unit.functions[0].ranges)), ((), 18))


class SiteHookTest(unittest.TestCase):
    def test_a_site_is_hooked_only_where_its_rule_holds(self):
        hooks = emit_c.SiteHooks
        cases = [  # (what, words, hooks, the slot its hook calls or None, refused)
            ("clamp", (ADDU_V1_A0, JR_RA, NOP), hooks(clamps=((BASE, ADDU_V1_A0, 4),)),
             "PSX_SLOT_DRAW_DISTANCE_FIND", False),
            ("clamp configured for another word", (ADDU_V1_A0, JR_RA, NOP),
             hooks(clamps=((BASE, ADDU_V1_A0 ^ 0x800, 4),)), None, False),
            ("streamer count", (ADDIU_V0, JR_RA, NOP), hooks(bg2d=((BASE, 0),)), "PSX_SLOT_BG2D_COLS", False),
            ("streamer cap at no comparison", (ADDIU_V0, JR_RA, NOP), hooks(bg2d=((BASE, 5),)), None, False),
            ("player x bound", (LUI_T0, JR_RA, NOP), hooks(x_bounds=((BASE, LUI_T0),)),
             "PSX_SLOT_WS_PLAYER_X_BOUND", False),
            ("screen x bound", (ORI_T2, JR_RA, NOP), hooks(x_bounds=((BASE, ORI_T2),)),
             "PSX_SLOT_WS_SCREEN_X_BOUND", False),
            ("x bound configured for another word", (ORI_T2, JR_RA, NOP), hooks(x_bounds=((BASE, ORI_T2 + 1),)),
             None, False),
            ("x bound at no bound instruction", (ADDIU_V0, JR_RA, NOP), hooks(x_bounds=((BASE, ADDIU_V0),)),
             None, False),
            ("sprite tag at a transfer, through KUSEG", (JR_RA, NOP), hooks(sprite_tags=(BASE & 0x1FFFFFFF,)),
             "PSX_SLOT_WS_SPRITE_TAG", False),
            ("site in a load's delay slot", (LW_V0, ADDU_V1_A0, JR_RA, NOP),
             hooks(clamps=((BASE + 4, ADDU_V1_A0, 4),)), None, True),
            ("exact NCLIP at MAC0's read", (MFC2_V0_MAC0, NOP, JR_RA, NOP), hooks(nclip_exact=(BASE,)),
             "PSX_SLOT_GTE_NCLIP_EXACT_SIGN", False),
            ("exact NCLIP at another GTE read", (MFC2_V0_IR1, NOP, JR_RA, NOP), hooks(nclip_exact=(BASE,)),
             None, False),
        ]
        for what, words, site_hooks, slot, refused in cases:
            with self.subTest(what):
                unit = emit_c.translate(image(*words), BASE, [BASE], hooks=site_hooks)
                self.assertEqual([r.cls for r in unit.refusals], ["configured-site"] if refused else [])
                text = emit_c.render_unit(unit, exported=False)
                # (the unit's prelude names every slot; a function's text only the ones it calls)
                body = "\n".join(f.source for f in unit.functions)
                for name in ("PSX_SLOT_DRAW_DISTANCE_FIND", "PSX_SLOT_BG2D_COLS", "PSX_SLOT_WS_SPRITE_TAG",
                             "PSX_SLOT_WS_PLAYER_X_BOUND", "PSX_SLOT_WS_SCREEN_X_BOUND"):
                    self.assertEqual(name + "]" in text, name == slot, name)
                self.assertEqual("QV_NCLIP_EXACT(" in body, slot == "PSX_SLOT_GTE_NCLIP_EXACT_SIGN")
        rom = emit_c.translate(image(ADDU_V1_A0, JR_RA, NOP), BASE, [BASE], rom=True,
                               hooks=hooks(clamps=((BASE, ADDU_V1_A0, 4),)))
        self.assertNotIn("DRAW_DISTANCE", emit_c.render_unit(rom, exported=False))


class WaitLoopTest(unittest.TestCase):
    def test_only_loops_that_change_nothing_skip_their_iterations(self):
        b_self, j_self = 0x1000FFFF, 0x08000000 | ((BASE >> 2) & 0x3FFFFFF)
        b_back2, bne_back3 = 0x1000FFFE, 0x1440FFFD  # b -2 words; bne v0, zero, -3 words
        cases = [
            ("b .", (b_self, NOP), 2),
            ("j .", (j_self, NOP), 2),
            ("nops and a branch on a register nothing writes", (NOP, NOP, bne_back3, NOP), 4),
            ("ALU word writing $0", (0x00430025, b_back2, NOP), 3),  # or zero, v0, v1
            ("counts a register down", (ADDIU_V0, BNE_BACK, NOP), 0),
            ("reads memory", (LW_V0, NOP, bne_back3, NOP), 0),
            ("may trap", (0x00430020, b_back2, NOP), 0),              # add zero, v0, v1
            ("waits for the multiplier", (0x00000010, b_back2, NOP), 0),  # mfhi zero
            ("store in the delay slot", (b_self, 0xAC820000), 0),    # sw v0, 0(a0)
        ]
        for what, words, period in cases:
            with self.subTest(what):
                unit = emit_c.translate(image(*words, JR_RA, NOP), BASE, [BASE])
                self.assertEqual(unit.refusals, ())
                src = unit.functions[0].source
                if period:
                    self.assertEqual(src.count("QV_SPIN("), 1)
                    self.assertIn("} else QV_SPIN(%du);" % period, src)
                else:
                    self.assertNotIn("QV_SPIN(", src)


class EmitterRecordTest(unittest.TestCase):
    """What the emitter notes as it writes a function, where the decisions
    after it come from instead of its text: whether the code jumps back,
    whether it has a register jump through its switch, where the body's
    head takes an attribute; and the tight copy of a loop, written from the
    loop block's words."""

    def test_loops_switches_and_the_heads_place(self):
        jal = 0x0C000000 | ((BASE + 0x28) >> 2 & 0x3FFFFFF)
        cases = [
            # (what, words, loops, switches)
            ("a leaf", [ADDIU_V0, JR_RA, NOP], False, False),
            ("a forward branch", [ADDIU_V0, 0x10400002, NOP, ADDIU_V0, ADDIU_V0, JR_RA, NOP], False, False),
            ("a block branching to itself", [ADDIU_V0, 0x2442FFFF, BNE_BACK, NOP, JR_RA, NOP], True, False),
            ("a jump to an earlier block", [ADDIU_V0, 0x10400002, NOP, ADDIU_V0, 0x1000FFFC, NOP, JR_RA, NOP],
             True, False),
            # (the way on after a call a precise run made lies after every block)
            ("a call", [ADDIU_V0, jal, NOP, ADDIU_V0, JR_RA, NOP, NOP, NOP, NOP, NOP, JR_RA, NOP], True, False),
            ("a loop around a register jump", [0x2442FFFF, BNE_BACK, NOP, 0x01000008, NOP, ADDIU_V0, JR_RA, NOP],
             True, True),
        ]
        for what, words, loops, switches in cases:
            with self.subTest(what):
                fn = emit_c.translate(image(*words), BASE, [BASE]).functions[0]
                self.assertEqual((fn.loops, fn.switches), (loops, switches))
                self.assertTrue(fn.source[:fn.head_at].endswith("\nQV_FUNC_DECL "))
                self.assertTrue(fn.source[fn.head_at:].startswith("void QV_BODY(func_%08X)(" % BASE))

    def test_calls_list_the_units_functions_called_directly(self):
        def jal(at):
            return 0x0C000000 | ((BASE + at) >> 2 & 0x3FFFFFF)
        # the entry calls a function at 0x18 twice and one at 0x20 the unit refuses
        words = [jal(0x18), NOP, jal(0x20), NOP, jal(0x18), NOP, JR_RA, NOP, JR_RA, NOP]
        unit = emit_c.translate(image(*words), BASE, [BASE], refuse_sites=[BASE + 0x20])
        entry = next(f for f in unit.functions if f.entry == BASE)
        self.assertEqual(entry.calls, (BASE + 0x18,))
        self.assertIn("QV_CALL_DIRECT(func_%08X, " % (BASE + 0x18), entry.source)
        self.assertIn("QV_CALL_SLOT(0x%08Xu, " % (BASE + 0x20), entry.source)

    def test_the_prelude_keeps_the_helpers_the_functions_call(self):
        cases = [
            # (what, words, the helpers among qv_lwl, qv_swr, qv_find its functions call)
            ("a leaf", [ADDIU_V0, JR_RA, NOP], set()),
            ("a partial-word load", [0x88830000, JR_RA, NOP], {"qv_lwl"}),  # lwl v1, 0(a0)
            ("a partial-word store", [0xB8830000, JR_RA, NOP], {"qv_swr"}),  # swr v1, 0(a0)
            ("a register call", [0x0080F809, NOP, JR_RA, NOP], {"qv_find"}),  # jalr a0
        ]
        for what, words, called in cases:
            with self.subTest(what):
                unit = emit_c.translate(image(*words), BASE, [BASE])
                self.assertEqual(unit.functions[0].helpers & {"qv_lwl", "qv_swr", "qv_find"}, called)
                text = emit_c.render_unit(unit, exported=True)
                for name, definition in (("qv_lwl", "static uint32_t qv_lwl("), ("qv_swr", "static uint32_t qv_swr("),
                                         ("qv_find", "static void (*qv_find(")):
                    self.assertEqual(definition in text, name in called, name)

    def test_a_register_call_finds_each_function_of_the_unit_and_nothing_else(self):
        # qv_find's hashed table, compiled and asked: every entry found (a unit of 1, one that fills
        # its table to the half, whose slots clash, and entries 64 KiB apart, which differ only in
        # high bits), addresses beside the entries and in no slot answered 0
        from codegen import c_prelude
        if shutil.which("gcc") is None:
            self.skipTest("no gcc")

        class Fn:
            def __init__(self, entry):
                self.entry, self.name = entry, "func_%08X" % entry

        units = [[0x80010000], [0x80010000 + 0x34 * k for k in range(64)],
                 [0x80000000 + 0x10000 * k for k in range(9)]]
        for entries in units:
            with self.subTest(functions=len(entries)):
                fns = [Fn(a) for a in entries]
                misses = sorted({a + d for a in entries for d in (4, -4)} - set(entries)) + [0, 0xFFFFFFFC]
                src = ["#include <stdint.h>\n#include <stdio.h>\ntypedef struct CPUState CPUState;\n"]
                src += ["static void %s(CPUState *cpu) { (void)cpu; }\n" % f.name for f in fns]
                src.append(c_prelude._entry_lookup(fns))
                src.append("int main(void) {\n    int bad = 0;\n")
                src += ["    bad += qv_find(0x%08Xu) != %s;\n" % (f.entry, f.name) for f in fns]
                src += ["    bad += qv_find(0x%08Xu) != 0;\n" % a for a in misses]
                src.append("    printf(\"%d\\n\", bad);\n    return 0;\n}\n")
                with tempfile.TemporaryDirectory() as tmp:
                    path, exe = os.path.join(tmp, "find.c"), os.path.join(tmp, "find")
                    with open(path, "w") as f:
                        f.write("".join(src))
                    subprocess.run(["gcc", "-std=gnu99", "-Wall", "-Werror", "-O1", path, "-o", exe],
                                   check=True, capture_output=True)
                    out = subprocess.run([exe], check=True, capture_output=True, text=True).stdout
                self.assertEqual(out.strip(), "0")

    def test_only_a_loop_of_alu_words_ending_in_a_branch_gets_the_tight_copy(self):
        addu_v0_v1 = 0x00431021  # addu v0, v0, v1
        cases = [
            # (what, words, the words and result lines of one iteration, or None: no tight copy)
            ("ALU words, one in the delay slot", [ADDIU_V0, 0x2442FFFF, BNE_BACK, addu_v0_v1, JR_RA, NOP], (3, 2)),
            ("no-ops", [NOP, 0x2442FFFF, 0x1440FFFD, NOP, JR_RA, NOP], (4, 1)),
            ("a load", [0x8C830000, 0x2442FFFF, 0x1440FFFD, NOP, JR_RA, NOP], None),
            ("a multiply", [0x00430018, 0x2442FFFF, 0x1440FFFD, NOP, JR_RA, NOP], None),
            ("a load in the delay slot", [0x2442FFFF, BNE_BACK, 0x8C830000, JR_RA, NOP], None),
            ("the branch and its slot alone", [ADDIU_V0, 0x1440FFFF, 0x2442FFFF, JR_RA, NOP], None),
        ]
        for what, words, iteration in cases:
            with self.subTest(what):
                src = emit_c.translate(image(*words), BASE, [BASE]).functions[0].source
                self.assertEqual("_t:;" in src, iteration is not None)
                if iteration is None:
                    continue
                count, results = iteration
                body = re.search(r"^L_[0-9A-F]{8}_i:;\n(.*?)\n    if \(tk && --qv_tl\)", src, re.S | re.M).group(1)
                lines = body.split("\n")
                # each word's comment, its result (the tracker's plain form) and the branch's test
                self.assertEqual(sum(l.startswith("    /* ") for l in lines), count)
                self.assertEqual(sum(" = QV_A_PLAIN(" in l for l in lines), results)
                self.assertEqual(sum(l.startswith("    tk = (") for l in lines), 1)
                self.assertNotIn("QV_A(", body)


class SettledLoopTest(unittest.TestCase):
    # CRC-32 over a1 bytes at a0, a2 times: a byte loop around an eight-step bit loop
    CRC = [0x00804025, 0x00A04825, 0x2402FFFF, 0x3C0DEDB8, 0x35AD8320,  # t0, t1, v0 = -1, t5 = polynomial
           0x910A0000, 0x25080001, 0x004A1026, 0x240B0008,  # lbu t2,0(t0); t0++; v0 ^= t2; t3 = 8
           0x304C0001, 0x00021042, 0x000C6023, 0x018D6024, 0x256BFFFF, 0x1560FFFA, 0x004C1026,  # the bits
           0x2529FFFF, 0x1520FFF3, NOP,  # t1--; bnez t1 back to the byte load
           0x24C6FFFF, 0x14C0FFEB, 0x00401027, JR_RA, NOP]
    # gcc -O2's bitwise CRC-32: the byte loop ends on a pointer compare
    GCC = [0x00803825, 0x00854821, 0x2405FFFF, 0x3C13EDB8, 0x36738320,  # a3 = a0, t1 = a0 + a1, a1 = -1, s3
           0x90E30000, 0x24060008, 0x24E70001, 0x00A32826,  # lbu v1,0(a3); a2 = 8; a3++; a1 ^= v1
           0x30A30001, 0x00031823, 0x00052842, 0x00731824, 0x24C6FFFF, 0x14C0FFFA, 0x00A32826,  # the bits
           0x14E9FFF4, NOP,  # bne a3,t1 back to the byte load
           0x00051027, JR_RA, NOP]
    # v0 = 4 times: lw v1; unless v1 is 0, lw a1 and a word; v0--: the block after the branch is
    # entered settled one way and with a1's load just retired the other
    TWO_WAYS = [0x24020004, 0x8C830000, 0x10600003, NOP, 0x8C850000, 0x00403021, 0x2442FFFF, 0x1440FFF9, NOP,
                JR_RA, NOP]

    def test_a_loop_whose_iteration_leaves_the_state_it_found_gets_a_copy(self):
        crc = BASE + 20
        cases = [
            # (what, words, the heads of the copies)
            ("the CRC loop", self.CRC, {crc}),
            ("gcc's CRC loop", self.GCC, {crc}),
            ("a word load", [{5: 0x8D0A0000}.get(i, w) for i, w in enumerate(self.CRC)], {crc}),  # lw t2,0(t0)
            # a load outside RAM goes back to its block's first word: so must its address
            ("a load whose base its block moved first", [{5: 0x25080001, 6: 0x910AFFFF}.get(i, w)
                                                         for i, w in enumerate(self.CRC)], set()),
            ("a store in the outer branch's slot", [{18: 0xA1020000}.get(i, w) for i, w in enumerate(self.CRC)],
             set()),  # sb v0,0(t0)
            ("two ways into a block with different states", self.TWO_WAYS, set()),
        ]
        for what, words, heads in cases:
            with self.subTest(what):
                unit = emit_c.translate(image(*words), BASE, [BASE])
                self.assertEqual(unit.refusals, ())
                src = unit.functions[0].source
                self.assertEqual({int(h, 16) for h in re.findall(r"goto L_[0-9A-F]{8}_o([0-9A-F]{8});", src)}, heads)
                self.assertEqual("QV_OUTER_FLUSH()" in src, bool(heads))
                if heads:
                    # the bit loop runs counted inside the copy, which is entered at its back edge too, and
                    # keeps its own tight copy
                    self.assertIn("goto L_%08X_o%08X;" % (crc + 16, crc), src)
                    self.assertIn("_t:;", src)
                    self.assertIn("L_%08X_i%08X:;" % (crc + 16, crc), src)

    def test_rom_code_and_flat_cycles_get_none(self):
        for what, kw in (("rom", {"rom": True}), ("flat cycles", {"exact_cycles": False})):
            with self.subTest(what):
                src = emit_c.translate(image(*self.CRC), BASE, [BASE], **kw).functions[0].source
                self.assertNotIn("_o:;", src)


class PlannedRunTest(unittest.TestCase):
    SW_V0 = 0xAC820004               # sw v0, 4(a0)
    MFLO_V1 = 0x00001812             # mflo v1
    MULT = 0x00430018                # mult v0, v1
    MTC2_V0 = 0x48820800             # mtc2 v0, $1
    SYSCALL_AT = 4

    @staticmethod
    def bne_to(at):
        """bne v0, zero back to the function's first word, from word `at`."""
        return 0x14400000 | (-(at + 1) & 0xFFFF)

    def planned(self, words, seeds=(BASE,)):
        """{pc of each planned run's first word: the pcs it goes on step by step at}."""
        src = "\n".join(f.source for f in emit_c.translate(image(*words), BASE, list(seeds)).functions)
        runs = {int(m.group(1), 16) for m in re.finditer(r"goto L_([0-9A-F]{8})_s;", src)}
        return runs, src

    def test_a_run_begins_at_its_first_access_and_ends_before_what_it_cannot_time(self):
        cases = [
            # (what, words, the first words of the runs)
            ("a loop's loads and stores", [ADDIU_V0, LW_V0, ADDU_V1_V0, self.SW_V0, self.bne_to(4), NOP, JR_RA, NOP],
             {BASE + 4}),
            ("an ALU run alone is charged at once anyway", [ADDIU_V0, ADDU_V1_V0, ADDIU_V0, BNE_BACK, NOP, JR_RA, NOP],
             set()),
            ("multiply/divide and a GTE move are timed too", [self.MULT, self.MFLO_V1, self.MTC2_V0, LW_V0,
                                                                JR_RA, NOP], {BASE}),
            ("a system call ends it", [LW_V0, self.SW_V0, SYSCALL, LW_V0, self.SW_V0, JR_RA, NOP], {BASE, BASE + 12}),
        ]
        for what, words, runs in cases:
            with self.subTest(what):
                got, src = self.planned(words)
                self.assertEqual(got, runs)
                # each way out goes on in the step-by-step code, which has the label
                for m in re.finditer(r"goto (L_[0-9A-F]{8}_w?g);", src):
                    self.assertIn(m.group(1) + ":;", src)

    def test_a_unit_a_wait_found_done_is_not_waited_for_again(self):
        mfhi_a0, mfc2_v1 = 0x00002010, 0x48030800  # mfhi a0; mfc2 v1, $1
        cases = [
            # (what, words, the run's waits for the unit, for the GTE, the GTE reads it makes)
            ("MFHI after MFLO", [self.MULT, self.MFLO_V1, mfhi_a0, LW_V0, JR_RA, NOP], 1, 0, 0),
            ("a multiply between starts it again", [self.MULT, self.MFLO_V1, self.MULT, mfhi_a0, LW_V0, JR_RA, NOP],
             2, 0, 0),
            ("GTE moves after one", [ADDIU_V0, self.MTC2_V0, self.MTC2_V0, mfc2_v1, LW_V0, JR_RA, NOP], 0, 1, 1),
            ("a GTE read first waits as a load does: no run there",
             [ADDIU_V0, mfc2_v1, LW_V0, self.SW_V0, JR_RA, NOP], 0, 0, 0),
        ]
        for what, words, muldiv, gte, reads in cases:
            with self.subTest(what):
                _, src = self.planned(words)
                self.assertEqual(src.count("QV_PLAN_MULDIV_WAIT("), muldiv)
                self.assertEqual(src.count("QV_PLAN_GTE_WAIT("), gte)
                # (the step-by-step code reads each once; the first word is none, which the entry
                # writes twice)
                self.assertEqual(src.count("qv_cb[PSX_SLOT_GTE_READ_DATA])(cpu, 1u)") - words.count(mfc2_v1), reads)

    def test_a_run_ending_the_body_takes_the_transfer_and_an_alu_slot(self):
        jal = 0x0C000000 | ((BASE + 0x100) >> 2 & 0x3FFFFFF)
        cases = [
            # (what, words, index of the transfer, whether the run takes it)
            ("a branch back, an ALU word in its slot", [LW_V0, self.SW_V0, self.bne_to(2), ADDIU_V0, JR_RA, NOP],
             2, True),
            ("a load in the slot", [LW_V0, self.SW_V0, self.bne_to(2), LW_V0, JR_RA, NOP], 2, False),
            ("a call", [LW_V0, self.SW_V0, jal, ADDIU_V0, JR_RA, NOP], 2, False),
            ("a return right after a load", [self.SW_V0, LW_V0, JR_RA, ADDIU_V0], 2, True),
        ]
        for what, words, at, takes in cases:
            with self.subTest(what):
                _, src = self.planned(words)
                end = "L_%08X_f" % (BASE + 4 * at)
                self.assertEqual(src.count("goto %s;" % end), 1 if takes else 0)
                self.assertEqual(src.count(end + ":;"), 1 if takes else 0)
                if not takes:  # the run goes on step by step at the transfer
                    self.assertIn("goto L_%08X_g;" % (BASE + 4 * at), src)
                if words[at] == JR_RA:  # a misaligned target leaves the run before the return
                    self.assertIn("goto L_%08X_l;" % (BASE + 4 * at), src)
                if takes:  # the step-by-step code's label lies between the slot's word and the way on
                    after = src[src.index(end + ":;"):].split("\n")[1]
                    self.assertRegex(after, r"^    (if \(tk\)|if \(cyc|\{ cpu->load_delay|goto )")

    def test_a_test_that_asks_the_gate_with_the_tags_has_groups_no_other_test_opens(self):
        # The back edge into the loop's copy asks the precise-slice gate only where its group's bit is
        # clear: a bit the normal run's entry (which runs with slicing on too) or a fetch point had set
        # would take the copy with slicing on.
        _, src = self.planned([ADDIU_V0, LW_V0, ADDU_V1_V0, self.SW_V0, self.bne_to(4), NOP, JR_RA, NOP])
        off = set(re.findall(r"QV_POINTS_HIT_OFF\((\d+)u", src))
        self.assertTrue(off)
        others = set(re.findall(r"(?:QV_POINTS_HIT|QV_FETCH_GROUP|QV_FETCH_IN)\((\d+)", src))
        self.assertEqual(off & others, set())
        self.assertNotIn("!qv_slice && QV_POINTS_HIT", src)

    def test_one_fit_test_serves_the_accesses_up_to_the_next_charge(self):
        # The first access tests the sum up to the run's last access, so the ones after it test
        # nothing more; a multiply, a wait or a GTE move charges, and the accesses after it test again.
        cases = [
            # (what, words, the fit tests in the run, a multiply's own counted)
            ("loads and stores", [LW_V0, self.SW_V0, LW_V0, self.SW_V0, JR_RA, NOP], 1),
            ("a multiply and its wait between", [LW_V0, self.SW_V0, self.MULT, self.MFLO_V1, LW_V0, self.SW_V0,
                                                 JR_RA, NOP], 3),
            ("a GTE move between", [LW_V0, self.SW_V0, self.MTC2_V0, LW_V0, self.SW_V0, JR_RA, NOP], 2),
        ]
        for what, words, tests in cases:
            with self.subTest(what):
                _, src = self.planned(words)
                run = src[src.index("L_%08X_s:;" % BASE):]
                run = run[:run.index("\n}")]
                self.assertEqual(run.count("QV_PLAN_FITS("), tests)

    def test_every_way_round_through_edge_copies_charges(self):
        # A planned run leaves its cycles owed in cyc, and an edge copy goes on from them, so only a
        # back edge into a copy (or a wait, which reads the clock) joins them to the batch. A loop of
        # copies that charged nowhere would be exact but fall out to the step-by-step code whenever
        # its owed cycles outgrew the batch's room.
        from codegen import random_programs
        _, code, rows, _ = random_programs.build(1, 40, 0x801F0000)
        unit = emit_c.translate(bytes(code), random_programs.BASE, [at for _, at, _ in rows])
        backs = 0
        for fn in unit.functions:
            # each copy's text, and the copies it goes on into without a charge on the way
            parts = re.split(r"^(L_[0-9A-F]{8}_e\d+):;$", fn.source, flags=re.M)
            into = {}
            for label, text in zip(parts[1::2], parts[2::2]):
                text = text.split("\nL_")[0] if "QV_PLAN_CHARGE(cyc + " not in text else ""
                for line in text.split("\n"):
                    for way in re.findall(r"\{[^{}]*\}|[^{}]+", line):
                        if "QV_PLAN_CHARGE(cyc);" in way:
                            backs += 1
                        else:
                            into.setdefault(label, set()).update(re.findall(r"goto (L_[0-9A-F]{8}_e\d+);", way))
            done, path = set(), []

            def walk(label):
                self.assertNotIn(label, path, "%s: copies go round uncharged: %s" % (fn.name, path))
                if label not in done:
                    path.append(label)
                    for on in into.get(label, ()):
                        walk(on)
                    path.pop()
                    done.add(label)
            for label in into:
                walk(label)
        self.assertGreater(backs, 0)

    def test_only_loops_and_small_functions_get_runs(self):
        straight = [LW_V0, self.SW_V0, ADDU_V1_V0] * 40 + [JR_RA, NOP]
        self.assertEqual(self.planned(straight)[0], set())  # a large function's straight code
        self.assertEqual(self.planned(straight[-8:])[0], {BASE})  # a small one's
        looped = [LW_V0, self.SW_V0, ADDU_V1_V0] * 40 + [self.bne_to(120), NOP, JR_RA, NOP]
        self.assertIn(BASE, self.planned(looped)[0])

    def test_accesses_through_one_base_value_share_a_page_test(self):
        from codegen.cg_form import op_at
        from codegen.mips_decode import decode
        sw, sh, sb = (lambda off, base=4: 0xAC020000 | base << 21 | off & 0xFFFF,
                      lambda off: 0xA4820000 | off & 0xFFFF, lambda off: 0xA0820000 | off & 0xFFFF)
        lw, lhu, lb = (lambda off, base=4, rt=3: 0x8C000000 | base << 21 | rt << 16 | off & 0xFFFF,
                       lambda off: 0x94830000 | off & 0xFFFF, lambda off: 0x80830000 | off & 0xFFFF)
        swl, swr = 0xA8820003, 0xB8820000     # swl v0, 3(a0); swr v0, 0(a0)
        lwl, lwr = 0x88830007, 0x98830004     # lwl v1, 7(a0); lwr v1, 4(a0)
        addiu_a0, lw_a0 = 0x24840004, 0x8CA40000  # addiu a0, a0, 4; lw a0, 0(a1)
        cases = [
            # (what, words, load in flight into a register at the start,
            #  {word index: (slot, low, span, any word store, any store)})
            ("one base, three widths", [sw(4), sh(8), sb(0)], None, {0: (0, 0, 10, True, True), 1: (0, 0, 10, True, True),
                                                                    2: (0, 0, 10, True, True)}),
            ("bytes and halves test no word", [sh(2), sb(0)], None, {0: (0, 0, 4, False, True),
                                                                     1: (0, 0, 4, False, True)}),
            ("SWL/SWR: any word from 3 below", [swl, swr], None, {0: (0, -3, 10, True, True),
                                                                  1: (0, -3, 10, True, True)}),
            ("loads alone: the RAM window", [lw(4), lhu(8), lb(0)], None,
             {0: (0, 0, 10, False, False), 1: (0, 0, 10, False, False), 2: (0, 0, 10, False, False)}),
            ("LWL/LWR: any word from 3 below", [lwl, lwr, lb(1)], None, {
                0: (0, 1, 10, False, False), 1: (0, 1, 10, False, False), 2: (0, 1, 10, False, False)}),
            ("two loads alone make no group", [lw(0), lw(4)], None, {}),
            ("a load and a store do", [lw(0), sb(6)], None, {0: (0, 0, 7, False, True), 1: (0, 0, 7, False, True)}),
            ("loads and stores: tested as stores", [lw(0), sb(6), lhu(8)], None,
             {0: (0, 0, 10, False, True), 1: (0, 0, 10, False, True), 2: (0, 0, 10, False, True)}),
            ("the base written between", [sw(0), addiu_a0, sw(0), sw(4)], None,
             {2: (0, 0, 8, True, True), 3: (0, 0, 8, True, True)}),
            ("the base loaded: the word after still sees the old value", [lw_a0, sw(0), sw(4), sw(8)], None,
             {2: (0, 4, 8, True, True), 3: (0, 4, 8, True, True)}),
            ("a load into its own base", [lw(0, rt=4), lw(4), lw(8), lw(12), lw(16)], None,
             {2: (0, 8, 12, False, False), 3: (0, 8, 12, False, False), 4: (0, 8, 12, False, False)}),
            ("a load in flight into the base at the start", [lw(0), lw(4), lw(8), lw(12), lw(16)], 4,
             {2: (0, 8, 12, False, False), 3: (0, 8, 12, False, False), 4: (0, 8, 12, False, False)}),
            ("more than a page apart", [sw(-0x800), lw(0x800)], None, {}),
            ("two bases, each its own slot", [sw(0), lw(0, 5), sw(4), lw(4, 5), lw(8, 5)], None,
             {0: (0, 0, 8, True, True), 2: (0, 0, 8, True, True), 1: (1, 0, 12, False, False),
              3: (1, 0, 12, False, False), 4: (1, 0, 12, False, False)}),
        ]
        for what, words, pending, want in cases:
            with self.subTest(what):
                ops = [op_at(BASE + 4 * n, decode(w)) for n, w in enumerate(words)]
                pend = None if pending is None else emit_c._Pending(pending, 0, False)
                got = emit_c._FunctionEmitter.access_pages(ops, pend)
                self.assertEqual({(pc - BASE) // 4: g[:4] + g[5:] for pc, g in got.items()}, want)
                firsts = sorted((pc - BASE) // 4 for pc, g in got.items() if g[4])
                self.assertEqual(firsts, sorted({min(n for n in want if want[n][0] == s) for s in
                                                 {g[0] for g in want.values()}}))

    def test_rom_code_and_flat_cycles_get_none(self):
        words = [ADDIU_V0, LW_V0, ADDU_V1_V0, self.SW_V0, self.bne_to(4), NOP, JR_RA, NOP]
        for kwargs in ({"rom": True}, {"exact_cycles": False}):
            with self.subTest(**kwargs):
                base = 0xBFC00000 if kwargs.get("rom") else BASE
                unit = emit_c.translate(image(*words), base, [base], **kwargs)
                self.assertNotIn("QV_PLAN_ON()", unit.functions[0].source)


class PollLoopTest(unittest.TestCase):
    def test_only_loops_that_read_afresh_each_iteration_hand_their_back_edge_to_the_skip(self):
        lw_v1, andi_v1 = 0x8C830000, 0x30630001      # lw v1, 0(a0); andi v1, v1, 1
        cases = [  # (what, loop words from BASE, polls)
            ("reads a word until a bit is set", (lw_v1, NOP, andi_v1, 0x1060FFFC, NOP), True),
            ("branch on the loaded register", (LW_V0, NOP, 0x1440FFFD, NOP), True),
            ("unconditional, the load in the delay slot", (0x1000FFFF, lw_v1), True),
            ("reads the load's target in its delay slot", (lw_v1, andi_v1, 0x1060FFFD, NOP), False),
            ("follows the pointer it loads", (0x8C840000, NOP, 0x1480FFFD, NOP), False),
            ("counts while it reads", (lw_v1, ADDIU_V0, 0x1060FFFD, NOP), False),
            ("stores", (lw_v1, 0xAC830004, 0x1060FFFD, NOP), False),       # sw v1, 4(a0)
            ("only waits", (NOP, 0x1000FFFF, NOP), False),
            ("unaligned-half load", (0x88830000, NOP, 0x1060FFFD, NOP), False),  # lwl v1, 0(a0)
        ]
        for what, words, polls in cases:
            with self.subTest(what):
                unit = emit_c.translate(image(*words, JR_RA, NOP), BASE, [BASE])
                self.assertEqual(unit.refusals, ())
                src = unit.functions[0].source
                self.assertEqual(src.count("} else QV_POLL();"), 1 if polls else 0)
                self.assertEqual("uint32_t qv_poll = 0;" in src, polls)
                if polls:  # a check that reaches slot 2 starts the count again
                    self.assertRegex(src, r"if \(QV_CI_NEEDED\(\)\) \{\n +qv_poll = 0;\n")
                    if words[-2] != 0x1000FFFF:  # and so does leaving the loop
                        self.assertRegex(src, r"\n    \}\n    qv_poll = 0;\n    goto L_")


    def test_a_timed_out_status_poll_counts_in_a_register_and_stores_only_to_io(self):
        # A drive driver's wait: select the register (store of a register the loop
        # never writes), read the flags, leave when one is set, else count down
        # and go round while the count lasts.
        def loop(step=0x2463FFFF, load=0x90A20003):  # addiu v1, v1, -1; lbu v0, 3(a1)
            return (0xA0A60000, load, NOP, 0x30420007,  # sb a2, 0(a1); ...; andi v0, v0, 7
                    0x10400003, step,                    # beqz v0, +3 (to the count's test)
                    JR_RA, NOP,                          # a flag: leave
                    0x1460FFF7, NOP)                     # bnez v1, back to the store
        cases = [  # (what, words, the counter or None when it does not poll)
            ("counts down by one", loop(), 3),
            ("counts up by one", loop(step=0x24630001), 3),
            ("counts by two", loop(step=0x2463FFFE), None),
            ("reads through its counter", loop(load=0x90620003), None),   # lbu v0, 3(v1)
        ]
        for what, words, counter in cases:
            with self.subTest(what):
                unit = emit_c.translate(image(*words, JR_RA, NOP), BASE, [BASE])
                self.assertEqual(unit.refusals, ())
                src = unit.functions[0].source
                if counter is None:
                    self.assertNotIn("qv_poll", src)
                    continue
                self.assertEqual(src.count("} else QV_POLL_COUNTED(%d);" % counter), 1)
                self.assertNotIn("QV_POLL()", src)
                # the store keeps the count only on an I/O register, and the flag's way out starts it again
                self.assertEqual(plain_path(src).count(") >= 0x3000u) qv_poll = 0;"), 1)
                self.assertRegex(src, r"if \(tk\) \{\n        goto L_%08X;\n    \}\n    qv_poll = 0;\n    goto L_%08X;"
                                 % (BASE + 0x20, BASE + 0x18))


class WordTextTest(unittest.TestCase):
    def test_alu_text_spells_the_comment_and_result_like_the_general_writers(self):
        cases = (0x00000000, 0x00401821, 0x00402025, 0x00021823, 0x00021822, 0x00A41821, 0x00A41827,
                 0x00A4182A, 0x00A4182B, 0x00A41820, 0x00031080, 0x000310C3, 0x00031082, 0x00A31004,
                 0x00A31007, 0x00A41021, 0x00001021, 0x24020005, 0x2442FFFF, 0x20A2FFFF, 0x28A28000,
                 0x2CA20001, 0x3402FFFF, 0x34A28000, 0x30A20001, 0x38A20001, 0x3C028001, 0x3C008001,
                 0x0000003F)  # nop, move, neg, li, rd/rt 0, each form, a reserved SPECIAL function
        for word in cases:
            insn = emit_c.decode(word)
            emit_c._ALU_TEXT.pop(word, None)
            dis, step, line, mask, (regs, wrote) = emit_c._alu_text(insn)
            dest = insn.rd if word < 0x04000000 else insn.rt
            want = ("    qr%d = %s;" % (dest, emit_c._pgxp_alu(insn, emit_c._ALU_EXPR[insn.mnemonic](
                emit_c._GPR[insn.rs], emit_c._GPR[insn.rt], insn))) if dest and insn.cls != "noop" else "")
            with self.subTest(word="%08X" % word):
                self.assertEqual(dis, emit_c.disassemble(insn, 0).replace("\t", " "))
                self.assertEqual(step, emit_c._step_text(insn))
                self.assertEqual(mask, emit_c.clear_mask(insn))
                self.assertEqual(line, want)
                # (the registers the line names, as wrap counts them for the locals: a miss goes undeclared)
                self.assertEqual(sorted(regs), sorted(int(r) for r in re.findall(r"qr(\d+)", line)))
                self.assertEqual(wrote, 1 << dest if line else 0)

    def test_memory_comment_is_spelled_like_disassemble(self):
        for word in (0x8FA3002C, 0x8FA3FFFC, 0x83A30001, 0x9000FFFF, 0xAFBF0010, 0xA4A60000, 0x88A40003,
                     0x98A40000, 0xABA40007, 0xBBA40004, 0xCBA30004, 0xEBBF8000):
            insn = emit_c.decode(word)
            with self.subTest(word="%08X" % word):
                self.assertEqual(emit_c._memory_dis(insn), emit_c.disassemble(insn, 0).replace("\t", " "))

    def test_a_kept_word_text_is_filled_in_for_its_own_pc_offset_and_state(self):
        # The same loads, stores and ALU words after a load in two functions
        # at other pcs and offsets: the second takes the first one's texts.
        # lw v0 comes twice in each, the second time with the first in flight.
        def body(off):
            return [0x8FA20000 | off, 0x00401821, 0x8FA20000 | (off + 4), 0xAFA30000 | (off + 8),
                    0x8FA40000 | (off + 8), 0x8FA50000 | off, 0x00A41021, 0x84A60002, 0xA4A60000 | off, JR_RA, NOP]
        first, second = body(8), body(0xFFF0)
        data = image(*(first + [NOP] * 5 + second))
        pc2 = BASE + 4 * (len(first) + 5)
        for name in ("_PLAIN_TEMPLATES", "_MEMORY_TEMPLATES"):
            getattr(emit_c, name).clear()
        both = emit_c.translate(data, BASE, [BASE, pc2])
        for name in ("_PLAIN_TEMPLATES", "_MEMORY_TEMPLATES"):
            getattr(emit_c, name).clear()
        alone = emit_c.translate(data, BASE, [pc2])
        text = {f.entry: f.source for f in both.functions}[pc2]
        self.assertEqual(text, alone.functions[0].source)
        self.assertNotIn("%08X" % emit_c._TEMPLATE_PC, text)
        self.assertIn("    qr2 = ldv;\n    ldl = 0;\n    /* %08X: lw v0,-12(sp) */\n    ea = qr29 + 0xFFFFFFF4u;"
                      % (pc2 + 8), text)
        self.assertIn("        QV_SIDE_EXIT(0x%08Xu);" % (pc2 + 16), text)  # the misaligned exit of lw a0
        self.assertIn("QV_LAST_STORE(0x%08Xu)" % (pc2 + 12), text)

    def test_a_scoreboard_clear_is_written_only_where_the_slot_may_be_non_zero(self):
        # (program, the clears of slot 3 on the plain path): only a retire, a
        # load or a call-out can make a slot non-zero again, and a label can
        # be reached from anywhere. The nops keep planned runs away (a large
        # function) and leave the run settled; the run's charged-at-once
        # branch and its first addu each clear slot 3 once.
        addu_v1, sb_v1, lw_a2, rtps = 0x00851821, 0xA0A30000, 0x8FA60000, 0x4A180001  # addu v1,a0,a1; sb v1,0(a1)
        run = [NOP] * 100 + [addu_v1] * 3
        cases = [
            ("straight line", run + [addu_v1], 2),
            # the same store word twice: its text kept once with the slots known zero, once without
            ("store after the run, twice", run + [sb_v1, sb_v1], 3),
            ("load between", run + [lw_a2, NOP, addu_v1], 3),
            ("call-out between", run + [rtps, addu_v1], 3),
            ("label between", run + [0x10000002, NOP, NOP, addu_v1], 3),  # b over a nop
        ]
        for name, words, kept in cases:
            with self.subTest(name):
                src = emit_c.translate(image(*words + [JR_RA, NOP]), BASE, [BASE]).functions[0].source
                self.assertEqual(plain_path(src).count("cpu->read_absorb[3] = 0;"), kept)

    def test_a_run_takes_the_fills_of_its_own_fetch_points_at_its_head(self):
        # (program, the pc of a word that ends the run or None): the straight words' run (the nops
        # keep planned runs away, and are ALU words of the run too) fills every line it enters past
        # its first word, in order, up to the line of the return after it (whose point comes before
        # its step), its bound the run's cycles and the largest fill of each point; a load ends the
        # run, so no run's fills reach both sides of it.
        addu_v1, lw_a2 = 0x00851821, 0x8FA60000
        cases = [
            ("one run", [NOP] * 99 + [addu_v1] * 9, None),
            ("a load between", [NOP] * 99 + [addu_v1] * 3 + [lw_a2] + [addu_v1] * 5, BASE + 4 * 102),
        ]
        for name, words, load in cases:
            with self.subTest(name):
                src = plain_path(emit_c.translate(image(*words + [JR_RA, NOP]), BASE, [BASE]).functions[0].source)
                runs = [(int(need), [int(p, 16) for p in re.findall(r"QV_RUN_FILL\(0x([0-9A-F]+)u", fills)])
                        for need, fills in re.findall(r"QV_OR_RUN_FILLS\(.*?, (\d+)u, \(([^;]*?)\)\)\)", src)]
                self.assertTrue(runs)
                if load is None:
                    self.assertEqual(runs, [(len(words) + 7 * 27, list(range(BASE + 16, BASE + 4 * len(words) + 4, 16)))])
                else:
                    for _, points in runs:
                        self.assertTrue(all(p < load for p in points) or all(p > load for p in points), points)

    def test_a_planned_entry_takes_its_fills_only_where_every_point_comes_before_its_first_other_word(self):
        # (words of the planned run by class and mnemonic, its points' pcs, ROM code, the words before
        # the last point or None): a point past a load, a store or a word that may trap leaves the
        # fills to the step-by-step code.
        class Insn:
            def __init__(self, cls, mnemonic):
                self.cls, self.mnemonic = cls, mnemonic

        class Op:
            def __init__(self, pc, cls, mnemonic="addu"):
                self.pc, self.insn = pc, Insn(cls, mnemonic)

        def ops(*kinds):
            return [Op(BASE + 4 * n, *k) for n, k in enumerate(kinds)]

        alu, shift, load, store, add = ("alu",), ("shift", "sll"), ("load", "lw"), ("store", "sw"), ("alu", "add")
        cases = [
            ("the first word alone", ops(load, alu), [BASE], False, 0),
            ("ALU words before the last point", ops(alu, shift, alu, alu, load), [BASE, BASE + 12], False, 3),
            ("a load before a point", ops(alu, load, alu, alu), [BASE, BASE + 12], False, None),
            ("a store before a point", ops(store, alu), [BASE, BASE + 4], False, None),
            ("an overflow add in game code", ops(add, alu), [BASE, BASE + 4], False, 1),
            ("an overflow add in ROM code", ops(add, alu), [BASE, BASE + 4], True, None),
        ]
        for name, run, pcs, rom, ahead in cases:
            with self.subTest(name):
                points = [(pc, (pc >> 2) & 0x3FF) for pc in pcs]
                self.assertEqual(emit_c._words_before_points(run, points, rom), ahead)

    def test_a_byte_load_sets_the_fresh_bits_only_where_its_first_retire_reads_them(self):
        # (words, fresh marks, QV_STEP_FRESH): the mark where the word after
        # the load retires it in the same run, the fresh step where the second
        # retire follows the step after the first; one after the other, so a
        # kept text of the load cannot carry its mark into another state.
        lb, addiu_v1, addiu_a1, lw_v1 = 0x80820000, 0x24630001, 0x24A50001, 0x8C830000  # lb v0,0(a0) ...
        b_ahead = 0x10000003  # b past the image
        mult, mflo = 0x00A60018, 0x00003812  # mult a1,a2; mflo a3
        cases = [
            ("alu words after it", [addiu_a1, lb, addiu_v1, addiu_a1, JR_RA, NOP], 1, 1),
            ("a branch after it", [addiu_a1, lb, b_ahead, NOP], 1, 1),
            # (the load is a planned run of its own with the return, which may go on step by step
            # at the return: its target's test)
            ("a return after it", [addiu_a1, lb, JR_RA, NOP], 0, 1),
            ("a load after it", [addiu_a1, lb, lw_v1, addiu_a1, JR_RA, NOP], 0, 0),
            ("in a delay slot", [addiu_v1, JR_RA, lb], 0, 0),
            ("a planned run goes on after it", [mult, lb, mflo, addiu_a1, JR_RA, NOP], 0, 0),
            ("the entry, where a load may be in flight", [lb, addiu_v1, addiu_a1, JR_RA, NOP], 0, 1),
        ]
        for name, words, marks, steps in cases:
            with self.subTest(name):
                (fn,) = emit_c.translate(image(*words), BASE, [BASE]).functions
                text = plain_path(fn.source)
                self.assertEqual(fn.source.count(emit_c._FRESH_SET_LINE), marks)
                self.assertEqual(text.count("QV_STEP_FRESH("), steps)


class RegisterBudgetTest(unittest.TestCase):
    def test_registers_past_the_budget_are_named_through_the_record_and_the_unit_compiles(self):
        # r1-r12 named three times, r13 and r14 once, ra by the return. Preprocessed as each kind of
        # unit, a register in the record is never named qrN, and one in a local is read into it.
        def addiu(r, imm):
            return 0x24000000 | r << 21 | r << 16 | imm
        data = image(*[addiu(r, 1) for r in range(1, 15)] + [addiu(r, n) for n in (2, 3) for r in range(1, 13)] +
                     [JR_RA, NOP])
        if shutil.which("gcc") is None:
            self.skipTest("no gcc")
        large, warm = emit_c.LOCAL_LARGE_BYTES, emit_c.LOCAL_WARM_BYTES
        everything = tuple(range(1, 15)) + (31,)
        # (name, function over the large size, over the warm one, defines, registers in the record)
        cases = [
            ("small function", False, False, ["-DQV_UNIT_WARM"], (13, 14, 31)),
            # (a large function keeps none: its locals would only sit in stack slots, written back
            # and re-read around every call-out)
            ("large function, warm unit", True, False, ["-DQV_UNIT_WARM"], everything),
            ("largest function", True, True, [], everything),
            ("largest function, warm unit", True, True, ["-DQV_UNIT_WARM"], tuple(range(9, 15)) + (31,)),
            ("largest function, warm unit of the record form", True, True, ["-DQV_UNIT_WARM", "-DQV_UNIT_IN_RECORD"],
             everything),
        ]
        try:
            for name, over_large, over_warm, defines, in_record in cases:
                with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                    emit_c.LOCAL_LARGE_BYTES = 0 if over_large else large
                    emit_c.LOCAL_WARM_BYTES = 0 if over_warm else warm
                    path = os.path.join(tmp, "unit.c")
                    with open(path, "w") as f:
                        f.write(emit_c.render_unit(emit_c.translate(data, BASE, [BASE]), exported=True))
                    flags = ["-std=gnu99", "-I", INCLUDE] + defines
                    text = subprocess.run(["gcc", "-E", "-P"] + flags + [path], check=True, capture_output=True,
                                          text=True).stdout
                    for r in range(1, 15):
                        kept = r not in in_record
                        self.assertEqual(re.search(r"\bqr%d\b" % r, text) is not None, kept, r)
                        self.assertEqual(("qr%d = cpu->gpr[%d];" % (r, r)) in text, kept, r)
                    subprocess.run(["gcc", "-Wall", "-Werror", "-O1"] + flags + ["-c", path, "-o", path + ".o"],
                                   check=True, capture_output=True)
                    if not defines and shutil.which("tcc") is not None:
                        subprocess.run(["tcc", "-I", INCLUDE, "-c", path, "-o", path + ".o"], check=True,
                                       capture_output=True)
        finally:
            emit_c.LOCAL_LARGE_BYTES, emit_c.LOCAL_WARM_BYTES = large, warm

    def test_the_registers_counted_are_those_the_text_names(self):
        # Which registers get the locals and which are written back comes from the emitter's count
        # of the registers it names where it prints them, a kept text (a word's template, an ALU
        # word's line, a tight loop's or a settled copy's) bringing its own: it must be the text's,
        # each naming of qrN counted, each "qrN = " a write. Random programs (loads, stores,
        # multiply/divide, loops, planned runs, coprocessor moves, calls) with exact cycles and
        # without, and game hooks and ROM code.
        from codegen import random_programs
        counted = {}
        wrap = emit_c._FunctionEmitter.wrap

        def counting(emitter):
            counted[emitter.fn.entry] = ({r: n for r, n in enumerate(emitter.refs) if n}, emitter.wrote)
            return wrap(emitter)

        _, code, rows, _ = random_programs.build(1, 40, 0x801F0000)
        programs = (bytes(code), random_programs.BASE, [at for _, at, _ in rows])
        hooked = image(LW_V0, NOP, BNE_BACK, ADDU_V1_V0, 0x0C040008, NOP, SYSCALL, ADDU_V1_A0, JR_RA, 0x8C830004,
                       JR_RA, NOP, MFC2_V0_MAC0, NOP, JR_RA, NOP, 0x00A62020, 0x20A5FFFF, JR_RA, NOP)
        hooks = emit_c.SiteHooks(clamps=((BASE + 28, ADDU_V1_A0, 4),), bg2d=((BASE + 28, 5), (BASE + 12, 0)),
                                 sprite_tags=(BASE + 32,), nclip_exact=(BASE + 48,))
        seeds = [BASE, BASE + 48, BASE + 64]
        cases = [("random programs", programs, {}), ("random programs, cycles not exact", programs,
                                                     {"exact_cycles": False}),
                 ("game hooks", (hooked, BASE, seeds), {"hooks": hooks}), ("ROM", (hooked, BASE, seeds), {"rom": True})]
        emit_c._FunctionEmitter.wrap = counting
        try:
            for name, args, kw in cases:
                with self.subTest(name):
                    counted.clear()
                    unit = emit_c.translate(*args, **kw)
                    self.assertTrue(unit.functions)
                    for fn in unit.functions:
                        body = fn.source.split("QV_FUNC_DECL void QV_BODY(")[1].split("\n}\nQV_FUNC_DECL void ")[0]
                        body = "\n".join(l for l in body.split("\n") if not l.startswith("    uint32_t qr"))
                        refs = {}
                        for r in re.findall(r"qr(\d+)", body):
                            refs[int(r)] = refs.get(int(r), 0) + 1
                        wrote = sum({1 << int(r) for r in re.findall(r"qr(\d+) = ", body)})
                        self.assertEqual(counted[fn.entry], (refs, wrote), fn.name)
        finally:
            emit_c._FunctionEmitter.wrap = wrap


class CompileTest(unittest.TestCase):


    def compile_with(self, compiler, args):
        if shutil.which(compiler) is None:
            self.skipTest("%s not installed" % compiler)
        data = image(LW_V0, NOP, BNE_BACK, ADDU_V1_V0, 0x0C040008, NOP, SYSCALL, ADDU_V1_A0, JR_RA, 0x8C830004,
                     JR_RA, NOP, MFC2_V0_MAC0, NOP, JR_RA, NOP)
        hooks = emit_c.SiteHooks(clamps=((BASE + 28, ADDU_V1_A0, 4),), bg2d=((BASE + 28, 5), (BASE + 12, 0)),
                                 sprite_tags=(BASE + 32,), nclip_exact=(BASE + 48,))
        for rom, memoised in ((False, ()), (True, ()), (False, (BASE,))):
            unit = emit_c.translate(data, BASE, [BASE, BASE + 48], rom=rom, datashard_funcs=memoised, hooks=hooks)
            self.assertEqual(unit.refusals, ())
            with tempfile.TemporaryDirectory() as tmp:
                src = os.path.join(tmp, "unit.c")
                with open(src, "w") as f:
                    f.write(emit_c.render_unit(unit, exported=True))
                subprocess.run([compiler] + args + ["-I", INCLUDE, "-c", src, "-o", os.path.join(tmp, "u.o")],
                               check=True, capture_output=True)

    def test_a_direct_store_into_the_text_image_notes_what_it_changes(self):
        # The prelude's direct store, compiled and asked against a store map of its own: a store whose
        # bytes all lie inside the text image goes in and marks the image's page modified only where its
        # bytes differ from the image's (as the runtime's store path does); one that straddles the
        # image's end, a span tested at once and a store to a watched page go to cpu->write_*.
        if shutil.which("gcc") is None:
            self.skipTest("no gcc")
        cases = [
            # (what, call, page watched, stored at (None: sent to cpu->write_*), page marked modified)
            ("a word equal to the image's", "qv_store_ram(&k, 0x80010800u, image_word(0x10800u), 4u)", 0,
             0x10800, 0),
            ("a word that differs", "qv_store_ram(&k, 0x80010800u, image_word(0x10800u) ^ 0x100u, 4u)", 0,
             0x10800, 1),
            ("a half equal to the image's, the rest of the word not", "qv_store_ram(&k, 0xA0010802u, "
             "(image_word(0x10800u) >> 16) | 0xFFFF0000u, 2u)", 0, 0x10802, 0),
            ("the image's last byte, changed", "qv_store_ram(&k, 0x80010C0Du, image_word(0x10C0Cu) >> 8 ^ 1u, 1u)",
             0, 0x10C0D, 1),
            ("a word past the image in the same piece", "qv_store_ram(&k, 0x80010C10u, 5u, 4u)", 0, 0x10C10, 0),
            ("a word that straddles the image's end", "qv_store_ram(&k, 0x80010C0Cu, 5u, 4u)", 0, None, 0),
            ("a span of stores inside the image", "qv_store_page(&k, 0x80010900u, 8u, 1)", 0, None, 0),
            ("a changed word on a watched page", "qv_store_ram(&k, 0x80010800u, 1u, 4u)", 1, None, 0),
        ]
        unit = emit_c.translate(image(0xAC820000, JR_RA, NOP), BASE, [BASE])  # sw v0,0(a0)
        src = [emit_c.render_unit(unit, exported=True), r"""
#include <stdio.h>
static uint8_t ram[0x20000], img[0x410];
static uint32_t mask = 0x1FFFFu, lo = 0x10800u, hi = 0x10C0Eu, zero32, exec_map[64], watch_map[64], slow[256],
    modified[64];
static uint64_t count;
static int zero_i;
static uint8_t zero8;
static uint32_t *no_sr;
static const uint8_t *img_at = img;
static uint32_t image_word(uint32_t o) {
    const uint8_t *p = img + (o - lo);
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
int main(void) {
    static const PsxCgRamStore s = {ram, &mask, &count, &no_sr, &zero32, &zero_i, &zero32, &zero_i, &zero_i,
        &zero_i, &zero8, &lo, &hi, exec_map, watch_map, 0x10000u, 0x1FFF0u, slow, &img_at, modified};
    static void *table[PSX_CALLBACK_SLOT_COUNT];
    uint32_t i, k = 0;
    for (i = 0; i < sizeof img; i++) img[i] = ram[lo + i] = (uint8_t)(i * 7u + 1u);
    memset(slow, 0xFF, sizeof slow);
    table[PSX_SLOT_RAM_STORE] = (void *)&s;
    qv_cb = (void *const *)table;
"""]
        for what, call, watched, _, _ in cases:
            src.append("    { uint8_t *p; memset(modified, 0, sizeof modified); watch_map[0] = %s;\n"
                       "      p = %s;\n"
                       "      printf(\"%%ld %%u\\n\", p ? (long)(p - ram) : -1L, (modified[0] >> 0x10) & 1u); }\n"
                       % ("1u << 0x10" if watched else "0u", call))
        src.append("    return 0;\n}\n")
        with tempfile.TemporaryDirectory() as tmp:
            path, exe = os.path.join(tmp, "store.c"), os.path.join(tmp, "store")
            with open(path, "w") as f:
                f.write("".join(src))
            subprocess.run(["gcc", "-std=gnu99", "-O1", "-I", INCLUDE, path, "-o", exe], check=True,
                           capture_output=True)
            out = subprocess.run([exe], check=True, capture_output=True, text=True).stdout.split("\n")
        for (what, _, _, at, marked), line in zip(cases, out):
            with self.subTest(what):
                self.assertEqual(line, "%d %d" % (-1 if at is None else at, marked))

    def test_gcc(self):
        self.compile_with("gcc", ["-std=gnu99", "-Wall", "-Werror", "-O1"])

    def test_tcc(self):
        self.compile_with("tcc", [])


if __name__ == "__main__":
    unittest.main()
