// Picture processor: frame timing, VBlank and NMI, registers, OAM, sprite
// evaluation and composition, driven without the CPU.
#include <cstring>
#include <vector>

#include "core/sys.h"
#include "ppu_fixture.h"

namespace {

// Dots from the start of each of the first n frames to the next.
std::vector<uint64_t> frame_lengths(int n) {
    std::vector<uint64_t> out;
    uint64_t start = ppu.dot_clock;
    for (int f = 0; f < n; f++) {
        uint64_t count = ppu.frame_count;
        while (ppu.frame_count == count) ppu_run_to(ppu.dot_clock + 1);
        out.push_back(ppu.dot_clock - start);
        start = ppu.dot_clock;
    }
    return out;
}

} // namespace

TEST_F(PpuRig, OddFramesAreOneDotShorterOnlyWithRenderingOn) {
    struct Case {
        uint8_t mask;
        std::vector<uint64_t> lengths;
    };
    const Case cases[] = {
        {0x00, {89342, 89342, 89342, 89342}},
        {0x08, {89342, 89341, 89342, 89341}},
        {0x10, {89342, 89341, 89342, 89341}},
        {0x06, {89342, 89342, 89342, 89342}},  // left-column bits alone do not render
    };
    for (const Case &c : cases) {
        ppu_bare_reset();  // a fresh machine for each case, CHR RAM kept
        write(1, c.mask);
        EXPECT_EQ(frame_lengths(4), c.lengths) << "mask " << int(c.mask);
        EXPECT_EQ(ppu.frame_count, 4u);
    }
}

TEST_F(PpuRig, FrameReadyAtLine240Dot0) {
    at(240, 0);
    EXPECT_EQ(ppu.frame_ready, 0);
    ppu_run_to(ppu.dot_clock + 1);
    EXPECT_EQ(ppu.frame_ready, 1);
    EXPECT_EQ(ppu.dot_clock, 240u * 341 + 1);
}

TEST_F(PpuRig, VblankRaisesNmiAtLine241Dot1AndPrerenderClearsFlags) {
    write(0, 0x80);
    EXPECT_EQ(cpu.nmi_pending, 0);  // no VBlank yet: no edge, the line stays low
    at(241, 1);
    EXPECT_EQ(ppu.status & 0x80, 0);
    EXPECT_EQ(cpu.nmi_pending, 0);
    ppu_run_to(ppu.dot_clock + 1);
    EXPECT_EQ(ppu.status & 0x80, 0x80);
    EXPECT_EQ(cpu.nmi_pending, 1);
    EXPECT_EQ(cpu.nmi_line, 1);
    EXPECT_EQ(cpu.nmi_cycle, (241u * 341 + 1) / 3);

    ppu.status |= 0x60;
    at(261, 1);
    EXPECT_EQ(ppu.status & 0xE0, 0xE0);
    ppu_run_to(ppu.dot_clock + 1);
    EXPECT_EQ(ppu.status & 0xE0, 0);
    EXPECT_EQ(cpu.nmi_line, 0);
}

TEST_F(PpuRig, VblankWithNmiDisabledLeavesLineLow) {
    cpu.nmi_line = 1;
    at(241, 2);
    EXPECT_EQ(ppu.status & 0x80, 0x80);
    EXPECT_EQ(cpu.nmi_pending, 0);
    EXPECT_EQ(cpu.nmi_line, 0);
}

TEST_F(PpuRig, StatusReadAroundVblankStart) {
    struct Case {
        int dot;           // next dot when $2002 is read, on line 241
        bool reads_vblank;
        bool nmi_left;     // NMI still latched afterwards
        bool flag_left;    // VBlank flag set afterwards
    };
    const Case cases[] = {
        {0, false, true, true},    // read before: flag and NMI come at dot 1
        {1, false, false, false},  // read at the rise: suppressed for this frame
        {2, true, false, false},   // just after: flag seen, NMI withdrawn
        {3, true, false, false},
        {4, true, true, false},    // later: the NMI stays
    };
    for (const Case &c : cases) {
        ppu_bare_reset();  // a fresh machine for each case, CHR RAM kept
        write(0, 0x80);
        at(241, c.dot);
        uint8_t r = read(2);
        at(241, 20);
        EXPECT_EQ((r & 0x80) != 0, c.reads_vblank) << "dot " << c.dot;
        EXPECT_EQ(cpu.nmi_pending != 0, c.nmi_left) << "dot " << c.dot;
        EXPECT_EQ((ppu.status & 0x80) != 0, c.flag_left) << "dot " << c.dot;
        EXPECT_EQ(ppu.vblank_suppress, 0) << "dot " << c.dot;
    }
    // The suppression lasts one frame only.
    cpu.nmi_pending = 0;
    at(241, 2);
    EXPECT_EQ(ppu.status & 0x80, 0x80);
    EXPECT_EQ(cpu.nmi_pending, 1);
}

