// Cartridge boards: NROM (0), MMC1 (1) with the SUROM-style outer 256 KB bank,
// MMC3 (4) with its A12 scanline counter, and a fixed 32 KB mapping for every
// other board number. The CPU and PPU windows are rebuilt only when a register
// changes; the bus reads through them directly.
#include "core/mapper.h"

#include <cstring>

#include "core/cart.h"
#include "core/cpu.h"
#include "core/ppu.h"
#include "core/sys.h"

nes_mapper mapper;

// VRAM offsets of the logical nametables $2000, $2400, $2800, $2C00.
static const uint16_t mirror_rows[5][4] = {
    {0, 0, 0x400, 0x400},         // horizontal
    {0, 0x400, 0, 0x400},         // vertical
    {0, 0, 0, 0},                 // single-screen lower
    {0x400, 0x400, 0x400, 0x400}, // single-screen upper
    {0, 0x400, 0x800, 0xC00},     // four-screen
};
static const uint16_t identity_chr[8] = {0, 1, 2, 3, 4, 5, 6, 7};
static const uint8_t mmc3_power_r[8] = {0, 2, 4, 5, 6, 7, 0, 1};

// What the CPU windows show while no cartridge is loaded, so the bus never
// reads through a pointer derived from null.
static const uint8_t empty_bank[8192] = {};

// 8 KB PRG banks of the cartridge (0 when none is loaded).
static uint32_t prg_banks8() { return cart.prg ? cart.prg_size / 8192 : 0; }

static int header_mirroring() {
    if (cart.four_screen) return MIRROR_FOUR_SCREEN;
    return cart.vertical ? MIRROR_VERTICAL : MIRROR_HORIZONTAL;
}

void mapper_set_mirroring(int m) {
    if (m < 0 || m > 4) return;
    memcpy(ppu.nt_map, mirror_rows[m], sizeof ppu.nt_map);
}

// MMC1 PRG windows. PRG above 256 KB (SUROM/SXROM) has an outer bank bit in
// bit 4 of the CHR registers. The board takes it from whichever CHR register
// the PPU's A12 selects; here it comes from the CHR register written last, so
// the PRG mapping never changes in the middle of a frame.
static void mmc1_banks(uint16_t bank[4], uint32_t k) {
    uint32_t n = k / 2 < 16 ? k / 2 : 16;
    if (n == 0) n = 1;
    uint32_t g = mapper.mmc1.prg & 15;
    uint32_t o = 0;
    if (k / 2 > 16) {
        uint8_t chr = (mapper.mmc1.control & 0x10) && mapper.mmc1.last_chr1 ? mapper.mmc1.chr1
                                                                             : mapper.mmc1.chr0;
        o = chr & 0x10;
    }
    uint32_t lo, hi;
    switch ((mapper.mmc1.control >> 2) & 3) {
    case 0:
    case 1:
        lo = (g & 14) % n + o;
        hi = ((g & 14) % n + 1) % n + o;
        break;
    case 2:
        lo = o;
        hi = o + g % n;
        break;
    default:
        lo = o + g % n;
        hi = o + n - 1;
        break;
    }
    bank[0] = (uint16_t)(2 * lo);
    bank[1] = (uint16_t)(2 * lo + 1);
    bank[2] = (uint16_t)(2 * hi);
    bank[3] = (uint16_t)(2 * hi + 1);
}

