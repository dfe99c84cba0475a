#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "core/cart.h"
#include "core/cpu.h"
#include "core/mapper.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "rom_builder.h"

namespace {

using banks4 = std::array<int, 4>;
using banks8 = std::array<int, 8>;
using nt4 = std::array<int, 4>;

const nt4 NT_HORIZONTAL = {0, 0, 0x400, 0x400};
const nt4 NT_VERTICAL = {0, 0x400, 0, 0x400};
const nt4 NT_LOWER = {0, 0, 0, 0};
const nt4 NT_UPPER = {0x400, 0x400, 0x400, 0x400};
const nt4 NT_FOUR = {0, 0x400, 0x800, 0xC00};

class MapperTest : public ::testing::Test {
protected:
    test_dir dir;

    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        rom_unload_cart();
        memset(&cpu, 0, sizeof cpu);
        memset(&ppu, 0, sizeof ppu);
        memset(&mapper, 0, sizeof mapper);
        memset(&sys, 0, sizeof sys);
        cpu.cycles = 1000;
    }
    void TearDown() override { rom_unload_cart(); }

    // Loads a cartridge whose 8 KB PRG banks and 1 KB CHR banks carry their
    // numbers in their first two bytes, and powers the board.
    void load(int board, int prg_units, int chr_units, uint8_t flags6_low = 0) {
        test_rom r = rom_make(prg_units, chr_units, board, flags6_low);
        rom_stamp_banks(r.prg, 8192);
        rom_stamp_banks(r.chr, 1024);
        // NES 2.0 for PRG above 255 units.
        if (prg_units > 255) {
            r.header[4] = (uint8_t)prg_units;
            r.header[7] |= 0x08;
            r.header[9] = (uint8_t)(prg_units >> 8);
        }
        std::string path = rom_write(dir, "board.nes", r);
        ASSERT_EQ(cart_load(path.c_str()), 0);
        mapper_init();
    }

    // Every write on a new CPU cycle, as separate instructions would be.
    void write(uint16_t addr, uint8_t value) {
        cpu.cycles += 4;
        mapper_write_rom(addr, value);
    }
    // The five serial writes of one MMC1 register, low bit first.
    void mmc1(uint16_t addr, uint8_t value) {
        for (int i = 0; i < 5; i++) write(addr, (uint8_t)((value >> i) & 1));
    }

    // The 8 KB banks the CPU windows show, read from the stamps.
    static banks4 prg_seen() {
        banks4 b;
        for (int i = 0; i < 4; i++) b[i] = mapper.prg_ptr[i][0] | mapper.prg_ptr[i][1] << 8;
        return b;
    }
    static banks8 chr_seen() {
        banks8 b;
        for (int i = 0; i < 8; i++) b[i] = mapper.chr_ptr[i][0] | mapper.chr_ptr[i][1] << 8;
        return b;
    }
    static banks4 prg_banks() {
        return {mapper.prg_bank[0], mapper.prg_bank[1], mapper.prg_bank[2], mapper.prg_bank[3]};
    }
    static banks8 chr_banks() {
        banks8 b;
        for (int i = 0; i < 8; i++) b[i] = mapper.chr_bank[i];
        return b;
    }
    static nt4 nt_map() { return {ppu.nt_map[0], ppu.nt_map[1], ppu.nt_map[2], ppu.nt_map[3]}; }

    // A12 low for `low_dots` dots, then high.
    static void a12_pulse(int low_dots) {
        mapper_ppu_addr(0x0FF0);
        ppu.dot_clock += (uint64_t)low_dots;
        mapper_ppu_addr(0x1FF0);
        ppu.dot_clock += 8;
    }
};

// ---------------------------------------------------------------- NROM and others

