// Machine-wide services: the sandbox for calling game routines without side
// effects, and the flat save-state image of the whole machine.
#include <cstring>
#include <initializer_list>

#include "core/apu.h"
#include "core/bytes.h"
#include "core/cart.h"
#include "core/cpu.h"
#include "core/mapper.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "patch/patch.h"

// ---- sandbox -----------------------------------------------------------------

// Everything a sandbox call can change: put back by nes_sandbox_end.
struct nes_sandbox {
    nes_cpu cpu;
    uint8_t ram[2048];
    uint8_t wram[8192];
    nes_mapper mapper;
    uint64_t instructions;
    uint8_t flow_event;
    uint8_t stk_kind[256];
    uint8_t stk_bank[256];
    uint64_t return_counts[10];
};

static nes_sandbox sandbox;

void nes_sandbox_begin() {
    if (sys.sandbox_active || !cart.prg) return;  // begin and end do not nest
    nes_catch_up();
    sandbox.cpu = cpu;
    memcpy(sandbox.ram, ram, sizeof ram);
    memcpy(sandbox.wram, cart.wram, sizeof cart.wram);
    sandbox.mapper = mapper;
    sandbox.instructions = sys.instructions;
    sandbox.flow_event = sys.flow_event;
    memcpy(sandbox.stk_kind, stk_kind, sizeof stk_kind);
    memcpy(sandbox.stk_bank, stk_bank, sizeof stk_bank);
    memcpy(sandbox.return_counts, sys.rts_by_kind, sizeof sys.rts_by_kind);
    memcpy(sandbox.return_counts + 5, sys.rti_by_kind, sizeof sys.rti_by_kind);
    sys.sandbox_active = 1;
    cpu.nmi_pending = 0;
    cpu.irq_lines = 0;
    cpu.jammed = 0;
    cpu.i_delay = 0;
    cpu.int_pending = 0;
}

int nes_sandbox_call(uint16_t addr, int limit) {
    // Outside the sandbox the steps would sync the chips and touch I/O.
    if (!sys.sandbox_active) return 0;
    cpu.pc = addr;
    uint8_t s0 = cpu.s;
    // Return address $FFFF: the routine's final RTS lands on $0000.
    ram[0x100 + cpu.s] = 0xFF;
    stk_kind[cpu.s] = STK_DATA;
    ram[0x100 + (uint8_t)(cpu.s - 1)] = 0xFF;
    stk_kind[(uint8_t)(cpu.s - 1)] = STK_DATA;
    cpu.s -= 2;
    for (int step = 1; step <= limit; step++) {
        if (cpu.jammed) return 0;
        cpu_step();
        if (cpu.pc == 0x0000 && cpu.s == s0) return 1;
    }
    return 0;
}

void nes_sandbox_end() {
    if (!sys.sandbox_active) return;
    nes_ppu_changed();  // the board's IRQ state is put back
    cpu = sandbox.cpu;
    memcpy(ram, sandbox.ram, sizeof ram);
    memcpy(cart.wram, sandbox.wram, sizeof cart.wram);
    mapper = sandbox.mapper;
    mapper_update_pointers();
    sys.instructions = sandbox.instructions;
    sys.flow_event = sandbox.flow_event;
    memcpy(stk_kind, sandbox.stk_kind, sizeof stk_kind);
    memcpy(stk_bank, sandbox.stk_bank, sizeof stk_bank);
    memcpy(sys.rts_by_kind, sandbox.return_counts, sizeof sys.rts_by_kind);
    memcpy(sys.rti_by_kind, sandbox.return_counts + 5, sizeof sys.rti_by_kind);
    sys.sandbox_active = 0;
}

// ---- state image -------------------------------------------------------------