void mapper_update_pointers() {
    uint32_t k = prg_banks8();
    uint16_t *pb = mapper.prg_bank;
    uint16_t *cb = mapper.chr_bank;
    mapper.chr_is_ram = cart.chr_size == 0 || !cart.chr;
    memcpy(cb, identity_chr, sizeof mapper.chr_bank);

    switch (cart.mapper_id) {
    case BOARD_NROM:
        for (int i = 0; i < 4; i++) pb[i] = (uint16_t)(k > 3 ? i : i & 1);
        break;
    case BOARD_MMC1:
        mmc1_banks(pb, k);
        if (mapper.mmc1.control & 0x10) {
            for (int i = 0; i < 4; i++) {
                cb[i] = (uint16_t)(4 * mapper.mmc1.chr0 + i);
                cb[4 + i] = (uint16_t)(4 * mapper.mmc1.chr1 + i);
            }
        } else {
            for (int i = 0; i < 8; i++) cb[i] = (uint16_t)(4 * (mapper.mmc1.chr0 & 0xFE) + i);
        }
        {
            static const int mmc1_mirroring[4] = {MIRROR_SINGLE_LOWER, MIRROR_SINGLE_UPPER,
                                                  MIRROR_VERTICAL, MIRROR_HORIZONTAL};
            mapper_set_mirroring(mmc1_mirroring[mapper.mmc1.control & 3]);
        }
        break;
    case BOARD_MMC3: {
        const uint8_t *r = mapper.mmc3.r;
        uint16_t last2 = (uint16_t)(k >= 2 ? k - 2 : 0), last1 = (uint16_t)(k >= 1 ? k - 1 : 0);
        if (mapper.mmc3.select & 0x40) {
            pb[0] = last2; pb[1] = r[7]; pb[2] = r[6]; pb[3] = last1;
        } else {
            pb[0] = r[6]; pb[1] = r[7]; pb[2] = last2; pb[3] = last1;
        }
        uint16_t two[4] = {(uint16_t)(r[0] & 0xFE), (uint16_t)((r[0] & 0xFE) + 1),
                           (uint16_t)(r[1] & 0xFE), (uint16_t)((r[1] & 0xFE) + 1)};
        uint16_t one[4] = {r[2], r[3], r[4], r[5]};
        int inv = (mapper.mmc3.select & 0x80) ? 4 : 0;
        for (int i = 0; i < 4; i++) {
            cb[i ^ inv] = two[i];
            cb[(4 + i) ^ inv] = one[i];
        }
        if (cart.four_screen) mapper_set_mirroring(MIRROR_FOUR_SCREEN);
        else mapper_set_mirroring((mapper.mmc3.mirroring & 1) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL);
        break;
    }
    default:
        pb[0] = 0;
        for (int i = 1; i < 4; i++) pb[i] = (uint16_t)(k ? i % k : 0);
        break;
    }

    for (int i = 0; i < 4; i++)
        mapper.prg_ptr[i] = k ? cart.prg + (size_t)(pb[i] % k) * 8192 : empty_bank;
    if (mapper.chr_is_ram) {
        for (int i = 0; i < 8; i++) mapper.chr_ptr[i] = cart.chr_ram + (size_t)(cb[i] & 7) * 1024;
    } else {
        uint32_t c = cart.chr_size / 1024;
        for (int i = 0; i < 8; i++) mapper.chr_ptr[i] = cart.chr + (size_t)(cb[i] % c) * 1024;
    }
}

void mapper_reset() {
    mapper.mmc3 = mapper_mmc3{};
    memcpy(mapper.mmc3.r, mmc3_power_r, sizeof mapper.mmc3.r);
    mapper.mmc3.mirroring = cart.vertical ? 0 : 1;
    mapper.mmc3.ram_protect = 0x80;
    mapper.mmc1 = mapper_mmc1{};
    mapper.mmc1.control = 0x0C;
    cpu_lower_irq(IRQ_MMC3);
    if (cart.mapper_id == BOARD_NROM || cart.mapper_id == BOARD_MMC1) mapper_set_mirroring(header_mirroring());
    mapper_update_pointers();
}

void mapper_init() {
    memset(&mapper, 0, sizeof mapper);
    mapper_reset();
}

// ---------------------------------------------------------------- registers