TEST_F(PpuRig, StatusReadReturnsLatchInLowBitsAndResetsToggle) {
    at(241, 10);
    write(5, 0x1F);  // latch $1F, first scroll write
    EXPECT_EQ(ppu.w, 1);
    ppu.status |= 0x40;
    EXPECT_EQ(read(2), 0xDF);
    EXPECT_EQ(ppu.w, 0);
    EXPECT_EQ(ppu.status & 0x80, 0);
    EXPECT_EQ(read(2), 0x40 | 0x1F);  // the latch now holds the last read
    EXPECT_EQ(read(0), 0x5F);         // write-only registers read the latch
}

TEST_F(PpuRig, CtrlWriteRaisesSecondNmiOnlyAfterLineDropped) {
    at(241, 10);
    ASSERT_EQ(ppu.status & 0x80, 0x80);
    ASSERT_EQ(cpu.nmi_pending, 0);
    cpu.cycles += 5;  // the catch-up stamps the edge at the current CPU cycle
    write(0, 0x80);
    EXPECT_EQ(cpu.nmi_pending, 1);
    EXPECT_EQ(cpu.nmi_cycle, cpu.cycles);

    cpu.nmi_pending = 0;  // taken by the CPU
    write(0, 0x80);
    EXPECT_EQ(cpu.nmi_pending, 0) << "line still high: no new edge";
    write(0, 0x00);
    EXPECT_EQ(cpu.nmi_line, 0);
    write(0, 0x80);
    EXPECT_EQ(cpu.nmi_pending, 1);

    cpu.nmi_pending = 0;
    read(2);  // clears VBlank and drops the line
    write(0, 0x80);
    EXPECT_EQ(cpu.nmi_pending, 0) << "no VBlank flag, no edge";
}

// Clearing $2000 bit 7 in the CPU cycle that holds the VBlank dot withdraws
// the NMI (the CPU samples the line at the cycle's end); a cycle later the
// NMI stands, a cycle earlier none is raised (08-nmi_off_timing).
TEST_F(PpuRig, CtrlWriteInTheVblankCycleWithdrawsTheNmi) {
    struct row {
        int cycle;  // of the write, relative to the cycle holding the VBlank dot
        uint8_t pending;
    } rows[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 1}};
    for (const row &r : rows) {
        SetUp();
        write(0, 0x80);
        at(241, 0);
        const uint64_t vblank_dot = ppu.dot_clock + 1;  // the clock of line 241, dot 1
        const uint64_t end_of_its_cycle = vblank_dot / 3 + 1;
        cpu.cycles = end_of_its_cycle + (uint64_t)r.cycle;
        write(0, 0x00);
        ppu_run_to(ppu.dot_clock + 30);
        EXPECT_EQ(cpu.nmi_pending, r.pending) << "write at cycle " << r.cycle;
        EXPECT_EQ(ppu.status & 0x80, 0x80) << "the flag rises either way";
    }
}

// A fetch's address is on the bus from the first of its two dots: with
// sprites at $1000, A12 rises at dot 261 of a line (sprite slot 0's low
// pattern), and the MMC3's interrupt carries that dot's CPU cycle
// (mmc3_test_2, 4-scanline_timing).
TEST_F(PpuRig, Mmc3SeesA12RiseAtTheFirstDotOfTheFetch) {
    cart.mapper_id = BOARD_MMC3;
    mapper.mmc3.irq_latch = 0;
    mapper.mmc3.irq_counter = 0;
    mapper.mmc3.irq_enabled = 1;
    hide_sprites();
    write(0, 0x08);
    write(1, 0x18);
    // A line whose dot 262 starts a CPU cycle, so that dots 261 and 262 lie in
    // different cycles.
    at(5, 0);
    const uint64_t line5 = ppu.dot_clock;
    int line = 6;
    while ((line5 + (uint64_t)(line - 5) * 341 + 262) % 3 != 0) line++;
    at(line, 0);
    cpu.irq_lines = 0;
    at(line, 261);
    const uint64_t dot261 = ppu.dot_clock;
    ASSERT_EQ((dot261 + 1) % 3, 0u);
    at(line, 270);
    EXPECT_NE(cpu.irq_lines & IRQ_MMC3, 0);
    EXPECT_EQ(cpu.irq_cycle, dot261 / 3);
}

