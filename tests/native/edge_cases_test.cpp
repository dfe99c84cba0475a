// Native-code edge cases, each a small translated program (edge_cases.s): the
// routine is entered once through the dispatcher, checked for where and why it
// returned, and the whole machine compared with the interpreter running the
// same number of instructions from the same start.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "native_kit.h"
#include "recomp/recomp.h"

namespace {

struct edge_case {
    const char *name;
    uint16_t entry;
    std::function<void()> setup;
    int instructions;  // instructions the routine runs before returning; -1: any
    int pc;            // pc afterwards; -1: any
    int cycles;        // cycles taken; -1: any
    std::function<void()> check;
};

// An NMI latched at `delay` cycles into the run stops the routine after the
// instruction during which it became recognisable.
void nmi_at(uint64_t delay) {
    cpu.nmi_pending = 1;
    cpu.nmi_cycle = cpu.cycles + delay;
}

const std::vector<edge_case> &cases() {
    static const std::vector<edge_case> table = {
        {"EnteredMidRoutine", 0x8012, [] { nmi_at(0); }, 1, 0x8013, 2,
         [] { EXPECT_EQ(cpu.int_pending, 1); }},
        {"NmiDuringThirdInstruction", 0x8010, [] { nmi_at(4); }, 3, 0x8013, 6,
         [] { EXPECT_EQ(cpu.int_pending, 1); }},
        {"FrameEndsMidRoutine", 0x8010,
         [] {
             nes_run_frame();
             ppu.frame_ready = 0;
         },
         -1, -1, -1, [] { EXPECT_EQ(ppu.frame_ready, 1); }},
        {"CliWithIrqLineUp", 0x8030,
         [] {
             cpu.flag_i = 1;
             cpu.irq_lines = IRQ_MMC3;
             cpu.irq_cycle = 0;
         },
         2, 0x8032, 4, [] { EXPECT_EQ(cpu.int_pending, 1) << "pending after the instruction that follows CLI"; }},
        {"BrkWithNmiPending", 0x8040, [] { nmi_at(3); }, 1, 0x8000, 7,
         [] {
             EXPECT_EQ(cpu.nmi_pending, 0);
             EXPECT_EQ(stk_kind[(uint8_t)(cpu.s + 2)], STK_BRK);
         }},
        {"BrkWithNmiAfterItsFourthCycle", 0x8040, [] { nmi_at(4); }, 1, 0x8000, 7,
         [] {
             EXPECT_EQ(cpu.nmi_pending, 1) << "too late to take the BRK over";
             EXPECT_EQ(cpu.int_pending, 0) << "BRK polls no more after choosing its vector";
         }},
        {"IrqDuringOamDmaTakenAfterTheNextInstruction", 0x80D0,
         [] {
             cpu.flag_i = 0;
             cpu.irq_lines = IRQ_MMC3;
             cpu.irq_cycle = cpu.cycles + 10;  // the STA ends 6 cycles in
         },
         3, 0x80D6, -1, [] { EXPECT_EQ(cpu.int_pending, 1); }},
        {"StoreToBoardLeaves", 0x8050, nullptr, 2, 0x8055, 6, nullptr},
        {"ComputedStoreToBoardLeaves", 0x8060, nullptr, 2, 0x8065, 7, nullptr},
        {"JamStaysOnItself", 0x8070, nullptr, 2, 0x8071, 4,
         [] {
             EXPECT_EQ(cpu.jammed, 1);
             EXPECT_EQ(recomp_run(), 0) << "the dispatcher refuses a jammed CPU";
         }},
        {"IndexedReadDummyReadsStatus", 0x8080,
         [] {
             ppu.status |= 0x80;
             nmi_at(5);
         },
         2, 0x8085, 7, [] { EXPECT_EQ(ppu.status & 0x80, 0); }},
        {"JsrInsideRoutineLeaves", 0x8090, nullptr, 1, 0x8093, 6,
         [] { EXPECT_EQ(sys.flow_event, FLOW_JSR); }},
        {"RtiPullingIClearUnderIrq", 0x80A0,
         [] {
             cpu.flag_i = 1;
             cpu.irq_lines = IRQ_MMC3;
             cpu.irq_cycle = 0;
             ram[0x100 + cpu.s] = 0x80;
             ram[0x100 + (uint8_t)(cpu.s - 1)] = 0x10;
             ram[0x100 + (uint8_t)(cpu.s - 2)] = 0x00;
             cpu.s -= 3;
         },
         1, 0x8010, 6, [] { EXPECT_EQ(cpu.int_pending, 1) << "RTI changes I at once"; }},
        {"UnstableStoreLeaves", 0x80B0, nullptr, 3, 0x80B7, 9, [] { EXPECT_EQ(ram[0x310], 0x03); }},
        {"UnstableStoreDummyReadsStatus", 0x80C0, [] { ppu.status |= 0x80; }, 3, 0x80C7, 9,
         [] {
             EXPECT_EQ(ppu.status & 0x80, 0) << "the read of $3F02 before the store cleared VBlank";
             EXPECT_EQ(ram[0x02], 0x00);
         }},
        {"BranchAcrossPageCostsFour", 0x80FC,
         [] {
             cpu.flag_c = 0;
             nmi_at(0);
         },
         1, 0x8100, 4, nullptr},
        {"BranchIntoPageOfNextInstructionCostsThree", 0x81FE,
         [] {
             cpu.flag_c = 0;
             nmi_at(0);
         },
         1, 0x8203, 3, nullptr},
        {"BranchInPageDelaysNmiOfItsLastCycles", 0x81FE,
         [] {
             cpu.flag_c = 0;
             nmi_at(1);  // in the branch's second cycle: taken after the next instruction
         },
         2, 0x8204, 5, [] { EXPECT_EQ(cpu.int_pending, 1); }},
    };
    return table;
}

std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> b(NES_STATE_SIZE + 3);
    nes_state_save(b.data(), NES_STATE_SIZE);
    b[NES_STATE_SIZE] = sys.flow_event;
    b[NES_STATE_SIZE + 1] = (uint8_t)cpu.pc;
    b[NES_STATE_SIZE + 2] = (uint8_t)(cpu.pc >> 8);
    return b;
}