// MMC1 takes one bit per write through a serial port. Both writes of a
// read-modify-write instruction carry the same CPU cycle count; the board
// ignores the second (consecutive-cycle writes, see the MMC1 page of the NESdev
// wiki).
static void mmc1_write(uint16_t addr, uint8_t value) {
    if (cpu.cycles == mapper.mmc1.last_write) return;
    mapper.mmc1.last_write = cpu.cycles;
    // A reset or a fifth bit changes the windows the chips read from.
    if ((value & 0x80) || mapper.mmc1.count >= 4) nes_catch_up_instruction();
    if (value & 0x80) {
        mapper.mmc1.control |= 0x0C;
        mapper.mmc1.shift = 0;
        mapper.mmc1.count = 0;
        mapper_update_pointers();
        return;
    }
    mapper.mmc1.shift |= (uint8_t)((value & 1) << mapper.mmc1.count);
    if (++mapper.mmc1.count < 5) return;
    uint8_t v = mapper.mmc1.shift;
    switch ((addr >> 13) & 3) {
    case 0: mapper.mmc1.control = v; break;
    case 1: mapper.mmc1.chr0 = v; mapper.mmc1.last_chr1 = 0; break;
    case 2: mapper.mmc1.chr1 = v; mapper.mmc1.last_chr1 = 1; break;
    default: mapper.mmc1.prg = v; break;
    }
    mapper.mmc1.shift = 0;
    mapper.mmc1.count = 0;
    mapper_update_pointers();
}

static void mmc3_write(uint16_t addr, uint8_t value) {
    // Windows, mirroring and the IRQ counter: all read by the picture processor.
    nes_catch_up_instruction();
    nes_ppu_changed();
    switch (addr & 0xE001) {
    case 0x8000: mapper.mmc3.select = value; mapper_update_pointers(); break;
    case 0x8001: mapper.mmc3.r[mapper.mmc3.select & 7] = value; mapper_update_pointers(); break;
    case 0xA000: mapper.mmc3.mirroring = value; mapper_update_pointers(); break;
    case 0xA001: mapper.mmc3.ram_protect = value; break;
    case 0xC000: mapper.mmc3.irq_latch = value; break;
    case 0xC001: mapper.mmc3.irq_reload = 1; break;
    case 0xE000:
        mapper.mmc3.irq_enabled = 0;
        mapper.mmc3.irq_flag = 0;
        cpu_lower_irq(IRQ_MMC3);
        break;
    default: mapper.mmc3.irq_enabled = 1; break;  // $E001
    }
}

void mapper_write_rom(uint16_t addr, uint8_t value) {
    if (cart.mapper_id == BOARD_MMC1) mmc1_write(addr, value);
    else if (cart.mapper_id == BOARD_MMC3) mmc3_write(addr, value);
}

// ---------------------------------------------------------------- cartridge RAM

static int wram_readable() {
    switch (cart.mapper_id) {
    case BOARD_MMC3: return (mapper.mmc3.ram_protect & 0x80) != 0;
    case BOARD_MMC1: return (mapper.mmc1.prg & 0x10) == 0;
    default: return 1;
    }
}

static int wram_writable() {
    switch (cart.mapper_id) {
    case BOARD_MMC3: return (mapper.mmc3.ram_protect & 0xC0) == 0x80;
    case BOARD_MMC1: return (mapper.mmc1.prg & 0x10) == 0;
    default: return 1;
    }
}

uint8_t mapper_read_wram(uint16_t addr) {
    if (addr < 0x6000 || !wram_readable()) return cpu.open_bus;
    return cart.wram[addr & 0x1FFF];
}

void mapper_write_wram(uint16_t addr, uint8_t value) {
    if (addr < 0x6000 || !wram_writable()) return;
    cart.wram[addr & 0x1FFF] = value;
}

// ---------------------------------------------------------------- MMC3 counter

// The counter clocks on a rise of PPU A12 after it was low for a while; the
// 10-dot filter keeps the quick toggles of $2006/$2007 accesses and the
// sprite fetches of one line from counting twice (mmc3_test_2).
void mapper_ppu_addr(uint16_t addr) {
    if (cart.mapper_id != BOARD_MMC3) return;
    if (!(addr & 0x1000)) {
        if (!mapper.mmc3.a12_low) {
            mapper.mmc3.a12_low = 1;
            mapper.mmc3.a12_low_dot = ppu.dot_clock;
        }
        return;
    }
    if (!mapper.mmc3.a12_low) return;
    if (ppu.dot_clock - mapper.mmc3.a12_low_dot > 9) {
        sys.mmc3_clocks++;
        if (mapper.mmc3.irq_counter == 0 || mapper.mmc3.irq_reload) {
            mapper.mmc3.irq_counter = mapper.mmc3.irq_latch;
            mapper.mmc3.irq_reload = 0;
        } else {
            mapper.mmc3.irq_counter--;
        }
        if (mapper.mmc3.irq_counter == 0 && mapper.mmc3.irq_enabled) {
            mapper.mmc3.irq_flag = 1;
            cpu_raise_irq(IRQ_MMC3, ppu.dot_clock / 3);
        }
    }
    mapper.mmc3.a12_low = 0;
}