TEST_F(PpuRig, ScrollRegistersFollowLoopyModel) {
    // The worked example of the nesdev wiki's "PPU scrolling" page.
    write(0, 0x00);
    read(2);
    write(5, 0x7D);
    EXPECT_EQ(ppu.t, 0x000F);
    EXPECT_EQ(ppu.fine_x, 5);
    EXPECT_EQ(ppu.w, 1);
    write(5, 0x5E);
    EXPECT_EQ(ppu.t, 0x616F);
    EXPECT_EQ(ppu.w, 0);
    write(6, 0x3D);
    EXPECT_EQ(ppu.t, 0x3D6F);
    write(6, 0xF0);
    EXPECT_EQ(ppu.t, 0x3DF0);
    EXPECT_EQ(ppu.v, 0x3DF0);
    write(0, 0x01);
    EXPECT_EQ(ppu.t, 0x35F0);
    EXPECT_EQ(ppu.v, 0x3DF0);

    // $2002 resets the toggle between the two $2006 writes.
    write(6, 0x21);
    read(2);
    write(6, 0x22);
    write(6, 0x08);
    EXPECT_EQ(ppu.v, 0x2208);
}

TEST_F(PpuRig, RenderingCopiesScrollIntoV) {
    write(1, 0x08);
    at(241, 10);
    write(5, 0x2B);  // coarse X 5, fine X 3
    write(5, 0x5E);  // coarse Y 11, fine Y 6
    write(0, 0x02);  // nametable $2800
    EXPECT_EQ(ppu.t, 0x6965) << "fine Y 6, nametable 2, coarse Y 11, coarse X 5";
    at(261, 257);
    ppu.v = 0x7FFF;  // every bit set, so that what the copy clears shows
    ppu_run_to(ppu.dot_clock + 1);
    // Coarse X 5 and horizontal nametable bit 0 from t; fine Y 7, vertical
    // nametable bit 1 and coarse Y 31 kept.
    EXPECT_EQ(ppu.v, 0x7BE5) << "horizontal copy at dot 257";
    at(0, 0);
    // Fine Y 6, nametable 2 and coarse Y 11 from t (dots 280-304); coarse X 5
    // advanced by the two prefetched tiles to 7.
    EXPECT_EQ(ppu.v, 0x6967);
    EXPECT_EQ(ppu.line0_t, 0);  // taken at dot 1 of line 0, not yet
    at(0, 2);
    EXPECT_EQ(ppu.line0_t, 0x6965);
    EXPECT_EQ(ppu.line0_fine_x, 3);
    EXPECT_EQ(ppu.line0_ctrl, 0x02);
}

TEST_F(PpuRig, DataPortReadsWritesAndIncrements) {
    // Pattern space (CHR RAM), increment 1.
    set_addr(0x0010);
    write(7, 0xAB);
    EXPECT_EQ(cart.chr_ram[0x10], 0xAB);
    EXPECT_EQ(ppu.v, 0x0011);

    // Increment 32; nametable through the vertical mirroring map.
    write(0, 0x04);
    set_addr(0x2801);
    write(7, 0x55);
    EXPECT_EQ(ppu.vram[0x001], 0x55);
    EXPECT_EQ(ppu.v, 0x2821);
    write(0, 0x00);

    // Buffered reads below $3F00.
    ppu.read_buffer = 0x99;
    set_addr(0x2001);
    EXPECT_EQ(read(7), 0x99);
    set_addr(0x0010);
    EXPECT_EQ(read(7), 0x55);
    EXPECT_EQ(read(7), 0xAB);

    // Palette: $3F10 is $3F00, $3F11 is its own entry; values keep 6 bits;
    // reads are immediate and refill the buffer from the nametable under them.
    set_addr(0x3F10);
    write(7, 0xFF);
    write(7, 0x2A);
    EXPECT_EQ(ppu.palette[0x00], 0x3F);
    EXPECT_EQ(ppu.palette[0x11], 0x2A);
    set_addr(0x3F14);
    write(7, 0x13);
    EXPECT_EQ(ppu.palette[0x04], 0x13);
    ppu.vram[0x400 + 0x300] = 0x77;
    set_addr(0x3F00);
    EXPECT_EQ(read(7), 0x3F);
    EXPECT_EQ(ppu.read_buffer, 0x77);
    write(1, 0x01);
    set_addr(0x3F04);
    EXPECT_EQ(read(7), 0x10) << "greyscale masks palette reads";
}