class NativeEdge : public ::testing::TestWithParam<size_t> {};

TEST_P(NativeEdge, ReturnsWhereTheInterpreterWouldBe) {
    const edge_case &c = cases()[GetParam()];
    ASSERT_EQ(nes_load(EDGE_ROM), 0);
    ASSERT_STREQ(cart.sha1_hex, recomp_rom_sha1);
    sys.recomp_enabled = 1;
    if (c.setup) c.setup();
    cpu.pc = c.entry;

    static native_kit::machine_copy start;
    start.take();
    uint64_t instr = sys.instructions, cycles = cpu.cycles;
    ASSERT_EQ(recomp_run(), 1) << "a native routine covers $" << std::hex << c.entry;
    int ran = (int)(sys.instructions - instr);
    if (c.instructions >= 0) {
        EXPECT_EQ(ran, c.instructions);
    }
    if (c.pc >= 0) {
        EXPECT_EQ(cpu.pc, c.pc);
    }
    if (c.cycles >= 0) {
        EXPECT_EQ(cpu.cycles - cycles, (uint64_t)c.cycles);
    }
    if (c.check) c.check();
    std::vector<uint8_t> native = snapshot();

    start.put();
    for (int i = 0; i < ran; i++) cpu_step();
    EXPECT_EQ(native, snapshot()) << "the interpreter ends elsewhere after " << ran << " instructions";
}

INSTANTIATE_TEST_SUITE_P(Table, NativeEdge, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) { return cases()[info.param].name; });

}  // namespace