// ---------------------------------------------------------------- board change

int mapper_convertible(int target, int *banks) {
    uint32_t k = prg_banks8();
    int b[4];
    for (int i = 0; i < 4; i++) b[i] = k ? (int)(mapper.prg_bank[i] % k) : 0;
    if (banks) memcpy(banks, b, sizeof b);
    int current = cart.mapper_id;
    if (target == current) return 1;
    if (!cart.prg) return 0;
    int fixed_last = b[2] == (int)k - 2 && b[3] == (int)k - 1;
    if (current == BOARD_MMC1 && target == BOARD_MMC3)
        return fixed_last && (mapper.mmc1.control & 0x02) != 0;
    if (current == BOARD_MMC3 && target == BOARD_MMC1) {
        // MMC1 reaches 256 KB, or 512 KB through its one outer bank bit; on any
        // other size its fixed last bank would not be the last 16 KB of PRG.
        if (k > 32 && k != 64) return 0;
        return (b[0] & 1) == 0 && b[1] == b[0] + 1 && fixed_last && b[0] / 32 == b[2] / 32;
    }
    return 0;
}

void mapper_convert(int target) {
    int current = cart.mapper_id;
    if (current == target) return;
    if (current == BOARD_MMC1 && target == BOARD_MMC3) {
        uint8_t lo = (uint8_t)mapper.prg_bank[0], hi = (uint8_t)mapper.prg_bank[1];
        int horizontal = (mapper.mmc1.control & 3) == 3;
        int ram_on = (mapper.mmc1.prg & 0x10) == 0;
        cart.mapper_id = BOARD_MMC3;
        mapper_reset();
        mapper.mmc3.r[6] = lo;
        mapper.mmc3.r[7] = hi;
        mapper.mmc3.mirroring = horizontal ? 1 : 0;
        mapper.mmc3.ram_protect = ram_on ? 0x80 : 0;
        mapper_update_pointers();
    } else if (current == BOARD_MMC3 && target == BOARD_MMC1) {
        // The bank as mapped (reduced modulo the bank count), the same number
        // mapper_convertible judged.
        uint32_t k = prg_banks8();
        int b = (int)((k ? mapper.prg_bank[0] % k : 0) / 2);
        uint8_t mirroring = mapper.mmc3.mirroring & 1;
        uint8_t protect = mapper.mmc3.ram_protect;
        cart.mapper_id = BOARD_MMC1;
        mapper_reset();
        mapper.mmc1.control = (uint8_t)(0x0E | mirroring);
        mapper.mmc1.chr0 = (uint8_t)(b & 0x10);
        mapper.mmc1.chr1 = (uint8_t)((b & 0x10) | 1);
        mapper.mmc1.prg = (uint8_t)((b & 0x0F) | ((protect & 0x80) ? 0 : 0x10));
        mapper_update_pointers();
    }
}

void mapper_select_bank16(int n) {
    if (cart.mapper_id == BOARD_MMC3) {
        mapper.mmc3.select &= (uint8_t)~0x40;
        mapper.mmc3.r[6] = (uint8_t)(2 * n);
        mapper.mmc3.r[7] = (uint8_t)(2 * n + 1);
    } else {
        mapper.mmc1.control |= 0x0C;
        mapper.mmc1.last_chr1 = 0;
        mapper.mmc1.prg = (uint8_t)((mapper.mmc1.prg & 0x10) | (n & 0x0F));
        mapper.mmc1.chr0 = (uint8_t)((mapper.mmc1.chr0 & ~0x10) | (n & 0x10));
        mapper.mmc1.shift = 0;
        mapper.mmc1.count = 0;
    }
    mapper_update_pointers();
}