namespace {

constexpr uint32_t STATE_MAGIC = 0x53545331;  // "1STS"
constexpr size_t OFF_CPU = 0x0008, OFF_RAM = 0x0038, OFF_PPU = 0x0838, OFF_APU = 0x1CA0, OFF_MAPPER = 0x1D70,
                 OFF_WRAM = 0x1E20, OFF_CHR_RAM = 0x3E20, OFF_PAD = 0x5E20, OFF_SHIFT = 0x5E22,
                 OFF_STROBE = 0x5E24, OFF_STK_KIND = 0x5E25, OFF_STK_BANK = 0x5F25, OFF_SIGNATURE = 0x6028,
                 OFF_BOOT = 0x602C;
constexpr size_t SIZE_V2 = 24101, SIZE_V3 = 24620;
static_assert(OFF_RAM == OFF_CPU + sizeof(nes_cpu));
static_assert(OFF_APU == OFF_PPU + PPU_STATE_SIZE);
static_assert(OFF_MAPPER == OFF_APU + sizeof(nes_apu));
static_assert(OFF_WRAM == OFF_MAPPER + sizeof(nes_mapper));
static_assert(OFF_STROBE + 1 == SIZE_V2);
static_assert(OFF_BOOT + 4 == NES_STATE_SIZE);

// Version of a loadable image by size and magic, else 0.
int image_version(const uint8_t *buf, size_t size) {
    if (!buf || size < SIZE_V2 || bytes_le32(buf) != STATE_MAGIC) return 0;
    uint32_t version = bytes_le32(buf + 4);
    if (version == 2) return 2;
    if (version == 3 && size >= SIZE_V3) return 3;
    if (version == 4 && size >= NES_STATE_SIZE) return 4;
    return 0;
}

void flag01(uint8_t &f) { f &= 1; }

// A state file is outside input: every field that later indexes an array,
// counts a shift or bounds a loop is brought into its range. For images this
// program wrote, each step leaves the value as it is.
void sanitise_cpu(nes_cpu &c) {
    for (uint8_t *f : {&c.flag_c, &c.flag_z, &c.flag_i, &c.flag_d, &c.flag_v, &c.flag_n, &c.nmi_pending,
                       &c.nmi_line, &c.jammed, &c.i_before, &c.i_delay, &c.int_pending})
        flag01(*f);
    c.irq_lines &= 7;
    memset(c.zero0, 0, sizeof c.zero0);
}

void sanitise_ppu(nes_ppu &p) {
    if (p.scanline < 0 || p.scanline > 261) p.scanline = 0;
    if (p.dot < 0 || p.dot > 340) p.dot = 0;
    p.v &= 0x7FFF;
    p.t &= 0x7FFF;
    p.fine_x &= 7;
    flag01(p.w);
    for (uint16_t &m : p.nt_map) m &= 0xC00;
    for (uint8_t &c : p.palette) c &= 0x3F;
    if (p.spr_count > 64) p.spr_count = 64;
    if (p.spr_next_count > 64) p.spr_next_count = 64;
    flag01(p.odd_frame);
    flag01(p.frame_ready);
    flag01(p.vblank_suppress);
    memset(p.zero0, 0, sizeof p.zero0);
    p.zero1 = 0;
}

void sanitise_envelope(apu_envelope &e) {
    e.volume &= 15;
    e.decay &= 15;
}

void sanitise_pulse(apu_pulse &c) {
    c.duty &= 3;
    sanitise_envelope(c.env);
    c.sweep_period &= 7;
    c.sweep_shift &= 7;
    c.timer_period &= 0x7FF;
    c.duty_step &= 7;
}

// 0 unless lo <= d <= hi (NaN included).
double within_or_zero(double d, double lo, double hi) { return d >= lo && d <= hi ? d : 0.0; }

// The output stage. One cycle's mixer value lies in [0, 1), so the sum of a
// sample's cycles is at most their count, and the filters (the high-pass
// output is its input less an average of it, the low-pass an average of
// that) stay within [-1, 1]; twice that leaves room for rounding. Out of
// range, a huge sum or count would hold the output at a limit or at NaN
// until power-off, and an accumulator at or above the clock would make a
// sample on every cycle for hours.
void sanitise_output(nes_apu &a) {
    if (a.sample_rate == 0 || a.sample_rate > APU_CLOCK_HZ) {
        a.sample_rate = apu.sample_rate && apu.sample_rate <= APU_CLOCK_HZ ? apu.sample_rate
                                                                      : APU_DEFAULT_RATE;
    }
    if (a.resample_acc >= APU_CLOCK_HZ) a.resample_acc = 0;
    if (!(a.mix_count <= APU_CLOCK_HZ && a.mix_sum >= 0.0 && a.mix_sum <= (double)a.mix_count)) {
        a.mix_sum = 0.0;
        a.mix_count = 0;
    }
    a.hp_x = within_or_zero(a.hp_x, 0.0, 2.0);
    a.hp_y = within_or_zero(a.hp_y, -2.0, 2.0);
    a.lp = within_or_zero(a.lp, -2.0, 2.0);
}

void sanitise_apu(nes_apu &a) {
    sanitise_pulse(a.pulse[0]);
    sanitise_pulse(a.pulse[1]);
    a.tri.step &= 31;
    a.tri.period &= 0x7FF;
    a.tri.linear_reload &= 0x7F;
    sanitise_envelope(a.noise.env);
    a.noise.lfsr &= 0x7FFF;
    a.dmc.rate_index &= 15;
    a.dmc.level &= 0x7F;
    if (a.frame_step < 0 || a.frame_step > 37282) a.frame_step = 0;
    if (a.reset_delay < 0 || a.reset_delay > 4) a.reset_delay = 0;
    sanitise_output(a);
    a.ring_write &= APU_RING_SIZE - 1;
    a.ring_read &= APU_RING_SIZE - 1;
    a.tri.zero0 = a.noise.zero1 = a.dmc.zero2 = 0;
    memset(a.zero3, 0, sizeof a.zero3);
    memset(a.zero4, 0, sizeof a.zero4);
    memset(a.zero5, 0, sizeof a.zero5);
    memset(a.zero6, 0, sizeof a.zero6);
    memset(a.reserved, 0, sizeof a.reserved);
}

void sanitise_mapper(nes_mapper &m) {
    if (m.mmc1.count > 4) m.mmc1.count = 0;
    m.mmc1.shift &= 0x1F;
    flag01(m.mmc3.a12_low);
    flag01(m.mmc1.last_chr1);
    memset(m.prg_ptr, 0, sizeof m.prg_ptr);
    memset(m.chr_ptr, 0, sizeof m.chr_ptr);
}

}  // namespace

