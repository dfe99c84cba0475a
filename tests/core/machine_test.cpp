// The machine: power and reset, the memory map, joypads, open bus, OAM DMA
// timing, the peek reader and the frame loop.
#include <gtest/gtest.h>

#include <cstring>

#include "core/apu.h"
#include "core/cart.h"
#include "core/mem.h"
#include "core/ppu.h"
#include "machine_kit.h"
#include "rom_builder.h"

namespace {

const std::vector<uint8_t> endless = {0x4C, 0x00, 0x80};  // JMP $8000

TEST(Machine, PowerStartsEveryClockTogether) {
    kit::load_program(endless);
    EXPECT_EQ(cpu.cycles, 7u);
    EXPECT_EQ(ppu.dot_clock, 21u);
    EXPECT_EQ(apu.cycles, 7u);
    EXPECT_EQ(cpu.s, 0xFD);
    EXPECT_EQ(cpu.pc, 0x8000);
}

TEST(Machine, ResetKeepsMemoryAndRestartsThePictureClock) {
    kit::load_program(endless);
    for (int i = 0; i < 3; i++) nes_run_frame();
    ram[0x123] = 0x45;
    cart.wram[5] = 0x67;
    cart.chr_ram[9] = 0x89;
    stk_kind[7] = STK_JSR;
    nes_set_pad(0, 0x11);
    nes_set_pad(3, 0x22);  // port 3 is port 1
    cpu.s = 0x01;
    uint64_t frames = sys.frames;

    nes_reset();
    EXPECT_EQ(cpu.s, 0xFE);
    EXPECT_EQ(ppu.dot_clock, cpu.cycles * 3);
    EXPECT_EQ(apu.cycles, cpu.cycles);
    EXPECT_EQ(ppu.frame_count, 0u);
    EXPECT_EQ(ram[0x123], 0x45);
    EXPECT_EQ(cart.wram[5], 0x67);
    EXPECT_EQ(cart.chr_ram[9], 0x89);
    EXPECT_EQ(stk_kind[7], STK_JSR);
    EXPECT_EQ(sys.pad[0], 0x11);
    EXPECT_EQ(sys.pad[1], 0x22);
    EXPECT_EQ(sys.frames, frames);

    nes_power();
    EXPECT_EQ(ram[0x123], 0);
    EXPECT_EQ(cart.chr_ram[9], 0);
    EXPECT_EQ(stk_kind[7], STK_DATA);
    EXPECT_EQ(cart.wram[5], 0x67) << "battery RAM survives power";
    EXPECT_EQ(sys.pad[1], 0x22);
    EXPECT_EQ(cpu.cycles, 7u);
}

// What the console's reset leaves in the sound chip (NESdev wiki, "CPU power
// up state"; blargg's apu_reset tests), for each mode and inhibit bit last
// written to $4017: $4015 reads 0, the frame counter stands where it stands
// at the first instruction after power, the frame interrupt is gone, pulse
// and noise lengths are no longer halted, the triangle starts its sequence
// again, the DMC output keeps bit 0, and the chip takes writes at once.
TEST(Machine, ResetPutsTheSoundChipWhereTheConsoleDoes) {
    kit::load_program(endless);
    const int32_t step_at_power = apu.frame_step;
    EXPECT_EQ(step_at_power, 7);
    // $4017 bit 7 selects the five-step sequence, bit 6 inhibits its interrupt.
    const struct { uint8_t last, five_step, inhibit; } writes[] = {
        {0x00, 0, 0}, {0x40, 0, 1}, {0x80, 1, 0}, {0xC0, 1, 1}};
    for (const auto &wr : writes) {
        const uint8_t last = wr.last;
        kit::load_program(endless);
        for (int i = 0; i < 3; i++) nes_run_frame();
        const struct { uint16_t addr; uint8_t v; } setup[] = {
            {0x4017, last}, {0x4015, 0x0F}, {0x4000, 0x30}, {0x400C, 0x30}, {0x4008, 0x80},
            {0x4003, 0x08}, {0x400B, 0x08}, {0x400F, 0x08}, {0x4011, 0x55},
        };
        for (auto &w : setup) mem_write(w.addr, w.v);
        apu.tri.step = 9;
        apu.frame_irq = 1;
        cpu_raise_irq(IRQ_FRAME, cpu.cycles);

        nes_reset();
        EXPECT_EQ(apu.frame_step, step_at_power) << (int)last;
        EXPECT_EQ(apu.reset_delay, 0) << (int)last;
        EXPECT_EQ(apu.five_step, wr.five_step) << (int)last;
        EXPECT_EQ(apu.irq_inhibit, wr.inhibit) << (int)last;
        EXPECT_EQ(cpu.irq_lines & IRQ_FRAME, 0) << (int)last;
        EXPECT_EQ(mem_read(0x4015), 0) << (int)last;
        EXPECT_EQ(apu.pulse[0].halt | apu.pulse[1].halt | apu.noise.halt, 0) << (int)last;
        EXPECT_EQ(apu.tri.control, 1) << "the triangle keeps its control bit";
        EXPECT_EQ(apu.tri.step, 0);
        EXPECT_EQ(apu.dmc.level, 0x01);
        mem_write(0x4015, 0x01);
        mem_write(0x4003, 0x08);
        EXPECT_EQ(mem_read(0x4015), 0x01) << "a length loads right after reset";
    }
}

TEST(Machine, FrameLoopWithoutNativeModeNeverCountsNativeSteps) {
    kit::load_program(endless);
    sys.recomp_enabled = 0;
    uint64_t declined = sys.steps_no_recomp, entries = sys.recomp_entries, instr = sys.instructions;
    nes_run_frame();
    EXPECT_EQ(sys.steps_no_recomp, declined);
    EXPECT_EQ(sys.recomp_entries, entries);
    EXPECT_GT(sys.instructions, instr + 9000) << "a frame is about 29781 cycles of 3-cycle JMPs";
    EXPECT_EQ(ppu.dot_clock, cpu.cycles * 3) << "between passes the chips stand at the CPU clock";
    EXPECT_EQ(apu.cycles, cpu.cycles);
}

TEST(Machine, JammedCpuStillFinishesFrames) {
    kit::load_program({0x02});
    uint64_t instr = sys.instructions;
    uint64_t frame = ppu.frame_count;
    nes_run_frame();
    nes_run_frame();
    EXPECT_EQ(cpu.jammed, 1);
    EXPECT_GT(sys.instructions, instr + 10000) << "jammed steps are counted";
    EXPECT_GE(ppu.frame_count, frame + 1);
}

TEST(Machine, NothingRunsWithoutACartridgeOrInsideTheSandbox) {
    kit::load_program(endless);
    nes_sandbox_begin();
    uint64_t cycles = cpu.cycles;
    nes_run_frame();
    EXPECT_EQ(cpu.cycles, cycles);
    nes_sandbox_end();
}

TEST(Bus, MemoryMapAndMirrors) {
    kit::load_program(endless);
    ram[0] = 0x5A;
    EXPECT_EQ(mem_read(0x0800), 0x5A);
    mem_write(0x1FFF, 0x6B);
    EXPECT_EQ(ram[0x7FF], 0x6B);
    ppu.status = 0x80;
    mem_read(0x3FFA);  // a mirror of the status register
    EXPECT_EQ(ppu.status & 0x80, 0);
}

TEST(Bus, OpenBusIsTheLastWriteAtOrAbove2000) {
    kit::load_program(endless);
    mem_write(0x2001, 0x5A);
    EXPECT_EQ(mem_read(0x4000), 0x5A);
    mem_write(0x0300, 0x12);
    EXPECT_EQ(mem_read(0x4000), 0x5A);
}

TEST(Bus, JoypadShiftsButtonsThenOnes) {
    kit::load_program(endless);
    nes_set_pad(0, 0xA5);  // A, Select, Down, Right
    mem_write(0x4016, 1);
    mem_write(0x4016, 0);
    const uint8_t expected[9] = {1, 0, 1, 0, 0, 1, 0, 1, 1};
    for (int i = 0; i < 9; i++) EXPECT_EQ(mem_read(0x4016), 0x40 | expected[i]) << "read " << i;
}

TEST(Bus, StrobeLatchTable) {
    kit::load_program(endless);
    struct { uint8_t strobe_before, write, shift_after, strobe_after; } rows[] = {
        {1, 0, 0x0F, 0},  // high then low: latches
        {1, 1, 0x0F, 1},  // high again: latches again
        {0, 1, 0x0F, 1},  // low to high: latches
        {0, 0, 0xEE, 0},  // low stays low: nothing latched
    };
    nes_set_pad(0, 0x0F);
    for (auto &r : rows) {
        sys.strobe = r.strobe_before;
        sys.shift[0] = 0xEE;
        mem_write(0x4016, r.write);
        EXPECT_EQ(sys.shift[0], r.shift_after);
        EXPECT_EQ(sys.strobe, r.strobe_after);
    }
    sys.strobe = 1;
    EXPECT_EQ(mem_read(0x4016), 0x41) << "with the strobe high every read is button A";
    EXPECT_EQ(mem_read(0x4016), 0x41);
}

TEST(Bus, OamDmaTakes513Or514Cycles) {
    for (uint64_t parity : {0, 1}) {
        kit::load_program({0x8D, 0x14, 0x40});  // STA $4014
        cpu.cycles += parity ^ ((cpu.cycles + 4) & 1);  // so that cycles + 4 has the wanted parity
        uint64_t start = cpu.cycles;
        cpu_step();
        EXPECT_EQ(cpu.cycles - start, 4 + (parity ? 514u : 513u)) << "odd " << parity;
    }
}

TEST(Bus, PeekHasNoSideEffects) {
    kit::load_program(endless);
    ppu.status = 0x80;
    EXPECT_EQ(nes_peek(0x2002), 0);
    EXPECT_EQ(ppu.status & 0x80, 0x80);
    cart.wram[0] = 0x99;
    EXPECT_EQ(nes_peek(0x6000), 0x99);
    EXPECT_EQ(nes_peek(0x8000), 0x4C);
    sys.shift[0] = 0x55;
    EXPECT_EQ(nes_peek(0x4016), 0);
    EXPECT_EQ(sys.shift[0], 0x55);
}

// The achievement reader sees battery RAM whatever the board's RAM enable
// says, where the CPU sees open bus.
TEST(Bus, PeekReadsCartridgeRamTheBoardDisables) {
    test_dir dir;
    struct row {
        const char *name;
        int board;
        void (*disable)();
    } rows[] = {
        {"MMC1 RAM disable bit", BOARD_MMC1, [] { mapper.mmc1.prg |= 0x10; }},
        {"MMC3 RAM off", BOARD_MMC3, [] { mapper.mmc3.ram_protect = 0x00; }},
    };
    for (const row &r : rows) {
        ASSERT_EQ(nes_load(rom_write(dir, "board.nes", rom_make(2, 1, r.board)).c_str()), 0) << r.name;
        cart.wram[0x123] = 0x99;
        cpu.open_bus = 0x5A;
        r.disable();
        EXPECT_EQ(mem_read(0x6123), 0x5A) << r.name << ": the CPU reads open bus";
        EXPECT_EQ(nes_peek(0x6123), 0x99) << r.name;
    }
}

// With no cartridge (at program start) power, reset, frames, the sandbox and
// the peek reader do nothing: the board's windows hold no PRG to run.
TEST(Machine, NothingRunsWithoutACartridge) {
    kit::load_program(endless);
    rom_unload_cart();
    ram[0x10] = 0x77;
    const nes_cpu cpu0 = cpu;
    const uint64_t frames = sys.frames, dots = ppu.dot_clock;
    nes_power();
    nes_reset();
    nes_run_frame();
    nes_sandbox_begin();
    EXPECT_EQ(sys.sandbox_active, 0);
    EXPECT_EQ(nes_sandbox_call(0x8000, 100), 0);
    nes_sandbox_end();
    EXPECT_EQ(memcmp(&cpu, &cpu0, sizeof cpu), 0);
    EXPECT_EQ(ram[0x10], 0x77) << "power would clear RAM";
    EXPECT_EQ(sys.frames, frames);
    EXPECT_EQ(ppu.dot_clock, dots);
    EXPECT_EQ(nes_peek(0x8000), 0);
    EXPECT_EQ(nes_peek(0xFFFC), 0);
}

}  // namespace