namespace {

// A changed code byte: the native routine would run the old instruction, so
// switching it off must hand that code to the interpreter, which reads the new
// byte. The data byte beside it switches nothing off.
TEST(NativeSwitchOff, ChangedCodeRunsInterpreted) {
    ASSERT_EQ(nes_load(EDGE_ROM), 0);
    sys.recomp_enabled = 1;
    const uint32_t operand = 0x8015 - 0x8000;  // LDA #$01 at $8014
    ASSERT_EQ(cart.prg[operand], 0x01);
    cart.prg[operand] = 0x77;

    auto run_straight = [] {
        cpu.pc = 0x8010;
        nmi_at(0);  // a recognised NMI makes routines return after each instruction
        while (cpu.pc != 0x8016) nes_step_run();
        return cpu.a;
    };
    EXPECT_EQ(run_straight(), 0x01) << "without the switch-off the native routine runs stale code";

    std::vector<uint8_t> map(cart.prg_size, 0);
    map[operand] = 1;
    EXPECT_EQ(recomp_patch(map.data(), (uint32_t)map.size()), 1);
    EXPECT_EQ(recomp_patch(map.data(), (uint32_t)map.size()), 1) << "the flags describe the map, not a history";
    uint64_t declined = sys.recomp_entries;
    EXPECT_EQ(run_straight(), 0x77);
    EXPECT_EQ(sys.recomp_entries, declined) << "the switched-off routine never ran natively";

    std::vector<uint8_t> data_only(cart.prg_size, 0);
    data_only[0x7000] = 1;  // filler bytes no routine covers
    EXPECT_EQ(recomp_patch(data_only.data(), (uint32_t)data_only.size()), 0);
    EXPECT_EQ(recomp_patch(nullptr, 0), 0);
    cart.prg[operand] = 0x01;
}

}  // namespace

namespace {

// Native code runs only while the half that holds PC maps one whole, aligned
// 16 KB bank: its first window an even bank n and its second window n + 1.
TEST(NativeDispatch, RunsOnlyWhenTheHalfHoldsOneWholeBank) {
    struct row {
        uint16_t first, second;
        int runs;
    } rows[] = {
        {0, 1, 1},  // bank 0 as compiled
        {0, 3, 0},  // second window from another bank
        {0, 0, 0},  // the same 8 KB twice
        {2, 1, 0},  // the pair the other way round
        {1, 2, 0},  // an odd first bank
    };
    for (const row &r : rows) {
        ASSERT_EQ(nes_load(EDGE_ROM), 0);
        sys.recomp_enabled = 1;
        mapper.prg_bank[0] = r.first;
        mapper.prg_bank[1] = r.second;
        cpu.pc = 0x8010;
        nmi_at(0);  // a routine that runs returns after one instruction
        EXPECT_EQ(recomp_run(), r.runs) << "windows " << r.first << ", " << r.second;
    }
}

// The changed-byte map must cover a whole bank before it switches anything
// off in it; and a changed byte switches off the routine whose instruction
// starts up to three bytes before it, even one that ends just before it.
TEST(NativeSwitchOff, LookBackOfFourBytesWithinAMapCoveringTheBank) {
    ASSERT_EQ(nes_load(EDGE_ROM), 0);
    std::vector<uint8_t> map(cart.prg_size, 0);
    // JMP at $801B-$801D ends the routine at $8010; $801E is filler no
    // routine covers.
    map[0x801E - 0x8000] = 1;
    EXPECT_EQ(recomp_patch(map.data(), (uint32_t)map.size()), 1) << "the JMP three bytes before";
    map[0x801E - 0x8000] = 0;
    map[0x801F - 0x8000] = 1;
    EXPECT_EQ(recomp_patch(map.data(), (uint32_t)map.size()), 0) << "four bytes before is out of reach";

    map[0x801F - 0x8000] = 0;
    map[0x8014 - 0x8000] = 1;  // LDA #$01, inside bank 0
    EXPECT_EQ(recomp_patch(map.data(), (uint32_t)map.size()), 1);
    EXPECT_EQ(recomp_patch(map.data(), 0x4000 - 1), 0) << "a map one byte short of bank 0 switches nothing off";
    EXPECT_EQ(recomp_patch(nullptr, 0), 0);
}

}  // namespace
