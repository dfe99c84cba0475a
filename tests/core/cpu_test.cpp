// Interpreter edge cases: dummy reads, cycle counts, page wraps, jams, stack tags.
#include <gtest/gtest.h>

#include <functional>

#include "core/mapper.h"
#include "core/ppu.h"
#include "machine_kit.h"

namespace {

struct cpu_case {
    const char *name;
    std::vector<uint8_t> code;  // at $8000
    std::function<void()> setup;
    int steps;
    uint64_t cycles;            // cycles the steps take
    std::function<void()> check;
};

const std::vector<cpu_case> &cases() {
    static const std::vector<cpu_case> table = {
        {"IndexedReadCrossingIntoIoDummyReadsStatus",
         {0xBD, 0xFA, 0x3F},  // LDA $3FFA,X
         [] {
             cpu.x = 8;
             ppu.status = 0x80;
             cpu.open_bus = 0x5C;
         },
         1, 5,
         [] {
             EXPECT_EQ(ppu.status & 0x80, 0) << "the dummy read of $3F02 cleared VBlank";
             EXPECT_EQ(cpu.a, 0x5C) << "$4002 reads open bus";
         }},
        {"IndexedReadCrossingInPrgCostsACycleOnly",
         {0xB9, 0xF0, 0x80},  // LDA $80F0,Y
         [] { cpu.y = 0x20; }, 1, 5, [] { EXPECT_EQ(cpu.a, 0xEA); }},
        {"IndexedStoreAlwaysDummyReads",
         {0xA9, 0x20, 0x8D, 0x06, 0x20, 0xA9, 0x00, 0x8D, 0x06, 0x20,  // $2006 = $2000
          0xA9, 0x77, 0x9D, 0x00, 0x20},                               // LDA #$77  STA $2000,X
         [] { cpu.x = 7; }, 6, 2 + 4 + 2 + 4 + 2 + 5,
         [] {
             EXPECT_EQ(ppu.v, 0x2002) << "the dummy read of $2007 advanced v before the write";
             EXPECT_EQ(ppu.vram[ppu.nt_map[0] + 1], 0x77);
         }},
        {"ReadModifyWriteAtIoWritesTwice",
         {0xA9, 0x21, 0x8D, 0x03, 0x20,  // LDA #$21  STA $2003: the latch holds $21
          0xEE, 0x06, 0x20},             // INC $2006: writes $21, then $22
         nullptr, 3, 2 + 4 + 6, [] { EXPECT_EQ(ppu.v, 0x2122); }},
        {"JmpIndirectWrapsInsidePage",
         {0x6C, 0xFF, 0x02},
         [] {
             ram[0x2FF] = 0x34;
             ram[0x200] = 0x12;
             ram[0x300] = 0x56;
         },
         1, 5, [] { EXPECT_EQ(cpu.pc, 0x1234); }},
        {"BranchNotTaken", {0xD0, 0x02}, [] { cpu.flag_z = 1; }, 1, 2, [] { EXPECT_EQ(cpu.pc, 0x8002); }},
        {"AdcIgnoresDecimalFlag",
         {0xF8, 0x18, 0xA9, 0x19, 0x69, 0x28},  // SED CLC LDA #$19 ADC #$28
         nullptr, 4, 8,
         [] {
             EXPECT_EQ(cpu.a, 0x41);
             EXPECT_EQ(cpu.flag_c, 0);
             EXPECT_EQ(cpu.flag_d, 1);
         }},
        {"JamStopsOnItselfTwoCyclesPerStep",
         {0xEA, 0x02},
         nullptr, 4, 2 + 2 + 2 + 2,
         [] {
             EXPECT_EQ(cpu.jammed, 1);
             EXPECT_EQ(cpu.pc, 0x8001);
         }},
        {"UnstableStoreCrossingReplacesHighByte",
         {0x9E, 0xF0, 0x06},  // SHX $06F0,Y
         [] {
             cpu.x = 0x03;
             cpu.y = 0x20;
             ram[0x310] = 0xAA;
             ram[0x710 & 0x7FF] = 0xAA;
         },
         1, 5,
         [] {
             EXPECT_EQ(ram[0x310], 0x03) << "X & ($06 + 1), at $0310";
             EXPECT_EQ(ram[0x710], 0xAA);
         }},
        {"LaxAndSax",
         {0xA7, 0x40, 0x87, 0x41},  // LAX $40  SAX $41
         [] { ram[0x40] = 0x8F; }, 2, 6,
         [] {
             EXPECT_EQ(cpu.x, 0x8F);
             EXPECT_EQ(ram[0x41], 0x8F);
             EXPECT_EQ(cpu.flag_n, 1);
         }},
        {"DcpComparesDecremented",
         {0xA9, 0x41, 0xC7, 0x40},  // LDA #$41  DCP $40
         [] { ram[0x40] = 0x42; }, 2, 7,
         [] {
             EXPECT_EQ(ram[0x40], 0x41);
             EXPECT_EQ(cpu.flag_z, 1);
             EXPECT_EQ(cpu.flag_c, 1);
         }},
    };
    return table;
}

// SHA, SHX, SHY and TAS read the address before its carry is fixed, as every
// indexed store does: with base $3FFA and index 8 that is $3F02, a mirror of
// the status register, whose read clears VBlank. The value (here 0, as bit 6
// of the stored register is clear) then goes to $0002.
TEST(CpuUnstableStores, ReadTheUnfixedAddressFirst) {
    struct row {
        const char *name;
        std::vector<uint8_t> code;
    } rows[] = {
        {"SHY abs,X", {0x9C, 0xFA, 0x3F}},
        {"SHX abs,Y", {0x9E, 0xFA, 0x3F}},
        {"TAS abs,Y", {0x9B, 0xFA, 0x3F}},
        {"SHA abs,Y", {0x9F, 0xFA, 0x3F}},
        {"SHA (zp),Y", {0x93, 0x40}},
    };
    for (const row &r : rows) {
        kit::load_program(r.code);
        ram[0x40] = 0xFA;
        ram[0x41] = 0x3F;
        cpu.a = 0x80;
        cpu.x = 0x08;
        cpu.y = 0x08;
        if (r.code[0] == 0x9C) cpu.y = 0x00;  // SHY stores Y, indexed by X
        if (r.code[0] == 0x9E) cpu.x = 0x00;  // SHX stores X, indexed by Y
        ppu.status = 0x80;
        ram[0x02] = 0xAA;
        const uint64_t start = cpu.cycles;
        cpu_step();
        EXPECT_EQ(ppu.status & 0x80, 0) << r.name;
        EXPECT_EQ(ram[0x02], 0x00) << r.name;
        EXPECT_EQ(cpu.cycles - start, r.code[0] == 0x93 ? 6u : 5u) << r.name;
    }
}

class CpuEdge : public ::testing::TestWithParam<size_t> {};

TEST_P(CpuEdge, EffectsAndCycles) {
    const cpu_case &c = cases()[GetParam()];
    kit::load_program(c.code);
    if (c.setup) c.setup();
    uint64_t start = cpu.cycles;
    for (int i = 0; i < c.steps; i++) cpu_step();
    EXPECT_EQ(cpu.cycles - start, c.cycles);
    c.check();
}

INSTANTIATE_TEST_SUITE_P(Table, CpuEdge, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) { return cases()[info.param].name; });