// What register reads return and leave in the $2007 read buffer: the latch
// fills the bits no register drives (status bits 4-0, palette bits 7-6, every
// bit of the write-only registers), OAM attribute bits 4-2 read 0, reads
// below $3F00 give the old buffer, palette reads the entry at once and the
// nametable byte under it in the buffer, also during rendering.
TEST_F(PpuRig, ReadBufferAndOpenBusBits) {
    struct row {
        const char *name;
        void (*setup)();
        int reg;
        uint8_t want;
        int buffer;  // the buffer afterwards; -1: not checked
    };
    // Latch $C0 from a write to $2003 (it changes nothing else read here).
    static const auto latch_c0 = [] { write(3, 0xC0); };
    const row rows[] = {
        {"palette read takes bits 7-6 from the latch",
         [] {
             ppu.palette[1] = 0x2A;
             ppu.vram[0x400 + 0x301] = 0x66;  // $2F01 under $3F01, vertical mirroring
             set_addr(0x3F01);
             latch_c0();
         },
         7, 0xEA, 0x66},
        {"palette read under greyscale",
         [] {
             ppu.palette[1] = 0x2A;
             write(1, 0x01);
             set_addr(0x3F01);
             latch_c0();
         },
         7, 0xE0, -1},
        {"nametable read gives the old buffer",
         [] {
             ppu.vram[5] = 0x31;
             set_addr(0x2005);
             ppu.read_buffer = 0x99;
         },
         7, 0x99, 0x31},
        {"pattern read gives the old buffer",
         [] {
             cart.chr_ram[0x123] = 0x42;
             set_addr(0x0123);
             ppu.read_buffer = 0x98;
         },
         7, 0x98, 0x42},
        {"read while rendering fills the buffer from v",
         [] {
             ppu.vram[0] = 0x44;
             write(1, 0x18);
             at(10, 100);
             set_addr(0x2000);
             ppu.read_buffer = 0x97;
         },
         7, 0x97, 0x44},
        {"status bits 4-0 from the latch",
         [] {
             ppu.status = 0xA0;
             write(3, 0x1F);
         },
         2, 0xBF, -1},
        {"ctrl reads the latch", [] { write(0, 0x5A); }, 0, 0x5A, -1},
        {"mask reads the latch", [] { write(1, 0x06); }, 1, 0x06, -1},
        {"OAM address reads the latch", [] { write(3, 0x77); }, 3, 0x77, -1},
        {"scroll reads the latch", [] { write(5, 0x33); }, 5, 0x33, -1},
        {"address reads the latch", [] { write(6, 0x21); }, 6, 0x21, -1},
        {"OAM attribute bits 4-2 read 0",
         [] {
             ppu.oam[2] = 0xFF;
             write(3, 0x02);
             write(0, 0xFF);
         },
         4, 0xE3, -1},
    };
    for (const row &r : rows) {
        SetUp();
        r.setup();
        EXPECT_EQ(read(r.reg), r.want) << r.name;
        if (r.buffer >= 0) {
            EXPECT_EQ(ppu.read_buffer, r.buffer) << r.name;
        }
        EXPECT_EQ(ppu.io_latch, r.want) << r.name << ": a read leaves its value in the latch";
    }
}

// OAM DMA from page $20 reads the picture processor's registers: every eighth
// byte is a $2007 read, which returns the buffer, refills it and advances v.
TEST_F(PpuRig, OamDmaFromRegisterPageReadsTheDataPort) {
    for (int i = 0; i < 40; i++) ppu.vram[0x100 + i] = (uint8_t)(0x80 + i);
    set_addr(0x2100);
    ppu.read_buffer = 0x11;
    cpu.cycles = ppu.dot_clock / 3 + 1;
    ppu_oam_dma(0x20);
    EXPECT_EQ(ppu.v, 0x2100 + 32);
    EXPECT_EQ(ppu.oam[7], 0x11);
    for (int k = 1; k < 32; k++) EXPECT_EQ(ppu.oam[8 * k + 7], 0x80 + k - 1) << k;
    EXPECT_EQ(ppu.read_buffer, 0x80 + 31);
}

TEST_F(PpuRig, DataPortDropsWritesToChrRom) {
    uint8_t rom[8192] = {};
    rom[0x20] = 0x5A;
    mapper.chr_is_ram = 0;
    for (int i = 0; i < 8; i++) mapper.chr_ptr[i] = rom + i * 1024;
    set_addr(0x0020);
    write(7, 0x11);
    EXPECT_EQ(rom[0x20], 0x5A);
    EXPECT_EQ(ppu.v, 0x0021);
    set_addr(0x0020);
    read(7);
    EXPECT_EQ(read(7), 0x5A);
}