TEST_F(MapperTest, NromAndOtherBoards) {
    struct case_row {
        int board, prg_units;
        uint8_t flags6;
        banks4 expect;
        nt4 nt;
    };
    const case_row cases[] = {
        {0, 1, 0, {0, 1, 0, 1}, NT_HORIZONTAL},
        {0, 2, 1, {0, 1, 2, 3}, NT_VERTICAL},
        {0, 2, 8, {0, 1, 2, 3}, NT_FOUR},
        {2, 8, 0, {0, 1, 2, 3}, {}},
        {7, 1, 0, {0, 1, 0, 1}, {}},
    };
    for (const auto &c : cases) {
        memset(&ppu, 0, sizeof ppu);
        load(c.board, c.prg_units, 1, c.flags6);
        EXPECT_EQ(prg_seen(), c.expect) << c.board << "/" << c.prg_units;
        EXPECT_EQ(chr_seen(), (banks8{0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(mapper.chr_is_ram, 0);
        // Boards 0 and 1 take the header's mirroring at reset; others leave it.
        EXPECT_EQ(nt_map(), c.nt) << c.board;
        // Register writes change nothing.
        nes_mapper before = mapper;
        mmc1(0xE000, 3);
        write(0x8000, 0x46);
        write(0x8001, 9);
        EXPECT_EQ(0, memcmp(&before, &mapper, sizeof mapper)) << c.board;
    }
}

TEST_F(MapperTest, MirroringRows) {
    const nt4 rows[] = {NT_HORIZONTAL, NT_VERTICAL, NT_LOWER, NT_UPPER, NT_FOUR};
    for (int m = 0; m < 5; m++) {
        mapper_set_mirroring(m);
        EXPECT_EQ(nt_map(), rows[m]) << m;
    }
    mapper_set_mirroring(5);
    mapper_set_mirroring(-1);
    EXPECT_EQ(nt_map(), NT_FOUR);
}

// No cartridge: the windows still point at readable memory.
TEST_F(MapperTest, NoCartridgeMapsNothingDangerous) {
    ASSERT_EQ(cart.prg, nullptr);
    for (int board : {(int)BOARD_NROM, (int)BOARD_MMC1, (int)BOARD_MMC3, 9}) {
        cart.mapper_id = board;
        mapper_init();
        for (int i = 0; i < 4; i++) {
            ASSERT_NE(mapper.prg_ptr[i], nullptr);
            EXPECT_EQ(mapper.prg_ptr[i][0x1FFC], 0) << board;
        }
        for (int i = 0; i < 8; i++) EXPECT_EQ(mapper.chr_ptr[i], cart.chr_ram + 1024 * i);
        EXPECT_EQ(mapper.chr_is_ram, 1);
        int banks[4] = {9, 9, 9, 9};
        EXPECT_EQ(mapper_convertible(board == BOARD_MMC1 ? BOARD_MMC3 : BOARD_MMC1, banks), 0);
        EXPECT_EQ(banks[0] | banks[1] | banks[2] | banks[3], 0);
        mapper_select_bank16(3);
        write(0x8000, 0x80);
        EXPECT_NE(mapper.prg_ptr[0], nullptr);
    }
}

// ---------------------------------------------------------------- MMC1

TEST_F(MapperTest, Mmc1SerialWritesAndResetBit) {
    load(BOARD_MMC1, 8, 0);
    EXPECT_EQ(mapper.mmc1.control, 0x0C);
    mmc1(0x8000, 0x13);  // 4 KB CHR, PRG mode 0, horizontal
    EXPECT_EQ(mapper.mmc1.control, 0x13);
    EXPECT_EQ(nt_map(), NT_HORIZONTAL);

    // Three bits in, then a reset: mode 3 is set and the other bits stay.
    write(0xE000, 1);
    write(0xE000, 1);
    write(0xE000, 1);
    EXPECT_EQ(mapper.mmc1.count, 3);
    write(0x8000, 0x80);
    EXPECT_EQ(mapper.mmc1.control, 0x1F);
    EXPECT_EQ(mapper.mmc1.count, 0);
    EXPECT_EQ(mapper.mmc1.shift, 0);
    EXPECT_EQ(mapper.mmc1.prg, 0);

    // The next five writes make a fresh value; only bit 0 of each counts.
    const uint8_t bits[5] = {0x7E, 0x01, 0x3E, 0x00, 0x41};  // 0b10010
    for (uint8_t b : bits) write(0xE000, b);
    EXPECT_EQ(mapper.mmc1.prg, 0x12);
    EXPECT_EQ(mapper.mmc1.count, 0);

    // The register is chosen by the address of the fifth write alone.
    write(0x8000, 1);
    write(0xA000, 0);
    write(0xC000, 1);
    write(0xE000, 0);
    write(0xBFFF, 0);
    EXPECT_EQ(mapper.mmc1.chr0, 0x05);
    EXPECT_EQ(mapper.mmc1.last_chr1, 0);
    mmc1(0xDFFF, 0x09);
    EXPECT_EQ(mapper.mmc1.chr1, 0x09);
    EXPECT_EQ(mapper.mmc1.last_chr1, 1);

    mmc1(0x9FFF, 0x02);
    EXPECT_EQ(nt_map(), NT_VERTICAL);
    mmc1(0x8000, 0x00);
    EXPECT_EQ(nt_map(), NT_LOWER);
    mmc1(0x8000, 0x01);
    EXPECT_EQ(nt_map(), NT_UPPER);
}

// Two writes on the same CPU cycle (the two writes of INC $8000) deliver only
// the first.
TEST_F(MapperTest, Mmc1SameCycleWriteIsIgnored) {
    load(BOARD_MMC1, 8, 0);
    cpu.cycles = 500;
    mapper_write_rom(0xE000, 1);
    mapper_write_rom(0xE000, 1);
    EXPECT_EQ(mapper.mmc1.count, 1);
    EXPECT_EQ(mapper.mmc1.last_write, 500u);

    // A read-modify-write of a value with bit 7 clear then set: the reset
    // is the dropped second write.
    cpu.cycles += 10;
    mapper_write_rom(0x8000, 0x80);
    EXPECT_EQ(mapper.mmc1.count, 0);
    cpu.cycles += 10;
    mapper_write_rom(0xE000, 0x00);
    mapper_write_rom(0xE000, 0x80);
    EXPECT_EQ(mapper.mmc1.count, 1);

    // The next cycle counts again.
    cpu.cycles += 1;
    mapper_write_rom(0xE000, 0x80);
    EXPECT_EQ(mapper.mmc1.count, 0);

    // Right after reset the last-write stamp is 0, so a write on cycle 0 is
    // ignored as well.
    mapper_reset();
    cpu.cycles = 0;
    mapper_write_rom(0xE000, 1);
    EXPECT_EQ(mapper.mmc1.count, 0);
}

// 512 KB PRG: the outer 256 KB half comes from bit 4 of the CHR register
// written last (in 4 KB CHR mode), or of chr0 in 8 KB mode.
TEST_F(MapperTest, Mmc1OuterBankOf512K) {
    struct case_row {
        const char *name;
        uint8_t control, chr0, chr1;
        int last_chr1;  // which CHR register is written last
        uint8_t prg;
        banks4 expect;
    };
    const case_row cases[] = {
        {"mode3 8k chr0 hi", 0x0C, 0x10, 0x00, 1, 5, {42, 43, 62, 63}},
        {"mode3 8k chr0 lo", 0x0C, 0x00, 0x10, 1, 5, {10, 11, 30, 31}},
        {"mode3 4k chr1 last hi", 0x1C, 0x00, 0x10, 1, 5, {42, 43, 62, 63}},
        {"mode3 4k chr1 last lo", 0x1C, 0x10, 0x00, 1, 5, {10, 11, 30, 31}},
        {"mode3 4k chr0 last hi", 0x1C, 0x10, 0x00, 0, 5, {42, 43, 62, 63}},
        {"mode3 4k chr0 last lo", 0x1C, 0x00, 0x10, 0, 5, {10, 11, 30, 31}},
        {"mode2 hi", 0x18, 0x10, 0x10, 0, 3, {32, 33, 38, 39}},
        {"mode2 lo", 0x08, 0x00, 0x00, 0, 15, {0, 1, 30, 31}},
        {"mode0 hi", 0x00, 0x10, 0x00, 1, 5, {40, 41, 42, 43}},
        {"mode1 hi top", 0x04, 0x10, 0x00, 0, 15, {60, 61, 62, 63}},
        {"mode1 lo top", 0x04, 0x00, 0x10, 0, 15, {28, 29, 30, 31}},
    };
    load(BOARD_MMC1, 32, 0);
    ASSERT_EQ(cart.prg_size, 512u * 1024);
    for (const auto &c : cases) {
        mapper_reset();
        mmc1(0x8000, c.control);
        if (c.last_chr1) {
            mmc1(0xA000, c.chr0);
            mmc1(0xC000, c.chr1);
        } else {
            mmc1(0xC000, c.chr1);
            mmc1(0xA000, c.chr0);
        }
        mmc1(0xE000, c.prg);
        EXPECT_EQ(prg_seen(), c.expect) << c.name;
        EXPECT_EQ(prg_banks(), c.expect) << c.name;
    }
}

// At 256 KB and below the CHR registers never move PRG, and mode 3 fixes the
// last 16 KB.
TEST_F(MapperTest, Mmc1SmallPrgIgnoresChrBit4) {
    struct case_row {
        int prg_units;
        uint8_t control, chr0;
        uint8_t prg;
        banks4 expect;
    };
    const case_row cases[] = {
        {16, 0x0C, 0x10, 2, {4, 5, 30, 31}},
        {16, 0x1C, 0x1F, 15, {30, 31, 30, 31}},
        {8, 0x0C, 0x10, 9, {2, 3, 14, 15}},   // bank number wraps at 8
        {8, 0x08, 0x10, 6, {0, 1, 12, 13}},
        {8, 0x00, 0x10, 7, {12, 13, 14, 15}},  // 32 KB mode drops bit 0
        {2, 0x0C, 0x10, 1, {2, 3, 2, 3}},
    };
    for (const auto &c : cases) {
        load(BOARD_MMC1, c.prg_units, 0);
        mmc1(0x8000, c.control);
        mmc1(0xA000, c.chr0);
        mmc1(0xC000, 0x10);
        mmc1(0xE000, c.prg);
        EXPECT_EQ(prg_seen(), c.expect) << c.prg_units << "/" << (int)c.prg;
        EXPECT_EQ(prg_banks(), c.expect) << c.prg_units << "/" << (int)c.prg;
    }
}

TEST_F(MapperTest, Mmc1ChrBanks) {
    load(BOARD_MMC1, 2, 4);  // 32 KB CHR ROM: 32 banks of 1 KB
    mmc1(0x8000, 0x1C);  // 4 KB mode
    mmc1(0xA000, 3);
    mmc1(0xC000, 5);
    EXPECT_EQ(chr_banks(), (banks8{12, 13, 14, 15, 20, 21, 22, 23}));
    EXPECT_EQ(chr_seen(), (banks8{12, 13, 14, 15, 20, 21, 22, 23}));
    mmc1(0xA000, 9);  // 4 x 9 = 36: wraps to 4
    EXPECT_EQ(chr_seen(), (banks8{4, 5, 6, 7, 20, 21, 22, 23}));
    mmc1(0x8000, 0x0C);  // 8 KB mode: chr0 with bit 0 dropped
    mmc1(0xA000, 3);
    EXPECT_EQ(chr_banks(), (banks8{8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(chr_seen(), (banks8{8, 9, 10, 11, 12, 13, 14, 15}));

    // CHR RAM: bank numbers keep 3 bits.
    load(BOARD_MMC1, 2, 0);
    EXPECT_EQ(mapper.chr_is_ram, 1);
    mmc1(0x8000, 0x1C);
    mmc1(0xA000, 3);
    mmc1(0xC000, 1);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(mapper.chr_ptr[i], cart.chr_ram + 1024 * ((mapper.chr_bank[i]) & 7)) << i;
    EXPECT_EQ(mapper.chr_ptr[0], cart.chr_ram + 4 * 1024);
    EXPECT_EQ(mapper.chr_ptr[4], cart.chr_ram + 4 * 1024);
}

// ---------------------------------------------------------------- MMC3

TEST_F(MapperTest, Mmc3PrgBanks) {
    load(BOARD_MMC3, 16, 0);  // K = 32
    EXPECT_EQ(prg_seen(), (banks4{0, 1, 30, 31}));  // power-on R6 = 0, R7 = 1
    write(0x8000, 6);
    write(0x8001, 5);
    write(0x8000, 7);
    write(0x8001, 9);
    EXPECT_EQ(prg_seen(), (banks4{5, 9, 30, 31}));
    write(0x8000, 0x47);  // PRG mode bit: $8000 fixed to K - 2, R6 at $C000
    EXPECT_EQ(prg_seen(), (banks4{30, 9, 5, 31}));
    EXPECT_EQ(prg_banks(), (banks4{30, 9, 5, 31}));
    // Bank numbers past the end wrap; prg_bank keeps the number as written.
    write(0x8000, 6);
    write(0x8001, 40);
    EXPECT_EQ(mapper.prg_bank[0], 40);
    EXPECT_EQ(prg_seen(), (banks4{8, 9, 30, 31}));
    // Odd addresses in the range decode as $8001.
    write(0x9FFF, 3);
    EXPECT_EQ(prg_seen(), (banks4{3, 9, 30, 31}));
}

TEST_F(MapperTest, Mmc3ChrBanks) {
    load(BOARD_MMC3, 2, 32);  // 256 KB CHR: 256 banks of 1 KB
    EXPECT_EQ(chr_seen(), (banks8{0, 1, 2, 3, 4, 5, 6, 7}));
    const uint8_t regs[6] = {11, 21, 100, 101, 102, 255};
    for (int i = 0; i < 6; i++) {
        write(0x8000, (uint8_t)i);
        write(0x8001, regs[i]);
    }
    EXPECT_EQ(chr_seen(), (banks8{10, 11, 20, 21, 100, 101, 102, 255}));
    write(0x8000, 0x80);  // CHR inversion
    EXPECT_EQ(chr_seen(), (banks8{100, 101, 102, 255, 10, 11, 20, 21}));
    EXPECT_EQ(chr_banks(), (banks8{100, 101, 102, 255, 10, 11, 20, 21}));
    write(0x8000, 0xC0);  // both mode bits
    EXPECT_EQ(chr_seen(), (banks8{100, 101, 102, 255, 10, 11, 20, 21}));
    EXPECT_EQ(prg_seen(), (banks4{2, 1, 0, 3}));
}

TEST_F(MapperTest, Mmc3Mirroring) {
    load(BOARD_MMC3, 2, 1, 1);  // header vertical
    EXPECT_EQ(mapper.mmc3.mirroring, 0);
    EXPECT_EQ(nt_map(), NT_VERTICAL);
    write(0xA000, 1);
    EXPECT_EQ(nt_map(), NT_HORIZONTAL);
    write(0xA000, 0xFE);
    EXPECT_EQ(nt_map(), NT_VERTICAL);

    load(BOARD_MMC3, 2, 1, 0);  // header horizontal
    EXPECT_EQ(mapper.mmc3.mirroring, 1);
    EXPECT_EQ(nt_map(), NT_HORIZONTAL);

    load(BOARD_MMC3, 2, 1, 8);  // four-screen ignores $A000
    EXPECT_EQ(nt_map(), NT_FOUR);
    write(0xA000, 1);
    EXPECT_EQ(nt_map(), NT_FOUR);
}

TEST_F(MapperTest, Mmc3CounterCountsDownAndFires) {
    load(BOARD_MMC3, 2, 1);
    ppu.dot_clock = 3000;
    write(0xC000, 3);  // latch
    write(0xC001, 0);  // reload at the next clock
    write(0xE001, 0);  // enable
    EXPECT_EQ(mapper.mmc3.irq_counter, 0);
    const int expect_counter[4] = {3, 2, 1, 0};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(cpu.irq_lines, 0) << i;
        a12_pulse(12);
        EXPECT_EQ(mapper.mmc3.irq_counter, expect_counter[i]) << i;
    }
    EXPECT_EQ(sys.mmc3_clocks, 4u);
    EXPECT_EQ(cpu.irq_lines, IRQ_MMC3);
    EXPECT_EQ(mapper.mmc3.irq_flag, 1);
    // The interrupt is stamped with the CPU cycle of the rising edge.
    EXPECT_EQ(cpu.irq_cycle, (ppu.dot_clock - 8) / 3);

    // $E000 acknowledges and disables.
    write(0xE000, 0);
    EXPECT_EQ(cpu.irq_lines, 0);
    EXPECT_EQ(mapper.mmc3.irq_flag, 0);
    EXPECT_EQ(mapper.mmc3.irq_enabled, 0);
    // Disabled: the counter reloads and counts, but nothing fires.
    for (int i = 0; i < 4; i++) a12_pulse(12);
    EXPECT_EQ(mapper.mmc3.irq_counter, 0);
    EXPECT_EQ(cpu.irq_lines, 0);
    EXPECT_EQ(sys.mmc3_clocks, 8u);
}

TEST_F(MapperTest, Mmc3LatchZeroFiresOnEveryClock) {
    load(BOARD_MMC3, 2, 1);
    ppu.dot_clock = 100;
    write(0xC000, 0);
    write(0xE001, 0);
    for (int i = 0; i < 3; i++) {
        a12_pulse(20);
        EXPECT_EQ(cpu.irq_lines, IRQ_MMC3) << i;
        write(0xE000, 0);
        EXPECT_EQ(cpu.irq_lines, 0) << i;
        write(0xE001, 0);
    }
}

// A rise less than 10 dots after A12 went low does not clock the counter, but
// still ends the low phase; repeated low reports keep the first low dot.
TEST_F(MapperTest, Mmc3A12Filter) {
    load(BOARD_MMC3, 2, 1);
    ppu.dot_clock = 500;
    write(0xC000, 5);
    a12_pulse(9);
    EXPECT_EQ(sys.mmc3_clocks, 0u);
    EXPECT_EQ(mapper.mmc3.a12_low, 0);
    a12_pulse(10);
    EXPECT_EQ(sys.mmc3_clocks, 1u);
    EXPECT_EQ(mapper.mmc3.irq_counter, 5);

    // High without a low phase: nothing.
    mapper_ppu_addr(0x1000);
    EXPECT_EQ(sys.mmc3_clocks, 1u);

    // Low reported at 1000, 1005, 1008; high at 1010 counts from 1000.
    ppu.dot_clock = 1000;
    mapper_ppu_addr(0x0000);
    ppu.dot_clock = 1005;
    mapper_ppu_addr(0x2000);  // nametable address: A12 low too
    ppu.dot_clock = 1008;
    mapper_ppu_addr(0x0FFF);
    EXPECT_EQ(mapper.mmc3.a12_low_dot, 1000u);
    ppu.dot_clock = 1010;
    mapper_ppu_addr(0x1000);
    EXPECT_EQ(sys.mmc3_clocks, 2u);
    EXPECT_EQ(mapper.mmc3.irq_counter, 4);

    // $C001 marks a reload without touching the counter.
    write(0xC001, 0);
    EXPECT_EQ(mapper.mmc3.irq_counter, 4);
    a12_pulse(16);
    EXPECT_EQ(mapper.mmc3.irq_counter, 5);
    EXPECT_EQ(mapper.mmc3.irq_reload, 0);
}

// irq_cycle is stamped only when no other IRQ line was already up.
TEST_F(MapperTest, Mmc3KeepsEarlierIrqStamp) {
    load(BOARD_MMC3, 2, 1);
    ppu.dot_clock = 9000;
    cpu.irq_lines = IRQ_FRAME;
    cpu.irq_cycle = 123;
    write(0xC000, 0);
    write(0xE001, 0);
    a12_pulse(12);
    EXPECT_EQ(cpu.irq_lines, IRQ_FRAME | IRQ_MMC3);
    EXPECT_EQ(cpu.irq_cycle, 123u);
    // Acknowledge clears only the board's line; reset does the same.
    write(0xE000, 0);
    EXPECT_EQ(cpu.irq_lines, IRQ_FRAME);
    cpu.irq_lines |= IRQ_MMC3;
    mapper_reset();
    EXPECT_EQ(cpu.irq_lines, IRQ_FRAME);
}

TEST_F(MapperTest, CounterOnlyOnMmc3) {
    load(BOARD_MMC1, 2, 0);
    mapper.mmc3.irq_enabled = 1;
    for (int i = 0; i < 3; i++) a12_pulse(20);
    EXPECT_EQ(sys.mmc3_clocks, 0u);
    EXPECT_EQ(cpu.irq_lines, 0);
    EXPECT_EQ(mapper.mmc3.a12_low, 0);
}

// ---------------------------------------------------------------- cartridge RAM

TEST_F(MapperTest, CartridgeRamGating) {
    struct case_row {
        const char *name;
        int board;
        uint8_t reg;      // MMC3 $A001, or MMC1 PRG register
        bool readable, writable;
    };
    const case_row cases[] = {
        {"mmc3 $80", BOARD_MMC3, 0x80, true, true},
        {"mmc3 $C0", BOARD_MMC3, 0xC0, true, false},
        {"mmc3 $00", BOARD_MMC3, 0x00, false, false},
        {"mmc3 $40", BOARD_MMC3, 0x40, false, false},
        {"mmc3 $BF", BOARD_MMC3, 0xBF, true, true},
        {"mmc1 on", BOARD_MMC1, 0x00, true, true},
        {"mmc1 off", BOARD_MMC1, 0x10, false, false},
        {"nrom", BOARD_NROM, 0x00, true, true},
        {"other", 3, 0x00, true, true},
    };
    for (const auto &c : cases) {
        load(c.board, 2, 1);
        if (c.board == BOARD_MMC3) write(0xA001, c.reg);
        if (c.board == BOARD_MMC1) mmc1(0xE000, c.reg);
        cpu.open_bus = 0x5E;
        cart.wram[0x0123] = 0x77;
        cart.wram[0x1FFF] = 0x78;
        EXPECT_EQ(mapper_read_wram(0x6123), c.readable ? 0x77 : 0x5E) << c.name;
        EXPECT_EQ(mapper_read_wram(0x7FFF), c.readable ? 0x78 : 0x5E) << c.name;
        mapper_write_wram(0x6123, 0x99);
        EXPECT_EQ(cart.wram[0x0123], c.writable ? 0x99 : 0x77) << c.name;
        // Below $6000: open bus, writes dropped.
        EXPECT_EQ(mapper_read_wram(0x5123), 0x5E) << c.name;
        EXPECT_EQ(mapper_read_wram(0x4020), 0x5E) << c.name;
        mapper_write_wram(0x5FFF, 0x11);
        EXPECT_EQ(cart.wram[0x1FFF], 0x78) << c.name;
    }
}

// ---------------------------------------------------------------- board change

TEST_F(MapperTest, ConvertibleFromMmc1) {
    struct case_row {
        const char *name;
        int prg_units;
        uint8_t control, chr0, prg;
        int result;
        banks4 banks;
    };
    const case_row cases[] = {
        {"upper half, fixed last", 32, 0x0E, 0x10, 5, 1, {42, 43, 62, 63}},
        {"horizontal", 32, 0x0F, 0x10, 5, 1, {42, 43, 62, 63}},
        {"lower half: last of half is not last", 32, 0x0E, 0x00, 5, 0, {10, 11, 30, 31}},
        {"single-screen", 32, 0x0C, 0x10, 5, 0, {42, 43, 62, 63}},
        {"single-screen upper", 32, 0x0D, 0x10, 5, 0, {42, 43, 62, 63}},
        {"mode 2 reaching the last bank", 32, 0x0A, 0x10, 15, 1, {32, 33, 62, 63}},
        {"mode 2 elsewhere", 32, 0x0A, 0x10, 3, 0, {32, 33, 38, 39}},
        {"32 KB mode, last", 8, 0x02, 0x00, 6, 1, {12, 13, 14, 15}},
        {"128 KB mode 3", 8, 0x0E, 0x00, 2, 1, {4, 5, 14, 15}},
    };
    for (const auto &c : cases) {
        load(BOARD_MMC1, c.prg_units, 0);
        mmc1(0x8000, c.control);
        mmc1(0xA000, c.chr0);
        mmc1(0xE000, c.prg);
        int banks[4] = {-1, -1, -1, -1};
        EXPECT_EQ(mapper_convertible(BOARD_MMC3, banks), c.result) << c.name;
        EXPECT_EQ((banks4{banks[0], banks[1], banks[2], banks[3]}), c.banks) << c.name;
        EXPECT_EQ(mapper_convertible(BOARD_MMC3), c.result) << c.name;  // banks optional
        EXPECT_EQ(mapper_convertible(BOARD_MMC1, banks), 1) << c.name;  // same board
        EXPECT_EQ(mapper_convertible(BOARD_NROM, banks), 0) << c.name;
        EXPECT_EQ(mapper_convertible(2, nullptr), 0) << c.name;
    }
}

TEST_F(MapperTest, ConvertibleFromMmc3) {
    struct case_row {
        const char *name;
        int prg_units;
        uint8_t r6, r7, select;
        int result;
        banks4 banks;
    };
    const case_row cases[] = {
        {"16 KB at $8000, upper half", 32, 42, 43, 0, 1, {42, 43, 62, 63}},
        {"odd first bank", 32, 43, 44, 0, 0, {43, 44, 62, 63}},
        {"two unrelated banks", 32, 42, 45, 0, 0, {42, 45, 62, 63}},
        {"other 256 KB half", 32, 10, 11, 0, 0, {10, 11, 62, 63}},
        {"PRG mode 1: $C000 not fixed", 32, 42, 43, 0x40, 0, {62, 43, 42, 63}},
        {"wrapped bank numbers", 32, 106, 107, 0, 1, {42, 43, 62, 63}},
        {"256 KB", 16, 4, 5, 0, 1, {4, 5, 30, 31}},
        // MMC1 cannot address 1 MB: its fixed bank would be 16 KB bank 31.
        {"1 MB", 64, 100, 101, 0, 0, {100, 101, 126, 127}},
        {"384 KB", 24, 34, 35, 0, 0, {34, 35, 46, 47}},
    };
    for (const auto &c : cases) {
        load(BOARD_MMC3, c.prg_units, 0);
        write(0x8000, 6);
        write(0x8001, c.r6);
        write(0x8000, 7);
        write(0x8001, c.r7);
        write(0x8000, (uint8_t)(c.select | 7));
        int banks[4] = {-1, -1, -1, -1};
        EXPECT_EQ(mapper_convertible(BOARD_MMC1, banks), c.result) << c.name;
        EXPECT_EQ((banks4{banks[0], banks[1], banks[2], banks[3]}), c.banks) << c.name;
        EXPECT_EQ(mapper_convertible(BOARD_MMC3, nullptr), 1) << c.name;
        EXPECT_EQ(mapper_convertible(BOARD_NROM, banks), 0) << c.name;
    }
}

// A conversion keeps what the CPU sees (PRG windows, nametables, RAM access)
// and starts the counter and interrupt from reset.
TEST_F(MapperTest, ConvertMmc1ToMmc3) {
    struct case_row {
        uint8_t control, prg;
        int horizontal, ram_on;
    };
    const case_row cases[] = {{0x0E, 0x05, 0, 1}, {0x0F, 0x15, 1, 0}};
    for (const auto &c : cases) {
        load(BOARD_MMC1, 32, 0, 2);
        mmc1(0x8000, c.control);
        mmc1(0xA000, 0x10);
        mmc1(0xE000, c.prg);
        ASSERT_EQ(mapper_convertible(BOARD_MMC3), 1);
        banks4 before = prg_seen();
        nt4 nt_before = nt_map();
        mapper_convert(BOARD_MMC3);
        EXPECT_EQ(cart.mapper_id, BOARD_MMC3);
        EXPECT_EQ(mapper.mmc3.r[6], 42);
        EXPECT_EQ(mapper.mmc3.r[7], 43);
        EXPECT_EQ(mapper.mmc3.select, 0);
        EXPECT_EQ(mapper.mmc3.mirroring, c.horizontal);
        EXPECT_EQ(mapper.mmc3.ram_protect, c.ram_on ? 0x80 : 0);
        EXPECT_EQ(prg_seen(), before);
        EXPECT_EQ(nt_map(), nt_before);
        EXPECT_EQ(mapper.mmc3.irq_enabled, 0);
        EXPECT_EQ(mapper.mmc3.irq_latch, 0);
        cpu.open_bus = 0x5E;
        cart.wram[0] = 0x33;
        EXPECT_EQ(mapper_read_wram(0x6000), c.ram_on ? 0x33 : 0x5E);
    }
}

TEST_F(MapperTest, ConvertMmc3ToMmc1) {
    struct case_row {
        uint8_t r6, mirroring, protect;
        uint8_t control, chr0, chr1, prg;
    };
    const case_row cases[] = {
        {42, 0, 0x80, 0x0E, 0x10, 0x11, 0x05},
        {42, 1, 0x00, 0x0F, 0x10, 0x11, 0x15},
        {52, 1, 0xC0, 0x0F, 0x10, 0x11, 0x0A},
    };
    for (const auto &c : cases) {
        load(BOARD_MMC3, 32, 0);
        write(0x8000, 6);
        write(0x8001, c.r6);
        write(0x8000, 7);
        write(0x8001, (uint8_t)(c.r6 + 1));
        write(0xA000, c.mirroring);
        write(0xA001, c.protect);
        write(0xC000, 0);
        write(0xE001, 0);
        a12_pulse(20);
        ASSERT_EQ(cpu.irq_lines, IRQ_MMC3);
        banks4 before = prg_seen();
        nt4 nt_before = nt_map();
        mapper_convert(BOARD_MMC1);
        EXPECT_EQ(cart.mapper_id, BOARD_MMC1);
        EXPECT_EQ(mapper.mmc1.control, c.control);
        EXPECT_EQ(mapper.mmc1.chr0, c.chr0);
        EXPECT_EQ(mapper.mmc1.chr1, c.chr1);
        EXPECT_EQ(mapper.mmc1.prg, c.prg);
        EXPECT_EQ(prg_seen(), before) << (int)c.r6;
        EXPECT_EQ(nt_map(), nt_before);
        EXPECT_EQ(cpu.irq_lines, 0);
        EXPECT_EQ(mapper.mmc3.irq_enabled, 0);
        // The MMC1 takes further serial writes from a clean shift register.
        EXPECT_EQ(mapper.mmc1.count, 0);
        mmc1(0xE000, 0x06);
        EXPECT_EQ(prg_seen()[0], 2 * ((c.chr0 & 0x10) + 6));
    }
}

TEST_F(MapperTest, ConvertRoundTripAndRefusals) {
    load(BOARD_MMC1, 32, 0);
    mmc1(0x8000, 0x0F);
    mmc1(0xA000, 0x10);
    mmc1(0xE000, 0x07);
    banks4 before = prg_seen();
    mapper_convert(BOARD_MMC3);
    mapper_convert(BOARD_MMC1);
    EXPECT_EQ(cart.mapper_id, BOARD_MMC1);
    EXPECT_EQ(prg_seen(), before);
    EXPECT_EQ(mapper.mmc1.control, 0x0F);

    // Same board, or a pair other than MMC1/MMC3: nothing changes.
    for (int target : {(int)BOARD_MMC1, (int)BOARD_NROM, 2, 5}) {
        nes_mapper saved = mapper;
        mapper_convert(target);
        EXPECT_EQ(cart.mapper_id, BOARD_MMC1) << target;
        EXPECT_EQ(0, memcmp(&saved, &mapper, sizeof mapper)) << target;
    }
    load(BOARD_NROM, 2, 1);
    nes_mapper saved = mapper;
    mapper_convert(BOARD_MMC3);
    EXPECT_EQ(cart.mapper_id, BOARD_NROM);
    EXPECT_EQ(0, memcmp(&saved, &mapper, sizeof mapper));
}

// ---------------------------------------------------------------- sandbox bank

TEST_F(MapperTest, SelectBank16) {
    load(BOARD_MMC1, 32, 0);
    mmc1(0x8000, 0x13);   // 4 KB CHR, PRG mode 0, horizontal
    mmc1(0xC000, 0x00);
    mmc1(0xE000, 0x10);   // RAM disabled
    write(0xA000, 1);      // a pending serial bit
    mapper_select_bank16(22);
    EXPECT_EQ(prg_seen(), (banks4{44, 45, 62, 63}));
    EXPECT_EQ(mapper.mmc1.control, 0x1F);
    EXPECT_EQ(mapper.mmc1.prg, 0x16);
    EXPECT_EQ(mapper.mmc1.last_chr1, 0);
    EXPECT_EQ(mapper.mmc1.count, 0);
    EXPECT_EQ(mapper.mmc1.shift, 0);
    mapper_select_bank16(3);
    EXPECT_EQ(prg_seen(), (banks4{6, 7, 30, 31}));

    load(BOARD_MMC3, 32, 0);
    write(0x8000, 0x46);  // PRG mode 1
    mapper_select_bank16(22);
    EXPECT_EQ(mapper.mmc3.select & 0x40, 0);
    EXPECT_EQ(prg_seen(), (banks4{44, 45, 62, 63}));
}

TEST_F(MapperTest, InitZeroesAndResets) {
    load(BOARD_MMC3, 2, 1);
    memset(&mapper, 0xA5, sizeof mapper);
    cpu.irq_lines = IRQ_MMC3 | IRQ_DMC;
    mapper_init();
    EXPECT_EQ(mapper.mmc3.zero0[0], 0);
    EXPECT_EQ(mapper.mmc1.zero1, 0);
    EXPECT_EQ(mapper.zero2[6], 0);
    const uint8_t power_r[8] = {0, 2, 4, 5, 6, 7, 0, 1};
    EXPECT_EQ(0, memcmp(mapper.mmc3.r, power_r, 8));
    EXPECT_EQ(mapper.mmc3.ram_protect, 0x80);
    EXPECT_EQ(mapper.mmc1.control, 0x0C);
    EXPECT_EQ(mapper.mmc3.a12_low_dot, 0u);
    EXPECT_EQ(cpu.irq_lines, IRQ_DMC);
    EXPECT_EQ(prg_banks(), (banks4{0, 1, 2, 3}));
    EXPECT_EQ(chr_banks(), (banks8{0, 1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace
