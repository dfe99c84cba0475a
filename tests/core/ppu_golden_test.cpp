// Pins the picture processor's exact results: ROMs run whole frames and every
// frame's observable machine state is hashed (the stored PPU record, the
// picture, the HD planes and palette snapshots when captured, CHR RAM, the CPU
// record, the board record without its pointers and the MMC3 clock count).
// The golden values were taken from the plain one-dot-per-step picture
// processor; any faster form must reproduce them bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cart.h"
#include "core/cpu.h"
#include "core/mapper.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "rom_builder.h"

namespace {

// 64-bit FNV-1a.
struct fnv {
    uint64_t h = 0xCBF29CE484222325ull;
    void add(const void *p, size_t n) {
        const uint8_t *b = (const uint8_t *)p;
        for (size_t i = 0; i < n; i++) {
            h ^= b[i];
            h *= 0x100000001B3ull;
        }
    }
    void add64(uint64_t v) { add(&v, sizeof v); }
};

// Hash of everything a frame leaves behind that the picture processor shapes.
uint64_t frame_hash() {
    fnv f;
    f.add(&ppu, PPU_STATE_SIZE);
    f.add(ppu.fb, sizeof ppu.fb);
    if (ppu_hd_capture) {
        f.add(ppu.hd_bg, sizeof ppu.hd_bg);
        f.add(ppu.hd_spr, sizeof ppu.hd_spr);
        f.add(ppu.pal_snap, sizeof ppu.pal_snap);
        f.add(&ppu.pal_snap_count, 1);
        f.add(&ppu.pal_snap_cur, 1);
    }
    f.add(cart.chr_ram, sizeof cart.chr_ram);
    f.add(&cpu, sizeof cpu);
    f.add(&mapper, offsetof(nes_mapper, prg_ptr));
    f.add(&mapper.prg_bank, sizeof mapper - offsetof(nes_mapper, prg_bank));
    f.add64(sys.mmc3_clocks);
    return f.h;
}

// ------------------------------------------------------------ stress cartridge

// A minimal 6502 emitter with forward labels for the stress program.
struct emitter {
    std::vector<uint8_t> &prg;  // 32 KB at $8000
    uint16_t pc;
    struct fixup {
        uint16_t at;
        int label;
    };
    std::vector<int> labels = std::vector<int>(64, -1);
    std::vector<fixup> fixups;

    void org(uint16_t a) { pc = a; }
    void b(uint8_t v) { prg[pc++ - 0x8000] = v; }
    void op(uint8_t o) { b(o); }
    void op(uint8_t o, uint8_t v) { b(o), b(v); }
    void op16(uint8_t o, uint16_t a) { b(o), b((uint8_t)a), b((uint8_t)(a >> 8)); }
    void label(int n) { labels[n] = pc; }
    void branch(uint8_t o, int n) {
        b(o);
        fixups.push_back({pc, n});
        b(0);
    }
    void finish() {
        for (const fixup &f : fixups) prg[f.at - 0x8000] = (uint8_t)(labels[f.label] - (f.at + 1));
    }
};

enum : uint8_t {
    LDA_IMM = 0xA9, LDA_ZP = 0xA5, LDA_ABS = 0xAD, LDA_ABSX = 0xBD, LDX_IMM = 0xA2, LDX_ZP = 0xA6,
    LDY_IMM = 0xA0, STA_ZP = 0x85, STA_ABS = 0x8D, STA_ABSX = 0x9D, INC_ZP = 0xE6, INC_ABSX = 0xFE,
    DEC_ABS = 0xCE, INX = 0xE8, DEY = 0x88, TXA = 0x8A, TAX = 0xAA, TXS = 0x9A, AND_IMM = 0x29,
    ORA_IMM = 0x09, EOR_ZP = 0x45, ADC_IMM = 0x69, ADC_ZP = 0x65, ASL_A = 0x0A, LSR_A = 0x4A, CLC = 0x18,
    CPX_IMM = 0xE0, BNE = 0xD0, BEQ = 0xF0, BPL = 0x10, BIT_ABS = 0x2C, JMP_ABS = 0x4C, PHA = 0x48,
    PLA = 0x68, RTI = 0x40, SEI = 0x78, CLI = 0x58, CLD = 0xD8,
};

// Tables in the fixed last bank.
constexpr uint16_t OAM_TABLE = 0xF000, PAL_TABLE = 0xF100, NT_TABLE = 0xF200, MASK_TABLE = 0xF300;

// An MMC3 cartridge (32 KB PRG, 32 KB CHR ROM) whose program keeps the
// picture processor busy: 64 sprites with overfull lines, flips, priorities
// and moving positions; scroll, pattern tables, sprite size, mirroring, CHR
// banks and mask changing every frame; an MMC3 interrupt every 14 lines that
// alternately switches rendering off to rewrite a palette entry (backdrop
// through v, palette snapshots) and pokes $2005, $2007 and $2004 mid-frame;
// the main loop polls $2002.
std::vector<uint8_t> stress_rom() {
    test_rom r = rom_make(2, 4, BOARD_MMC3);
    uint32_t seed = 12345;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return (uint8_t)(seed >> 16);
    };
    for (size_t i = 0; i < r.chr.size(); i++) r.chr[i] = ((i / 16) % 5 == 3) ? 0 : rnd();

    std::vector<uint8_t> &prg = r.prg;
    std::fill(prg.begin(), prg.end(), 0xEA);
    for (int i = 0; i < 64; i++) {
        uint8_t *s = &prg[OAM_TABLE - 0x8000 + i * 4];
        s[0] = i < 20 ? (uint8_t)(30 + (i & 3)) : i < 40 ? rnd() : (uint8_t)(100 + (i & 7) * 2);
        s[1] = rnd();
        s[2] = rnd() & 0xE3;
        s[3] = rnd();
    }
    for (int i = 0; i < 32; i++) prg[PAL_TABLE - 0x8000 + i] = rnd() & 0x3F;
    for (int i = 0; i < 256; i++) prg[NT_TABLE - 0x8000 + i] = rnd();
    const uint8_t masks[8] = {0x1E, 0x18, 0x1F, 0x0A, 0x14, 0xFE, 0x16, 0x00};
    memcpy(&prg[MASK_TABLE - 0x8000], masks, 8);

    emitter e{prg, 0x8000, std::vector<int>(64, -1), {}};
    // Reset.
    e.op(SEI), e.op(CLD), e.op(LDX_IMM, 0xFF), e.op(TXS);
    e.op(LDA_IMM, 0x40), e.op16(STA_ABS, 0x4017);  // no frame interrupt
    e.op(LDA_IMM, 0), e.op16(STA_ABS, 0x2000), e.op16(STA_ABS, 0x2001);
    for (int n = 0; n < 2; n++) {
        e.label(n);
        e.op16(BIT_ABS, 0x2002), e.branch(BPL, n);
    }
    e.op(LDX_IMM, 0);
    e.label(2);
    e.op16(LDA_ABSX, OAM_TABLE), e.op16(STA_ABSX, 0x0200), e.op(INX), e.branch(BNE, 2);
    e.op(LDA_IMM, 0x3F), e.op16(STA_ABS, 0x2006), e.op(LDA_IMM, 0), e.op16(STA_ABS, 0x2006);
    e.op(LDX_IMM, 0);
    e.label(3);
    e.op16(LDA_ABSX, PAL_TABLE), e.op16(STA_ABS, 0x2007), e.op(INX), e.op(CPX_IMM, 32), e.branch(BNE, 3);
    e.op(LDA_IMM, 0x20), e.op16(STA_ABS, 0x2006), e.op(LDA_IMM, 0), e.op16(STA_ABS, 0x2006);
    e.op(STA_ZP, 0x02), e.op(LDY_IMM, 16);
    e.label(4);
    e.op(LDX_IMM, 0);
    e.label(5);
    e.op16(LDA_ABSX, NT_TABLE), e.op(EOR_ZP, 0x02), e.op16(STA_ABS, 0x2007), e.op(INX), e.branch(BNE, 5);
    e.op(INC_ZP, 0x02), e.op(DEY), e.branch(BNE, 4);
    e.op(LDA_IMM, 30), e.op16(STA_ABS, 0xC000), e.op16(STA_ABS, 0xC001), e.op16(STA_ABS, 0xE001);
    e.op(LDA_IMM, 0), e.op(STA_ZP, 0x00), e.op(STA_ZP, 0x01);
    e.op(LDA_IMM, 0x1E), e.op(STA_ZP, 0x03);
    e.op(CLI);
    e.op(LDA_IMM, 0x80), e.op16(STA_ABS, 0x2000), e.op(LDA_IMM, 0x1E), e.op16(STA_ABS, 0x2001);
    e.label(6);
    e.op(INC_ZP, 0x10), e.op16(LDA_ABS, 0x2002), e.op16(JMP_ABS, (uint16_t)e.labels[6]);

    // NMI at $9000.
    e.org(0x9000);
    e.op(PHA), e.op(TXA), e.op(PHA);
    e.op(INC_ZP, 0x00);
    e.op(LDX_IMM, 0);
    e.label(10);
    e.op16(INC_ABSX, 0x0203), e.op(TXA), e.op(CLC), e.op(ADC_IMM, 12), e.op(TAX), e.op(CPX_IMM, 240),
        e.branch(BNE, 10);
    e.op16(DEC_ABS, 0x0200);
    e.op(LDA_IMM, 2), e.op16(STA_ABS, 0x4014);
    e.op16(LDA_ABS, 0x2002);
    e.op(LDA_ZP, 0x00), e.op(AND_IMM, 0x3B), e.op(ORA_IMM, 0x80), e.op16(STA_ABS, 0x2000);
    e.op(LDA_ZP, 0x00), e.op16(STA_ABS, 0x2005);
    e.op(LDA_ZP, 0x00), e.op(ASL_A), e.op(CLC), e.op(ADC_ZP, 0x00), e.op16(STA_ABS, 0x2005);
    e.op(LDA_ZP, 0x00), e.op(LSR_A), e.op(LSR_A), e.op(LSR_A), e.op(AND_IMM, 7), e.op(TAX);
    e.op16(LDA_ABSX, MASK_TABLE), e.op16(STA_ABS, 0x2001), e.op(STA_ZP, 0x03);
    e.op(LDA_ZP, 0x00), e.op(AND_IMM, 0x3F), e.op(CLC), e.op(ADC_IMM, 8);
    e.op16(STA_ABS, 0xC000), e.op16(STA_ABS, 0xC001), e.op16(STA_ABS, 0xE001);
    // CHR banks: R2 and R0 follow the frame count, the A12 inversion bit 7
    // follows frame bit 6.
    e.op(LDA_ZP, 0x00), e.op(AND_IMM, 0x40), e.op(ASL_A), e.op(ORA_IMM, 2), e.op16(STA_ABS, 0x8000);
    e.op(LDA_ZP, 0x00), e.op(LSR_A), e.op(LSR_A), e.op(AND_IMM, 0x1F), e.op16(STA_ABS, 0x8001);
    e.op(LDA_ZP, 0x00), e.op(AND_IMM, 0x40), e.op(ASL_A), e.op16(STA_ABS, 0x8000);
    e.op(LDA_ZP, 0x00), e.op(AND_IMM, 0x1E), e.op16(STA_ABS, 0x8001);
    e.op(LDA_ZP, 0x00), e.op(LSR_A), e.op(LSR_A), e.op(LSR_A), e.op(LSR_A), e.op(AND_IMM, 1),
        e.op16(STA_ABS, 0xA000);
    e.op(LDA_IMM, 0), e.op(STA_ZP, 0x01);
    e.op(PLA), e.op(TAX), e.op(PLA), e.op(RTI);

    // IRQ at $9800.
    e.org(0x9800);
    e.op(PHA), e.op(TXA), e.op(PHA);
    e.op16(STA_ABS, 0xE000), e.op16(STA_ABS, 0xE001);
    e.op(LDA_IMM, 13), e.op16(STA_ABS, 0xC000);
    e.op(INC_ZP, 0x01);
    e.op(LDA_ZP, 0x01), e.op(AND_IMM, 1), e.branch(BEQ, 20);
    // Odd: rendering off, one palette entry rewritten, v set by $2006.
    e.op(LDA_IMM, 0), e.op16(STA_ABS, 0x2001);
    e.op(LDA_IMM, 0x3F), e.op16(STA_ABS, 0x2006), e.op(LDA_ZP, 0x01), e.op(AND_IMM, 0x1F),
        e.op16(STA_ABS, 0x2006);
    e.op(LDA_ZP, 0x00), e.op(EOR_ZP, 0x01), e.op(AND_IMM, 0x3F), e.op16(STA_ABS, 0x2007);
    e.op(LDA_ZP, 0x00), e.op(AND_IMM, 0x3F), e.op16(STA_ABS, 0x2006);
    e.op(LDA_ZP, 0x01), e.op(ASL_A), e.op(ASL_A), e.op(ASL_A), e.op(ASL_A), e.op(ASL_A),
        e.op16(STA_ABS, 0x2006);
    e.op(LDA_ZP, 0x03), e.op16(STA_ABS, 0x2001);
    e.op16(JMP_ABS, 0x9900);
    // Even: fine X, $2007 read and write, $2004 read during rendering.
    e.label(20);
    e.op16(LDA_ABS, 0x2002);
    e.op(LDA_ZP, 0x01), e.op16(STA_ABS, 0x2005);
    e.op16(LDA_ABS, 0x2007), e.op16(STA_ABS, 0x2007), e.op16(LDA_ABS, 0x2004);
    e.org(0x9900);
    e.op(PLA), e.op(TAX), e.op(PLA), e.op(RTI);
    e.finish();

    auto vec = [&](uint16_t at, uint16_t v) {
        prg[at - 0x8000] = (uint8_t)v;
        prg[at - 0x8000 + 1] = (uint8_t)(v >> 8);
    };
    vec(0xFFFA, 0x9000);
    vec(0xFFFC, 0x8000);
    vec(0xFFFE, 0x9800);
    std::vector<uint8_t> out(16 + r.prg.size() + r.chr.size());
    memcpy(out.data(), r.header, 16);
    memcpy(out.data() + 16, r.prg.data(), r.prg.size());
    memcpy(out.data() + 16 + r.prg.size(), r.chr.data(), r.chr.size());
    return out;
}

// ------------------------------------------------------------ golden runs

const char *const STRESS = "*stress";
const char *const TESTCART = "*testcart";

struct golden_case {
    const char *rom;          // under the test ROM folder, or STRESS / TESTCART
    int frames;
    uint8_t capture, no_limit;
    int reload_at;            // frame whose state is loaded again 40 frames later; 0: none
    uint64_t golden;
};

std::string rom_path(const char *rom, const test_dir &dir) {
    if (rom == STRESS) {
        std::string p = dir.file("stress.nes");
        write_bytes(p, stress_rom());
        return p;
    }
    if (rom == TESTCART) return HALVRETH_CART_ROM;
    return std::string(HALVRETH_TESTROMS) + "/" + rom;
}

// Loads the ROM with the flags set and runs it, folding every frame's hash
// into one value. Start is pressed now and then.
uint64_t run_case(const golden_case &c, const std::string &path) {
    ppu_hd_capture = c.capture;
    ppu_no_sprite_limit = c.no_limit;
    if (nes_load(path.c_str()) != 0) return 0;
    // Counters and the second pad as left by earlier tests.
    sys.mmc3_clocks = 0;
    nes_set_pad(1, 0);
    std::vector<uint8_t> saved(NES_STATE_SIZE);
    fnv all;
    for (int f = 0; f < c.frames; f++) {
        nes_set_pad(0, (f / 30) % 4 == 1 ? 0x08 : 0);
        nes_run_frame();
        if (c.reload_at && f == c.reload_at) {
            EXPECT_EQ(nes_state_save(saved.data(), saved.size()), 0);
        }
        if (c.reload_at && f == c.reload_at + 40) {
            EXPECT_EQ(nes_state_load(saved.data(), saved.size()), NES_STATE_OK);
        }
        all.add64(frame_hash());
    }
    return all.h;
}

class PpuGolden : public ::testing::TestWithParam<golden_case> {
protected:
    void TearDown() override {
        ppu_hd_capture = 0;
        ppu_no_sprite_limit = 0;
    }
};

TEST_P(PpuGolden, FramesMatchTheReference) {
    const golden_case &c = GetParam();
    test_dir dir;
    std::string path = rom_path(c.rom, dir);
    if (c.rom == TESTCART && read_bytes(path).empty()) GTEST_SKIP() << "test cartridge not built: " << path;
    uint64_t h = run_case(c, path);
    ASSERT_NE(h, 0u) << "cannot load " << path;
    char got[24];
    snprintf(got, sizeof got, "0x%016llXull", (unsigned long long)h);
    EXPECT_EQ(h, c.golden) << c.rom << " capture " << (int)c.capture << " no_limit " << (int)c.no_limit
                           << ": got " << got;
}