TEST_F(PpuRig, DataPortDuringRenderingBumpsCoarseXAndY) {
    write(1, 0x18);
    at(10, 100);
    set_addr(0x0000);
    read(7);
    EXPECT_EQ(ppu.v, 0x1001);
    at(245, 0);
    set_addr(0x0000);
    read(7);
    EXPECT_EQ(ppu.v, 0x0001) << "outside rendering lines the plain increment";
}

TEST_F(PpuRig, OamPortMasksAttributeBytesAndAdvancesOnWriteOnly) {
    write(3, 0x00);
    for (int i = 0; i < 4; i++) write(4, 0xFF);
    EXPECT_EQ(ppu.oam_addr, 4);
    const uint8_t expect[4] = {0xFF, 0xFF, 0xE3, 0xFF};
    for (int i = 0; i < 4; i++) {
        write(3, (uint8_t)i);
        EXPECT_EQ(read(4), expect[i]) << i;
        EXPECT_EQ(read(4), expect[i]) << "reads do not advance";
        EXPECT_EQ(ppu.oam_addr, i);
    }
    // Writes advance also while rendering.
    write(1, 0x18);
    at(10, 50);
    write(3, 0x10);
    write(4, 0x12);
    EXPECT_EQ(ppu.oam[0x10], 0x12);
    EXPECT_EQ(ppu.oam_addr, 0x11);
    at(10, 300);
    EXPECT_EQ(ppu.oam_addr, 0) << "sprite fetch dots clear the OAM address";
}

TEST_F(PpuRig, OamDmaCopiesFromOamAddrAndTakes513Or514Cycles) {
    uint8_t saved_ram[2048];
    memcpy(saved_ram, ram, sizeof ram);
    for (int i = 0; i < 256; i++) ram[0x200 + i] = (uint8_t)(i ^ 0x5A);
    const uint64_t dots = ppu.dot_clock;

    cpu.cycles = 1000;
    write(3, 5);
    ppu_oam_dma(0x02);
    EXPECT_EQ(cpu.cycles, 1000u + 513);
    EXPECT_EQ(ppu.oam_addr, 5);
    for (int i = 0; i < 256; i++) ASSERT_EQ(ppu.oam[(5 + i) & 0xFF], i ^ 0x5A) << i;

    cpu.cycles = 1001;
    ppu_oam_dma(0x02);
    EXPECT_EQ(cpu.cycles, 1001u + 514);
    EXPECT_EQ(ppu.dot_clock, dots + 3000) << "only the $2003 write caught up; DMA does not step";
    memcpy(ram, saved_ram, sizeof ram);
}

TEST_F(PpuRig, RenderingOffShowsPaletteEntryUnderV) {
    distinct_palette();
    struct Case {
        uint16_t v;
        uint8_t mask;
        uint8_t colour;
    };
    const Case cases[] = {
        {0x3F05, 0x00, 0x25},
        {0x3F05, 0x01, 0x20},  // greyscale
        {0x3F15, 0x00, 0x35},
        {0x3F10, 0x00, 0x0F},  // mirror of the backdrop
        {0x2005, 0x00, 0x0F},  // outside palette space: backdrop
        {0x2005, 0x06, 0x0F},  // left-column bits alone do not render
    };
    for (const Case &c : cases) {
        write(1, c.mask);
        set_addr(c.v);
        frames(1);
        int wrong = 0;
        for (int i = 0; i < 240 * 256; i++) wrong += ppu.fb[i] != c.colour;
        EXPECT_EQ(wrong, 0) << std::hex << "v " << c.v << " mask " << int(c.mask);
    }
}

TEST_F(PpuRig, NineSpritesOnALineWithAndWithoutTheLimit) {
    struct Case {
        int sprites;
        uint8_t no_limit;
        bool overflow;
        bool ninth_shown;
    };
    const Case cases[] = {
        {8, 0, false, false},
        {9, 0, true, false},
        {9, 1, true, true},
    };
    for (const Case &c : cases) {
        ppu_bare_reset();  // a fresh machine for each case, CHR RAM kept
        ppu_no_sprite_limit = c.no_limit;
        solid_tile(1, 1);
        distinct_palette();
        hide_sprites();
        for (int i = 0; i < c.sprites; i++) put_sprite(i, 49, 1, 0, i * 16);
        write(1, 0x1E);
        at(241, 0);
        EXPECT_EQ((ppu.status & 0x20) != 0, c.overflow) << c.sprites << "/" << int(c.no_limit);
        for (int i = 0; i < 9; i++) {
            bool shown = i < 8 ? i < c.sprites : c.ninth_shown;
            uint8_t expect = shown ? spr_colour(0, 1) : 0x0F;
            for (int y : {50, 57}) EXPECT_EQ(pixel(y, i * 16 + 3), expect) << "sprite " << i << " line " << y;
        }
        EXPECT_EQ(pixel(49, 3), 0x0F);
        EXPECT_EQ(pixel(58, 3), 0x0F);
    }
}