// A branch at $80FC: taken across the page (target $8100) 4 cycles, taken within
// the page of the next instruction (target $80FC) 3, not taken 2.
TEST(CpuBranch, PageCrossingCosts) {
    std::vector<uint8_t> code(0x100, 0xEA);
    code[0] = 0x4C, code[1] = 0xFC, code[2] = 0x80;  // JMP $80FC
    struct { uint8_t op, offset; uint64_t cycles; uint16_t pc; } rows[] = {
        {0xD0, 0x02, 4, 0x8100},  // BNE +2, taken
        {0xD0, 0xFE, 3, 0x80FC},  // BNE -2, taken
        {0xF0, 0x02, 2, 0x80FE},  // BEQ, not taken
    };
    for (auto &r : rows) {
        code[0xFC] = r.op;
        code[0xFD] = r.offset;
        kit::load_program(code);
        cpu_step();
        cpu.flag_z = 0;
        uint64_t start = cpu.cycles;
        cpu_step();
        EXPECT_EQ(cpu.cycles - start, r.cycles) << (int)r.offset;
        EXPECT_EQ(cpu.pc, r.pc);
    }
}

// Which stack bytes are return addresses, of which kind, in which bank.
TEST(CpuStackTags, ReturnAddressesAreTagged) {
    std::vector<uint8_t> code(0x400, 0xEA);
    const uint8_t main_code[] = {0x48, 0x20, 0x00, 0x81};  // PHA  JSR $8100
    std::copy(std::begin(main_code), std::end(main_code), code.begin());
    code[0x100] = 0x00;  // BRK at $8100
    kit::load_program(code);
    memset(stk_bank, 0x77, sizeof stk_bank);
    uint8_t s = cpu.s;

    cpu_step();  // PHA
    EXPECT_EQ(stk_kind[s], STK_DATA);
    EXPECT_EQ(stk_bank[s], 0x77) << "data pushes leave the bank tag alone";
    cpu_step();  // JSR: return address $8003 in 8 KB bank 0
    EXPECT_EQ(stk_kind[(uint8_t)(s - 1)], STK_DATA);
    EXPECT_EQ(stk_kind[(uint8_t)(s - 2)], STK_JSR);
    EXPECT_EQ(stk_bank[(uint8_t)(s - 2)], mapper.prg_bank[0] & 0xFF);
    EXPECT_EQ(sys.flow_event, FLOW_JSR);
    cpu_step();  // BRK
    EXPECT_EQ(stk_kind[(uint8_t)(s - 4)], STK_BRK);
    EXPECT_EQ(stk_kind[(uint8_t)(s - 5)], STK_DATA);
    EXPECT_EQ(cpu.pc, kit::IRQ_HANDLER);

    // An interrupt taken while running from RAM: kind INT, bank 255.
    cpu.pc = 0x0300;
    ram[0x300] = 0xEA;
    cpu.int_pending = 1;
    cpu.irq_lines = IRQ_MMC3;
    uint8_t s2 = cpu.s;
    cpu_take_interrupt();
    EXPECT_EQ(stk_kind[(uint8_t)(s2 - 1)], STK_INT);
    EXPECT_EQ(stk_bank[(uint8_t)(s2 - 1)], 255);
}

TEST(CpuStackTags, ReturnsAreCountedByKind) {
    kit::load_program({0x60, 0x60});  // RTS RTS
    uint64_t before[5];
    memcpy(before, sys.rts_by_kind, sizeof before);
    stk_kind[(uint8_t)(cpu.s + 1)] = STK_UNKNOWN;
    stk_kind[(uint8_t)(cpu.s + 3)] = STK_JSR;
    ram[0x100 + (uint8_t)(cpu.s + 1)] = 0x00;  // return to $8001
    ram[0x100 + (uint8_t)(cpu.s + 2)] = 0x80;
    cpu_step();
    EXPECT_EQ(cpu.pc, 0x8001);
    EXPECT_EQ(sys.flow_event, FLOW_RTS);
    EXPECT_EQ(sys.rts_by_kind[4], before[4] + 1) << "unknown kinds count in entry 4";
    cpu_step();
    EXPECT_EQ(sys.rts_by_kind[STK_JSR], before[STK_JSR] + 1);
}

}  // namespace
