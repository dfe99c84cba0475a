// The interrupt rules of the CPU: when an IRQ or NMI becomes pending relative to
// the instruction that enables it or during which it arrives.
#include <gtest/gtest.h>

#include <functional>

#include "machine_kit.h"

namespace {

struct irq_case {
    const char *name;
    std::vector<uint8_t> code;
    std::function<void()> setup;  // run after power, before the first step
    int steps;
    int first_pending;            // step after which int_pending is first set; 0: never
    std::function<void()> after;  // extra checks after the steps
};

void irq_line_long_active() {
    cpu.irq_lines = IRQ_MMC3;
    cpu.irq_cycle = 0;
}

// An IRQ line that goes up at `at`, with interrupts enabled.
void irq_from(uint64_t at) {
    cpu.flag_i = 0;
    cpu.irq_lines = IRQ_MMC3;
    cpu.irq_cycle = at;
}

uint8_t pushed_p() { return ram[0x100 + (uint8_t)(cpu.s + 1)]; }

const std::vector<irq_case> &cases() {
    static const std::vector<irq_case> table = {
        {"IrqMaskedNeverPending", {0xEA, 0xEA, 0xEA}, irq_line_long_active, 3, 0, nullptr},
        {"CliActsAfterOneMoreInstruction", {0x58, 0xEA, 0xEA}, irq_line_long_active, 3, 2, nullptr},
        {"SeiStillLetsThePendingIrqIn",
         {0x78, 0xEA},
         [] {
             cpu.flag_i = 0;
             irq_line_long_active();
         },
         1, 1,
         [] {
             cpu_take_interrupt();
             EXPECT_EQ(cpu.pc, kit::IRQ_HANDLER);
             EXPECT_TRUE(pushed_p() & 0x04) << "the pushed status has I set by SEI";
             EXPECT_FALSE(pushed_p() & 0x10) << "an interrupt pushes B clear";
         }},
        {"PlpActsAfterOneMoreInstruction", {0xA9, 0x00, 0x48, 0x28, 0xEA, 0xEA}, irq_line_long_active, 5, 4,
         nullptr},
        {"RtiActsAtOnce",
         {0xA9, 0x80, 0x48, 0xA9, 0x10, 0x48, 0xA9, 0x00, 0x48, 0x40},
         irq_line_long_active, 7, 7,
         [] { EXPECT_EQ(cpu.pc, 0x8010); }},
        {"NmiDuringInstructionTakenAfterIt",
         {0xEA, 0xEA, 0xEA},
         [] {
             cpu.nmi_pending = 1;
             cpu.nmi_cycle = cpu.cycles;  // arrives in the first cycle of the NOP
         },
         1, 1,
         [] {
             uint64_t irqs = sys.irqs_taken;
             cpu_take_interrupt();
             EXPECT_EQ(cpu.pc, kit::NMI_HANDLER);
             EXPECT_EQ(cpu.nmi_pending, 0);
             EXPECT_EQ(sys.irqs_taken, irqs) << "NMI entries are not counted as IRQs";
         }},
        {"NmiInLastCycleWaitsOneInstruction",
         {0xEA, 0xEA, 0xEA},
         [] {
             cpu.nmi_pending = 1;
             cpu.nmi_cycle = cpu.cycles + 1;  // the NOP ends at cycles + 2
         },
         3, 2, nullptr},
        // CLC (2 cycles), then a branch from the cycle count c0 + 2: an
        // interrupt arriving at c0 + 3, in the branch's second cycle. A taken
        // branch that stays in its page polls before its last cycle, so one
        // more instruction runs first (5-branch_delays_irq); a branch not
        // taken or crossing a page polls as every instruction does.
        {"TakenBranchInPageDelaysIrq",
         {0x18, 0x90, 0x00, 0xEA, 0xEA},  // CLC  BCC +0  NOP
         [] { irq_from(cpu.cycles + 3); }, 3, 3, nullptr},
        {"TakenBranchInPageDelaysNmi",
         {0x18, 0x90, 0x00, 0xEA, 0xEA},
         [] {
             cpu.nmi_pending = 1;
             cpu.nmi_cycle = cpu.cycles + 3;
         },
         3, 3, nullptr},
        {"BranchNotTakenDoesNotDelay",
         {0x18, 0xB0, 0x00, 0xEA, 0xEA},  // CLC  BCS +0
         [] { irq_from(cpu.cycles + 2); }, 2, 2, nullptr},
        {"BranchCrossingPageDoesNotDelay",
         {0x18, 0x90, 0xF0},  // CLC  BCC to $7FF3
         [] { irq_from(cpu.cycles + 3); }, 2, 2, nullptr},
        // STA $4014 polls before the DMA's cycles: an IRQ during the DMA is
        // taken after the next instruction (4-irq_and_dma).
        {"IrqDuringOamDmaWaitsForTheNextInstruction",
         {0xA9, 0x02, 0x8D, 0x14, 0x40, 0xEA},  // LDA #$02  STA $4014  NOP
         [] { irq_from(cpu.cycles + 2 + 10); }, 3, 3, nullptr},
        {"IrqBeforeTheDmaWritesLastCycleTakenAfterIt",
         {0xA9, 0x02, 0x8D, 0x14, 0x40, 0xEA},
         [] { irq_from(cpu.cycles + 2 + 2); }, 3, 2, nullptr},
        // An NMI that arrives by the fourth cycle of BRK or of an IRQ entry
        // takes it over (2-nmi_and_brk, 3-nmi_and_irq); one that arrives
        // later waits for the handler's first instruction.
        {"BrkWithNmiByItsFourthCycleTakesNmiVector",
         {0x00, 0xEA},
         [] {
             cpu.nmi_pending = 1;
             cpu.nmi_cycle = cpu.cycles + 3;
         },
         1, 0,
         [] {
             EXPECT_EQ(cpu.pc, kit::NMI_HANDLER);
             EXPECT_EQ(cpu.nmi_pending, 0);
             EXPECT_TRUE(pushed_p() & 0x10) << "BRK pushes B set";
             EXPECT_EQ(cpu.flag_i, 1);
         }},
        {"NmiAfterBrksFourthCycleWaitsForTheHandlersFirstInstruction",
         {0x00, 0xEA},
         [] {
             cpu.nmi_pending = 1;
             cpu.nmi_cycle = cpu.cycles + 4;
         },
         2, 2,
         [] {
             EXPECT_EQ(cpu.pc, 0x8002) << "BRK went to the IRQ handler, whose RTI ran";
             EXPECT_EQ(cpu.nmi_pending, 1);
         }},
        {"NmiByTheFourthCycleOfAnIrqEntryTakesItOver",
         {0xEA, 0xEA},
         [] {
             irq_from(0);
             cpu.nmi_pending = 1;
             cpu.nmi_cycle = cpu.cycles + 2 + 3;  // the entry starts after the NOP
         },
         1, 1,
         [] {
             uint64_t irqs = sys.irqs_taken;
             cpu_take_interrupt();
             EXPECT_EQ(cpu.pc, kit::NMI_HANDLER);
             EXPECT_EQ(cpu.nmi_pending, 0);
             EXPECT_EQ(sys.irqs_taken, irqs);
             EXPECT_FALSE(pushed_p() & 0x10) << "pushed as an interrupt, B clear";
         }},
        {"NmiAfterTheFourthCycleOfAnIrqEntryLeavesIt",
         {0xEA, 0xEA},
         [] {
             irq_from(0);
             cpu.nmi_pending = 1;
             cpu.nmi_cycle = cpu.cycles + 2 + 4;
         },
         1, 1,
         [] {
             cpu_take_interrupt();
             EXPECT_EQ(cpu.pc, kit::IRQ_HANDLER);
             EXPECT_EQ(cpu.nmi_pending, 1);
         }},
    };
    return table;
}

class InterruptRules : public ::testing::TestWithParam<size_t> {};

TEST_P(InterruptRules, PendingAfterTheRightInstruction) {
    const irq_case &c = cases()[GetParam()];
    kit::load_program(c.code);
    c.setup();
    int first = 0;
    for (int i = 1; i <= c.steps; i++) {
        cpu_step();
        if (cpu.int_pending && !first) first = i;
    }
    EXPECT_EQ(first, c.first_pending);
    if (c.after) c.after();
}

INSTANTIATE_TEST_SUITE_P(Table, InterruptRules, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) { return cases()[info.param].name; });

}  // namespace