// The overflow flag as the console sets it: after the eighth sprite in range
// its search steps to the next sprite and the next byte together, so a tile,
// attribute or X byte can pass for a Y in range, and a real ninth sprite can
// be stepped over (NESdev wiki, "PPU sprite evaluation"). Sprites 0-7 are on
// the line in every case; the rest as the row says.
TEST_F(PpuRig, OverflowFollowsTheConsolesFaultySearch) {
    struct row {
        const char *name;
        void (*more)();
        bool overflow;
    } rows[] = {
        {"a ninth sprite next", [] { put_sprite(8, 48, 0, 0, 0); }, true},
        {"no ninth sprite", [] {}, false},
        {"sprite 9's tile byte read as its Y", [] { put_sprite(9, 0xFF, 48, 0xFF, 0xFF); }, true},
        {"sprite 10's attribute byte read as its Y", [] { put_sprite(10, 0xFF, 0xFF, 48, 0xFF); }, true},
        {"a ninth sprite stepped over", [] { put_sprite(9, 48, 0xFF, 0xFF, 0xFF); }, false},
        {"sprite 12's Y read again after a full turn of the bytes",
         [] { put_sprite(12, 48, 0xFF, 0xFF, 0xFF); }, true},
    };
    for (const row &r : rows) {
        SetUp();
        memset(ppu.oam, 0xFF, sizeof ppu.oam);
        for (int i = 0; i < 8; i++) put_sprite(i, 48, 0, 0, 0);
        r.more();
        write(1, 0x18);
        at(50, 258);  // sprites for line 51 were evaluated at dot 257
        EXPECT_EQ((ppu.status & 0x20) != 0, r.overflow) << r.name;
    }
}

// The overflow flag's dot: the console's evaluation (dots 65-256) sets it when
// it compares the byte it takes for the ninth sprite's Y, at dot 114 + 2 i
// for OAM sprite i (the first eight in range take 8 dots each, every other
// sprite 2, starting at dot 65; NESdev wiki, "PPU sprite evaluation"). Each
// row reads $2002 in the CPU cycle before the first one whose read sees that
// dot (a read samples one dot before its cycle's end), and in that one.
TEST_F(PpuRig, OverflowFlagRisesAtTheDotOfTheNinthSprite) {
    struct row {
        const char *name;
        int line;
        std::vector<int> on_line;  // sprites whose Y puts them on the line
        int dot;                   // worked out by hand from the rule above
        std::vector<int> tile_y;   // sprites whose tile byte holds the line
        int tall_ninth;            // with 8x16 sprites: the ninth, 15 lines up; else -1
    } rows[] = {
        {"ninth sprite early in OAM", 100, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 130, {}, -1},
        {"ninth sprite late in OAM", 100, {55, 56, 57, 58, 59, 60, 61, 62, 63}, 240, {}, -1},
        {"ninth sprite on the first line", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 130, {}, -1},
        {"ninth sprite on the last line", 239, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 130, {}, -1},
        {"ninth sprite long after the eighth", 100, {0, 1, 2, 3, 4, 5, 6, 7, 60}, 234, {}, -1},
        {"tile byte of sprite 9 taken for its Y", 100, {0, 1, 2, 3, 4, 5, 6, 7}, 132, {9}, -1},
        {"8x16 sprites, the ninth 15 lines up", 100, {10, 11, 12, 13, 14, 15, 16, 17}, 150, {}, 18},
    };
    for (const row &r : rows) {
        SetUp();
        hide_sprites();
        for (int i : r.on_line) put_sprite(i, r.line, 0, 0, 0);
        for (int i : r.tile_y) ppu.oam[i * 4 + 1] = (uint8_t)r.line;
        if (r.tall_ninth >= 0) put_sprite(r.tall_ninth, r.line - 15, 0, 0, 0);
        write(0, r.tall_ninth >= 0 ? 0x20 : 0x00);
        write(1, 0x18);
        end_frame();
        at(r.line, 0);
        const uint64_t flag_clock = ppu.dot_clock + (uint64_t)r.dot;
        // The first cycle c whose read runs the dot: flag_clock < 3 c - 1.
        const uint64_t first = (flag_clock + 4) / 3;
        cpu.cycles = first - 1;
        EXPECT_EQ(read(2) & 0x20, 0) << r.name << ": a cycle early";
        cpu.cycles = first;
        EXPECT_EQ(read(2) & 0x20, 0x20) << r.name;
    }
}