const golden_case golden_cases[] = {
    {"sprite_hit_tests_2005.10.05/01.basics.nes", 240, 0, 0, 0, 0x9FB64D6DC5CB4AC5ull},
    {"sprite_hit_tests_2005.10.05/02.alignment.nes", 240, 0, 0, 0, 0x387C55AB7FED066Aull},
    {"sprite_hit_tests_2005.10.05/03.corners.nes", 240, 0, 0, 0, 0xE5B63FAC9B87DFDDull},
    {"sprite_hit_tests_2005.10.05/04.flip.nes", 240, 1, 0, 0, 0x38381D4766EF5EFCull},
    {"sprite_hit_tests_2005.10.05/05.left_clip.nes", 240, 0, 0, 0, 0x2ECAE56B59700EF8ull},
    {"sprite_hit_tests_2005.10.05/06.right_edge.nes", 240, 0, 0, 0, 0x08E451517EEFA5A0ull},
    {"sprite_hit_tests_2005.10.05/07.screen_bottom.nes", 240, 0, 0, 0, 0xB2992D821AF9B165ull},
    {"sprite_hit_tests_2005.10.05/08.double_height.nes", 240, 1, 1, 0, 0x66E5F3BC9115EA79ull},
    {"sprite_hit_tests_2005.10.05/09.timing_basics.nes", 300, 0, 0, 0, 0x3D70D00E83BF1970ull},
    {"sprite_hit_tests_2005.10.05/10.timing_order.nes", 300, 0, 0, 0, 0xD102A18ACD42A166ull},
    {"sprite_hit_tests_2005.10.05/11.edge_timing.nes", 300, 0, 0, 0, 0xBB96F6C6B2D0BCD7ull},
    {"ppu_vbl_nmi/rom_singles/01-vbl_basics.nes", 240, 0, 0, 0, 0xCB631CFDF437DCA5ull},
    {"ppu_vbl_nmi/rom_singles/02-vbl_set_time.nes", 240, 0, 0, 0, 0x211D8D3CEBDA4147ull},
    {"ppu_vbl_nmi/rom_singles/03-vbl_clear_time.nes", 240, 0, 0, 0, 0x04A83DA5C0E780DAull},
    {"ppu_vbl_nmi/rom_singles/04-nmi_control.nes", 240, 0, 0, 0, 0x75D911A1FCC37A44ull},
    {"ppu_vbl_nmi/rom_singles/05-nmi_timing.nes", 300, 0, 0, 0, 0xF96B7A197207FD8Eull},
    {"ppu_vbl_nmi/rom_singles/06-suppression.nes", 300, 0, 0, 0, 0x85811DDDD8EAB526ull},
    {"ppu_vbl_nmi/rom_singles/07-nmi_on_timing.nes", 300, 0, 0, 0, 0x5435A429403887BBull},
    {"ppu_vbl_nmi/rom_singles/08-nmi_off_timing.nes", 300, 0, 0, 0, 0xEA7398938556C9D6ull},
    {"ppu_vbl_nmi/rom_singles/09-even_odd_frames.nes", 240, 1, 0, 0, 0xAA1D259C74900016ull},
    {"ppu_vbl_nmi/rom_singles/10-even_odd_timing.nes", 300, 0, 0, 0, 0xBA303863C27F1BEAull},
    {"mmc3_test_2/rom_singles/1-clocking.nes", 240, 0, 0, 0, 0x3EEBBFEFD429FB00ull},
    {"mmc3_test_2/rom_singles/2-details.nes", 240, 0, 0, 0, 0x9380C537C5D5415Eull},
    {"mmc3_test_2/rom_singles/3-A12_clocking.nes", 240, 1, 0, 0, 0xC47952C0467A3EDCull},
    {"mmc3_test_2/rom_singles/4-scanline_timing.nes", 300, 0, 0, 0, 0xD58412ECEEF485F8ull},
    {"mmc3_test_2/rom_singles/5-MMC3.nes", 240, 0, 0, 0, 0x27B7D3CB57AB1508ull},
    {"instr_test-v5/all_instrs.nes", 300, 0, 0, 0, 0xB186953AA5DA8B82ull},
    {"blargg_ppu_tests_2005.09.15b/palette_ram.nes", 120, 0, 0, 0, 0xBB6A3620C25DADD3ull},
    {"blargg_ppu_tests_2005.09.15b/power_up_palette.nes", 120, 0, 0, 0, 0xD28DD835B6A338E5ull},
    {"blargg_ppu_tests_2005.09.15b/sprite_ram.nes", 120, 0, 0, 0, 0x4D3DDB7ADD02B03Aull},
    {"blargg_ppu_tests_2005.09.15b/vbl_clear_time.nes", 120, 0, 0, 0, 0x61E2B5922F15AB53ull},
    {"blargg_ppu_tests_2005.09.15b/vram_access.nes", 120, 0, 0, 0, 0x88C3B7BE229C088Eull},
    {"nestest/nestest.nes", 300, 1, 0, 0, 0x642E7FBA26F75D72ull},
    {TESTCART, 300, 0, 0, 0, 0xAB1025F57C8CD890ull},
    {TESTCART, 300, 1, 1, 150, 0x4D600EC33CB73B25ull},
    {STRESS, 300, 0, 0, 120, 0x78471D74E8F29395ull},
    {STRESS, 300, 1, 0, 0, 0x741874D6CE93D75Full},
    {STRESS, 300, 0, 1, 0, 0xF49170C2AE49C4C3ull},
    {STRESS, 300, 1, 1, 200, 0xABB9B450E6575BE0ull},
};