size_t nes_state_size() { return NES_STATE_SIZE; }

int nes_state_save(uint8_t *buf, size_t size) {
    if (!buf || size < NES_STATE_SIZE) return -1;
    nes_catch_up();  // the image holds the chips where the CPU's clock stands
    memset(buf, 0, NES_STATE_SIZE);
    bytes_put_le32(buf, STATE_MAGIC);
    bytes_put_le32(buf + 4, 4);
    memcpy(buf + OFF_CPU, &cpu, sizeof cpu);
    memcpy(buf + OFF_RAM, ram, sizeof ram);
    memcpy(buf + OFF_PPU, &ppu, PPU_STATE_SIZE);
    memcpy(buf + OFF_APU, &apu, sizeof apu);
    // The window pointers are host addresses: meaningless in a file, so zeros.
    nes_mapper m = mapper;
    memset(m.prg_ptr, 0, sizeof m.prg_ptr);
    memset(m.chr_ptr, 0, sizeof m.chr_ptr);
    memcpy(buf + OFF_MAPPER, &m, sizeof m);
    memcpy(buf + OFF_WRAM, cart.wram, sizeof cart.wram);
    memcpy(buf + OFF_CHR_RAM, cart.chr_ram, sizeof cart.chr_ram);
    memcpy(buf + OFF_PAD, sys.pad, 2);
    memcpy(buf + OFF_SHIFT, sys.shift, 2);
    buf[OFF_STROBE] = sys.strobe;
    memcpy(buf + OFF_STK_KIND, stk_kind, sizeof stk_kind);
    memcpy(buf + OFF_STK_BANK, stk_bank, sizeof stk_bank);
    bytes_put_le32(buf + OFF_SIGNATURE, patch_signature());
    bytes_put_le32(buf + OFF_BOOT, patch_boot_image());
    return 0;
}