// Rendering turned off during the evaluation: the flag that the console had
// set by then stays, and one it had not set never comes.
TEST_F(PpuRig, OverflowFlagWhenRenderingStopsMidLine) {
    for (int dot : {130, 131}) {
        SetUp();
        hide_sprites();
        for (int i = 0; i < 9; i++) put_sprite(i, 100, 0, 0, 0);
        write(1, 0x18);
        end_frame();
        at(100, dot);  // dots before `dot` have run
        write(1, 0x00);
        at(241, 0);
        EXPECT_EQ(ppu.status & 0x20, dot > 130 ? 0x20 : 0) << "rendering off at dot " << dot;
    }
}

TEST_F(PpuRig, SpriteZeroHit) {
    struct Case {
        const char *name;
        int y, x;
        uint8_t attr;
        uint8_t mask;
        bool hit;
    };
    // Opaque background on lines 40-63 and 232-239, transparent elsewhere.
    const Case cases[] = {
        {"over opaque background", 49, 100, 0x00, 0x1E, true},
        {"over transparent background", 9, 100, 0x00, 0x1E, false},
        {"behind the background still hits", 49, 100, 0x20, 0x1E, true},
        {"only at x 255", 49, 255, 0x00, 0x1E, false},
        {"x 254 and 255", 49, 254, 0x00, 0x1E, true},
        {"left column, both shown", 49, 0, 0x00, 0x1E, true},
        {"left column, background clipped", 49, 0, 0x00, 0x1C, false},
        {"left column, sprites clipped", 49, 0, 0x00, 0x1A, false},
        {"background off", 49, 100, 0x00, 0x16, false},
        {"sprites off", 49, 100, 0x00, 0x0E, false},
        {"last visible line", 238, 100, 0x00, 0x1E, true},
        {"below the picture", 239, 100, 0x00, 0x1E, false},
    };
    for (const Case &c : cases) {
        ppu_bare_reset();  // a fresh machine for each case, CHR RAM kept
        solid_tile(1, 1);
        solid_tile(2, 2);
        for (int col = 0; col < 32; col++) {
            for (int row = 5; row < 8; row++) put_tile(col, row, 1);
            put_tile(col, 29, 1);
        }
        hide_sprites();
        put_sprite(0, c.y, 2, c.attr, c.x);
        write(1, c.mask);
        end_frame();
        at(241, 0);
        EXPECT_EQ((ppu.status & 0x40) != 0, c.hit) << c.name;
    }
}

TEST_F(PpuRig, SpriteZeroHitAtTheDotOfItsPixel) {
    solid_tile(1, 1);
    solid_tile(2, 1);
    for (int col = 0; col < 32; col++) put_tile(col, 6, 1);
    hide_sprites();
    put_sprite(0, 49, 2, 0, 100);
    write(1, 0x1E);
    end_frame();
    at(50, 101);  // pixel x is composed at dot x + 1
    EXPECT_EQ(ppu.status & 0x40, 0);
    ppu_run_to(ppu.dot_clock + 1);
    EXPECT_EQ(ppu.status & 0x40, 0x40);
}

TEST_F(PpuRig, OnlyOamSpriteZeroHits) {
    solid_tile(1, 1);
    solid_tile(2, 1);
    for (int col = 0; col < 32; col++) put_tile(col, 6, 1);
    hide_sprites();
    put_sprite(0, 9, 2, 0, 100);   // sprite 0 over transparent background
    put_sprite(1, 49, 2, 0, 100);  // sprite 1 over opaque background
    write(1, 0x1E);
    end_frame();
    at(241, 0);
    EXPECT_EQ(ppu.status & 0x40, 0);
}