INSTANTIATE_TEST_SUITE_P(Roms, PpuGolden, ::testing::ValuesIn(golden_cases));

// ------------------------------------------------------------ chunked runs

// Whatever the step sizes of ppu_run_to, the dots run are the same: one call
// over three frames, calls of irregular length and calls of one dot each leave
// identical machines (MMC3 interrupts from the counter included).
TEST(PpuChunks, AnySplitOfTheDotsGivesTheSameMachine) {
    struct flags_off {
        ~flags_off() { ppu_hd_capture = ppu_no_sprite_limit = 0; }
    } restore_flags;
    test_dir dir;
    ppu_hd_capture = 1;
    ppu_no_sprite_limit = 1;
    ASSERT_EQ(nes_load(rom_path(STRESS, dir).c_str()), 0);
    for (int f = 0; f < 45; f++) nes_run_frame();
    // Both layers on, background from $0000 and sprites from $1000 (so the
    // counter sees A12 rise once per line), the board's interrupt armed;
    // then on to mid-line, so the runs start and end inside lines.
    ppu.mask = 0x1E;
    ppu.ctrl = 0x88;
    mapper.mmc3.irq_latch = 20;
    mapper.mmc3.irq_enabled = 1;
    ppu_run_to(ppu.dot_clock + 1234);

    static nes_ppu ppu0;
    const nes_mapper mapper0 = mapper;
    const nes_cpu cpu0 = cpu;
    const nes_sys sys0 = sys;
    ppu0 = ppu;
    const uint64_t start = ppu.dot_clock, end = start + 3 * 89342;
    auto restore = [&] {
        ppu = ppu0;
        mapper = mapper0;
        cpu = cpu0;
        sys = sys0;
    };

    ppu_run_to(end);
    const uint64_t whole = frame_hash();
    const uint8_t irq_lines = cpu.irq_lines;
    const uint64_t clocks = sys.mmc3_clocks - sys0.mmc3_clocks;

    restore();
    uint32_t seed = 99;
    while (ppu.dot_clock < end) {
        seed = seed * 1103515245u + 12345u;
        ppu_run_to(std::min<uint64_t>(end, ppu.dot_clock + 1 + (seed >> 16) % 700));
    }
    ppu_run_to(end);  // a no-op when already there
    const uint64_t pieces = frame_hash();

    restore();
    while (ppu.dot_clock < end) ppu_run_to(ppu.dot_clock + 1);
    const uint64_t single = frame_hash();

    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(single, whole);
    EXPECT_GT(clocks, 0u) << "the board saw no scanline";
    EXPECT_NE(irq_lines & IRQ_MMC3, 0);
}

}  // namespace