nes_state_result nes_state_load(const uint8_t *buf, size_t size) {
    int version = image_version(buf, size);
    if (!version || !cart.prg) return NES_STATE_BAD_IMAGE;
    uint32_t signature = version >= 3 ? bytes_le32(buf + OFF_SIGNATURE) : 0;
    if (signature != patch_signature()) return NES_STATE_OTHER_PATCHES;

    // Everything is read and checked in scratch copies before the machine changes.
    static nes_ppu scratch_ppu;  // only the stored prefix is used
    nes_cpu c;
    nes_apu a;
    nes_mapper m;
    memcpy(&c, buf + OFF_CPU, sizeof c);
    memcpy(&scratch_ppu, buf + OFF_PPU, PPU_STATE_SIZE);
    memcpy(&a, buf + OFF_APU, sizeof a);
    memcpy(&m, buf + OFF_MAPPER, sizeof m);
    sanitise_cpu(c);
    sanitise_ppu(scratch_ppu);
    sanitise_apu(a);
    sanitise_mapper(m);
    // Between instructions the picture processor and the sound chip stand exactly
    // at the CPU's clock; a damaged image that broke this could stop them for good.
    constexpr uint64_t max_cycles = 1ull << 60;
    if (c.cycles > max_cycles) c.cycles = max_cycles;
    scratch_ppu.dot_clock = c.cycles * 3;
    a.cycles = c.cycles;

    if (version == 2) {
        patch_set_boot_image(0);
        memset(stk_kind, STK_UNKNOWN, sizeof stk_kind);
    } else {
        patch_set_boot_image(version == 3 ? signature : bytes_le32(buf + OFF_BOOT));
        memcpy(stk_kind, buf + OFF_STK_KIND, sizeof stk_kind);
        memcpy(stk_bank, buf + OFF_STK_BANK, sizeof stk_bank);
    }
    cpu = c;
    memcpy(ram, buf + OFF_RAM, sizeof ram);
    memcpy(&ppu, &scratch_ppu, PPU_STATE_SIZE);
    apu = a;
    mapper = m;
    memcpy(cart.wram, buf + OFF_WRAM, sizeof cart.wram);
    memcpy(cart.chr_ram, buf + OFF_CHR_RAM, sizeof cart.chr_ram);
    memcpy(sys.pad, buf + OFF_PAD, 2);
    memcpy(sys.shift, buf + OFF_SHIFT, 2);
    sys.strobe = buf[OFF_STROBE] ? 1 : 0;
    sys.flow_event = FLOW_NONE;
    // The chips' next events are the image's.
    nes_chips_changed();
    mapper_update_pointers();
    return NES_STATE_OK;
}

int nes_state_image(const uint8_t *buf, size_t size, uint32_t *out) {
    int version = image_version(buf, size);
    if (!version) return 0;
    if (out) *out = version >= 3 ? bytes_le32(buf + OFF_SIGNATURE) : 0;
    return 1;
}

int nes_state_cut(const uint8_t *buf, size_t size) {
    if (!buf || size < 8) return 1;
    if (bytes_le32(buf) != STATE_MAGIC) return 0;
    uint32_t version = bytes_le32(buf + 4);
    size_t full = version == 2 ? SIZE_V2 : version == 3 ? SIZE_V3 : version == 4 ? NES_STATE_SIZE : 0;
    return full && size < full ? 1 : 0;
}