TEST_F(PpuRig, BackgroundAndSpritePriority) {
    solid_tile(1, 1);
    solid_tile(2, 2);
    distinct_palette();
    for (int col = 0; col < 32; col++) put_tile(col, 6, 1);  // lines 48-55
    put_palette(12, 6, 2);                                  // x 96-111: palette 2
    hide_sprites();
    put_sprite(0, 49, 2, 0x21, 40);  // behind, palette 1
    put_sprite(1, 49, 2, 0x02, 40);  // in front but after sprite 0
    put_sprite(2, 49, 2, 0x03, 60);  // in front, palette 3
    put_sprite(3, 59, 2, 0x20, 60);  // behind, over transparent background
    write(1, 0x1E);
    end_frame();
    at(241, 0);
    EXPECT_EQ(pixel(50, 20), bg_colour(0, 1));
    EXPECT_EQ(pixel(50, 100), bg_colour(2, 1));
    EXPECT_EQ(pixel(50, 42), bg_colour(0, 1)) << "the first sprite decides, and it is behind";
    EXPECT_EQ(pixel(56, 42), spr_colour(1, 2)) << "behind over backdrop shows";
    EXPECT_EQ(pixel(50, 62), spr_colour(3, 2));
    EXPECT_EQ(pixel(62, 62), spr_colour(0, 2));
    EXPECT_EQ(pixel(40, 62), 0x0F);

    // Left column clipping of both layers, and greyscale.
    put_sprite(0, 49, 2, 0x00, 4);  // x 4-11
    write(1, 0x18);
    end_frame();
    at(241, 0);
    EXPECT_EQ(pixel(50, 3), 0x0F);
    EXPECT_EQ(pixel(50, 5), 0x0F);
    EXPECT_EQ(pixel(50, 9), spr_colour(0, 2));
    write(1, 0x1F);
    end_frame();
    at(241, 0);
    // Greyscale keeps the colours' bits 5-4: $21 and $32 show as $20 and $30.
    ASSERT_EQ(bg_colour(0, 1), 0x21);
    ASSERT_EQ(spr_colour(0, 2), 0x32);
    EXPECT_EQ(pixel(50, 3), 0x20);
    EXPECT_EQ(pixel(50, 5), 0x30);
}

TEST_F(PpuRig, FineAndCoarseScrollMoveTheBackground) {
    solid_tile(1, 3);
    distinct_palette();
    put_tile(10, 6, 1);  // x 80-87, lines 48-55 unscrolled
    write(1, 0x0A);
    at(241, 0);
    write(5, 0x0B);  // scroll x 11: tile 10 now at x 69-76
    write(5, 0x04);  // scroll y 4: lines 44-51
    end_frame();
    at(241, 0);
    EXPECT_EQ(pixel(44, 68), 0x0F);
    EXPECT_EQ(pixel(44, 69), bg_colour(0, 3));
    EXPECT_EQ(pixel(51, 76), bg_colour(0, 3));
    EXPECT_EQ(pixel(51, 77), 0x0F);
    EXPECT_EQ(pixel(43, 70), 0x0F);
    EXPECT_EQ(pixel(52, 70), 0x0F);
}

TEST_F(PpuRig, TallSpritesTakeTableFromTileBitAndFlipAcrossBothHalves) {
    // Tile 3 in 8x16 mode: pattern table $1000, top half tile $102, bottom $103.
    for (int r = 0; r < 8; r++) {
        cart.chr_ram[0x1020 + r] = 0xFF;       // top: value 1
        cart.chr_ram[0x1030 + 8 + r] = 0xFF;   // bottom: value 2
    }
    distinct_palette();
    hide_sprites();
    put_sprite(0, 49, 3, 0x00, 40);
    put_sprite(1, 49, 3, 0x80, 80);  // vertical flip
    write(0, 0x20);
    write(1, 0x1E);
    end_frame();
    at(241, 0);
    for (int y = 50; y < 66; y++) {
        int top = y < 58;
        EXPECT_EQ(pixel(y, 42), spr_colour(0, top ? 1 : 2)) << y;
        EXPECT_EQ(pixel(y, 82), spr_colour(0, top ? 2 : 1)) << y;
    }
    EXPECT_EQ(pixel(66, 42), 0x0F);
}

TEST_F(PpuRig, LineMaskCopiesMaskAtDotOne) {
    write(1, 0x1E);
    at(100, 1);
    write(1, 0x3F);  // before dot 1 runs: this line gets it
    at(150, 2);
    write(1, 0x9E);  // after dot 1: the next line gets it
    at(241, 0);
    EXPECT_EQ(ppu.line_mask[99], 0x1E);
    EXPECT_EQ(ppu.line_mask[100], 0x3F);
    EXPECT_EQ(ppu.line_mask[150], 0x3F);
    EXPECT_EQ(ppu.line_mask[151], 0x9E);
}

TEST_F(PpuRig, LineZeroSnapshotTakesChrBanks) {
    const uint16_t banks[8] = {7, 6, 5, 4, 3, 2, 1, 0};
    memcpy(mapper.chr_bank, banks, sizeof banks);
    at(0, 2);
    EXPECT_EQ(memcmp(ppu.line0_chr_bank, banks, sizeof banks), 0);
}
