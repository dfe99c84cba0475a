// Sound chip: the NTSC 2A03's two pulse channels, triangle, noise, delta
// modulation channel and frame sequencer, stepped once per CPU cycle; then the
// output stage: non-linear mixer, box-filter resampler, 16 Hz high-pass,
// 40 kHz low-pass, 16-bit scaling and the sample ring.
//
// Channel behaviour follows the NESdev wiki's APU pages (length counter,
// envelope, sweep, triangle linear counter, noise LFSR, DMC, frame counter)
// and is checked against blargg's apu_test ROMs.
#include "core/apu.h"

#include "core/cpu.h"
#include "core/mapper.h"

nes_apu apu;

namespace {

// Input clock of the resampler: the NTSC CPU clock in Hz.
constexpr uint64_t CPU_HZ = 1789773;

// Time constants of the output filters: 16 Hz high-pass, 40 kHz low-pass.
constexpr double RC_HIGHPASS = 0.009947183943243459;    // 1 / (2 pi 16)
constexpr double RC_LOWPASS = 3.9788735772973834e-06;   // 1 / (2 pi 40000)

const uint8_t length_table[32] = {
    10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
    12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30,
};

// Stored in this order and walked downwards (duty_step counts 7, 6, ... 0).
const uint8_t duty_seq[4][8] = {
    {0, 1, 0, 0, 0, 0, 0, 0},
    {0, 1, 1, 0, 0, 0, 0, 0},
    {0, 1, 1, 1, 1, 0, 0, 0},
    {1, 0, 0, 1, 1, 1, 1, 1},
};

const uint8_t tri_seq[32] = {
    15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
};

const uint16_t noise_period_table[16] = {
    4, 8, 16, 32, 64, 96, 128, 160, 202, 254, 380, 508, 762, 1016, 2034, 4068,
};

const uint16_t dmc_rate_table[16] = {
    428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54,
};

}  // namespace

static int16_t apu_ring[APU_RING_SIZE];
static float pulse_table[31];
static float tnd_table[203];
static double hp90_a;
static double lp_b;

static void build_mixer_tables() {
    pulse_table[0] = 0.0f;
    for (int n = 1; n < 31; n++) pulse_table[n] = (float)(95.52 / (8128.0 / n + 100.0));
    tnd_table[0] = 0.0f;
    for (int n = 1; n < 203; n++) tnd_table[n] = (float)(163.67 / (24329.0 / n + 100.0));
}

static void compute_filters(uint32_t rate) {
    double dt = 1.0 / rate;
    hp90_a = RC_HIGHPASS / (RC_HIGHPASS + dt);
    lp_b = dt / (dt + RC_LOWPASS);
}

// ---------------------------------------------------------------------------
// Frame-sequencer clocks

static void clock_envelope(uint8_t &start, uint8_t &divider, uint8_t &decay, uint8_t period, uint8_t loop) {
    if (start) {
        start = 0;
        decay = 15;
        divider = period;
    } else if (divider == 0) {
        divider = period;
        if (decay > 0) decay--;
        else if (loop) decay = 15;
    } else {
        divider--;
    }
}

static void quarter_frame() {
    for (apu_pulse &p : apu.pulse) clock_envelope(p.env_start, p.env_divider, p.env_decay, p.volume, p.halt);
    clock_envelope(apu.noise_env_start, apu.noise_env_divider, apu.noise_env_decay, apu.noise_volume,
                   apu.noise_halt);
    if (apu.tri_reload_flag) apu.tri_linear = apu.tri_linear_reload;
    else if (apu.tri_linear > 0) apu.tri_linear--;
    if (!apu.tri_control) apu.tri_reload_flag = 0;
}

// Sweep target period. The negated form differs between the channels: pulse 1
// adds the one's complement of the change, pulse 2 the two's complement.
static uint32_t sweep_target(const apu_pulse &p, int channel) {
    int32_t period = p.timer_period;
    int32_t change = period >> p.sweep_shift;
    if (!p.sweep_negate) return (uint32_t)(period + change);
    int32_t target = period - change - (channel == 0 ? 1 : 0);
    return target < 0 ? 0 : (uint32_t)target;
}

static void half_frame() {
    for (int i = 0; i < 2; i++) {
        apu_pulse &p = apu.pulse[i];
        if (!p.halt && p.length > 0) p.length--;
        if (p.sweep_divider == 0) {
            if (p.sweep_enabled && p.sweep_shift > 0 && p.timer_period >= 8) {
                uint32_t target = sweep_target(p, i);
                if (target < 0x800) p.timer_period = (uint16_t)target;
            }
            p.sweep_reload = 0;
            p.sweep_divider = p.sweep_period;
        } else if (p.sweep_reload) {
            p.sweep_reload = 0;
            p.sweep_divider = p.sweep_period;
        } else {
            p.sweep_divider--;
        }
    }
    if (!apu.tri_control && apu.tri_length > 0) apu.tri_length--;
    if (!apu.noise_halt && apu.noise_length > 0) apu.noise_length--;
}

static void frame_interrupt() {
    if (apu.irq_inhibit) return;
    apu.frame_irq = 1;
    cpu_raise_irq(IRQ_FRAME, apu.cycles);
}

static void frame_sequencer() {
    if (apu.reset_delay > 0 && --apu.reset_delay == 0) {
        apu.frame_step = 0;
        apu.five_step = apu.last_4017 >> 7;
        if (apu.five_step) {
            quarter_frame();
            half_frame();
        }
        return;
    }
    apu.frame_step++;
    if (!apu.five_step) {
        switch (apu.frame_step) {
        case 7457: quarter_frame(); break;
        case 14913: quarter_frame(); half_frame(); break;
        case 22371: quarter_frame(); break;
        case 29828: frame_interrupt(); break;
        case 29829: quarter_frame(); half_frame(); frame_interrupt(); break;
        case 29830: frame_interrupt(); apu.frame_step = 0; break;
        default: break;
        }
    } else {
        switch (apu.frame_step) {
        case 7457: quarter_frame(); break;
        case 14913: quarter_frame(); half_frame(); break;
        case 22371: quarter_frame(); break;
        case 37281: quarter_frame(); half_frame(); break;
        case 37282: apu.frame_step = 0; break;
        default: break;
        }
    }
}

// ---------------------------------------------------------------------------
// Delta modulation channel

// Fills the sample buffer from PRG through the board's windows. The fetch
// takes no CPU cycles.
static void dmc_fill_buffer() {
    if (!apu.dmc_buffer_empty || apu.dmc_bytes_left == 0) return;
    uint16_t addr = apu.dmc_cur_addr;
    apu.dmc_buffer = mapper.prg_ptr[(addr >> 13) & 3][addr & 0x1FFF];
    apu.dmc_buffer_empty = 0;
    apu.dmc_cur_addr = addr == 0xFFFF ? 0x8000 : (uint16_t)(addr + 1);
    if (--apu.dmc_bytes_left == 0) {
        if (apu.dmc_loop) {
            apu.dmc_cur_addr = apu.dmc_sample_addr;
            apu.dmc_bytes_left = apu.dmc_sample_len;
        } else if (apu.dmc_irq_enabled) {
            apu.dmc_irq_flag = 1;
            cpu_raise_irq(IRQ_DMC, apu.cycles);
        }
    }
}

static void dmc_clock_output() {
    if (!apu.dmc_silence) {
        if (apu.dmc_shift & 1) {
            if (apu.dmc_level < 126) apu.dmc_level += 2;
        } else if (apu.dmc_level > 1) {
            apu.dmc_level -= 2;
        }
    }
    apu.dmc_shift >>= 1;
    if (--apu.dmc_bits_left == 0) {
        apu.dmc_bits_left = 8;
        if (!apu.dmc_buffer_empty) {
            apu.dmc_shift = apu.dmc_buffer;
            apu.dmc_silence = 0;
            apu.dmc_buffer_empty = 1;
            dmc_fill_buffer();
        } else {
            apu.dmc_silence = 1;
        }
    }
}

// ---------------------------------------------------------------------------
// One step

static inline int pulse_output(const apu_pulse &p, int channel) {
    if (p.length == 0 || p.timer_period < 8 || sweep_target(p, channel) >= 0x800) return 0;
    if (!duty_seq[p.duty][p.duty_step]) return 0;
    return p.const_vol ? p.volume : p.env_decay;
}

static void produce_sample() {
    double x = (double)(float)(apu.mix_sum / apu.mix_count);
    apu.hp_y = x - apu.hp_x + apu.hp_y * hp90_a;
    apu.hp_x = x;
    apu.lp = apu.lp + (apu.hp_y - apu.lp) * lp_b;
    double v = apu.lp * 32767 * 1.5;
    int16_t s;
    if (v > 32767) s = 32767;
    else if (v < -32768) s = -32768;
    else if (v == v) s = (int16_t)v;
    else s = 0;  // a NaN filter state (only from a damaged state image) plays silence
    uint32_t w = apu.ring_write & (APU_RING_SIZE - 1);
    uint32_t next = (w + 1) & (APU_RING_SIZE - 1);
    if (next != apu.ring_read) {
        apu_ring[w] = s;
        apu.ring_write = next;
    }
    apu.samples++;
    apu.mix_sum = 0;
    apu.mix_count = 0;
}

static void apu_cycle() {
    frame_sequencer();

    apu.pulse_toggle ^= 1;
    if (apu.pulse_toggle) {
        for (apu_pulse &p : apu.pulse) {
            if (p.timer == 0) {
                p.timer = p.timer_period;
                p.duty_step = (uint8_t)((p.duty_step - 1) & 7);
            } else {
                p.timer--;
            }
        }
    }

    if (apu.tri_timer == 0) {
        apu.tri_timer = apu.tri_period;
        if (apu.tri_length && apu.tri_linear) apu.tri_step = (uint8_t)((apu.tri_step + 1) & 31);
    } else {
        apu.tri_timer--;
    }

    if (apu.noise_timer == 0) {
        uint16_t r = apu.noise_lfsr;
        uint16_t feedback = (uint16_t)((r ^ (r >> (apu.noise_mode ? 6 : 1))) & 1);
        apu.noise_lfsr = (uint16_t)((r >> 1) | (feedback << 14));
        apu.noise_timer = apu.noise_period;
    }
    apu.noise_timer--;

    if (apu.dmc_timer == 0) {
        apu.dmc_timer = (uint16_t)(apu.dmc_period - 1);
        dmc_clock_output();
    } else {
        apu.dmc_timer--;
    }

    int p1 = pulse_output(apu.pulse[0], 0);
    int p2 = pulse_output(apu.pulse[1], 1);
    int tri = apu.tri_period >= 2 ? tri_seq[apu.tri_step] : 7;
    int noise = 0;
    if (apu.noise_length && !(apu.noise_lfsr & 1)) noise = apu.noise_const_vol ? apu.noise_volume : apu.noise_env_decay;
    apu.mix_sum += pulse_table[p1 + p2] + tnd_table[3 * tri + 2 * noise + apu.dmc_level];
    apu.mix_count++;

    apu.resample_acc += apu.sample_rate;
    if (apu.resample_acc >= CPU_HZ) {
        apu.resample_acc -= CPU_HZ;
        produce_sample();
    }
}

// ---------------------------------------------------------------------------
// Interface

void apu_reset() {
    uint32_t rate = apu.sample_rate ? apu.sample_rate : 48000;
    apu = nes_apu{};
    apu.sample_rate = rate;
    build_mixer_tables();
    apu.noise_lfsr = 1;
    apu.dmc_buffer_empty = 1;
    apu.dmc_bits_left = 8;
    apu.dmc_silence = 1;
    apu.dmc_period = 428;
    apu.noise_period = 4;
    compute_filters(rate);
}

void apu_run_to(uint64_t target) {
    while (apu.cycles < target) {
        apu_cycle();
        apu.cycles++;
    }
}

uint8_t apu_read_status() {
    apu_run_to(cpu.cycles);
    uint8_t v = 0;
    if (apu.pulse[0].length) v |= 0x01;
    if (apu.pulse[1].length) v |= 0x02;
    if (apu.tri_length) v |= 0x04;
    if (apu.noise_length) v |= 0x08;
    if (apu.dmc_bytes_left) v |= 0x10;
    if (apu.frame_irq) v |= 0x40;
    if (apu.dmc_irq_flag) v |= 0x80;
    apu.frame_irq = 0;
    cpu.irq_lines &= (uint8_t)~IRQ_FRAME;
    return v;
}

static void write_pulse(apu_pulse &p, int reg, uint8_t v) {
    switch (reg) {
    case 0:
        p.duty = v >> 6;
        p.halt = (v >> 5) & 1;
        p.const_vol = (v >> 4) & 1;
        p.volume = v & 15;
        break;
    case 1:
        p.sweep_enabled = v >> 7;
        p.sweep_period = (v >> 4) & 7;
        p.sweep_negate = (v >> 3) & 1;
        p.sweep_shift = v & 7;
        p.sweep_reload = 1;
        break;
    case 2:
        p.timer_period = (uint16_t)((p.timer_period & 0x700) | v);
        break;
    default:
        p.timer_period = (uint16_t)((p.timer_period & 0xFF) | (v & 7) << 8);
        if (p.enabled) p.length = length_table[v >> 3];
        p.duty_step = 0;
        p.env_start = 1;
        break;
    }
}

void apu_write(uint16_t addr, uint8_t v) {
    apu_run_to(cpu.cycles);
    switch (addr) {
    case 0x4000: case 0x4001: case 0x4002: case 0x4003:
        write_pulse(apu.pulse[0], addr & 3, v);
        break;
    case 0x4004: case 0x4005: case 0x4006: case 0x4007:
        write_pulse(apu.pulse[1], addr & 3, v);
        break;
    case 0x4008:
        apu.tri_linear_reload = v & 0x7F;
        apu.tri_control = v >> 7;
        break;
    case 0x400A:
        apu.tri_period = (uint16_t)((apu.tri_period & 0x700) | v);
        break;
    case 0x400B:
        apu.tri_period = (uint16_t)((apu.tri_period & 0xFF) | (v & 7) << 8);
        if (apu.tri_enabled) apu.tri_length = length_table[v >> 3];
        apu.tri_reload_flag = 1;
        break;
    case 0x400C:
        apu.noise_halt = (v >> 5) & 1;
        apu.noise_const_vol = (v >> 4) & 1;
        apu.noise_volume = v & 15;
        break;
    case 0x400E:
        apu.noise_mode = v >> 7;
        apu.noise_period = noise_period_table[v & 15];
        break;
    case 0x400F:
        if (apu.noise_enabled) apu.noise_length = length_table[v >> 3];
        apu.noise_env_start = 1;
        break;
    case 0x4010:
        apu.dmc_irq_enabled = v >> 7;
        apu.dmc_loop = (v >> 6) & 1;
        apu.dmc_rate_index = v & 15;
        apu.dmc_period = dmc_rate_table[v & 15];
        if (!(v & 0x80)) {
            apu.dmc_irq_flag = 0;
            cpu.irq_lines &= (uint8_t)~IRQ_DMC;
        }
        break;
    case 0x4011:
        apu.dmc_level = v & 0x7F;
        break;
    case 0x4012:
        apu.dmc_sample_addr = (uint16_t)(0xC000 + v * 64);
        break;
    case 0x4013:
        apu.dmc_sample_len = (uint16_t)(v * 16 + 1);
        break;
    case 0x4015:
        apu.dmc_irq_flag = 0;
        cpu.irq_lines &= (uint8_t)~IRQ_DMC;
        apu.pulse[0].enabled = v & 1;
        apu.pulse[1].enabled = (v >> 1) & 1;
        apu.tri_enabled = (v >> 2) & 1;
        apu.noise_enabled = (v >> 3) & 1;
        if (!apu.pulse[0].enabled) apu.pulse[0].length = 0;
        if (!apu.pulse[1].enabled) apu.pulse[1].length = 0;
        if (!apu.tri_enabled) apu.tri_length = 0;
        if (!apu.noise_enabled) apu.noise_length = 0;
        if (!(v & 0x10)) {
            apu.dmc_bytes_left = 0;
        } else {
            if (apu.dmc_bytes_left == 0) {
                apu.dmc_cur_addr = apu.dmc_sample_addr;
                apu.dmc_bytes_left = apu.dmc_sample_len;
            }
            dmc_fill_buffer();
        }
        break;
    case 0x4017:
        apu.reset_delay = (cpu.cycles & 1) ? 3 : 4;
        apu.irq_inhibit = (v >> 6) & 1;
        apu.last_4017 = v;
        if (v & 0x40) {
            apu.frame_irq = 0;
            cpu.irq_lines &= (uint8_t)~IRQ_FRAME;
        }
        break;
    default:
        break;
    }
}

void apu_set_sample_rate(uint32_t rate) {
    apu.sample_rate = rate;
    compute_filters(rate);
}

uint32_t apu_samples_available() {
    return (apu.ring_write - apu.ring_read) & (APU_RING_SIZE - 1);
}

uint32_t apu_read_samples(int16_t *dst, uint32_t n) {
    uint32_t count = apu_samples_available();
    if (count > n) count = n;
    uint32_t r = apu.ring_read & (APU_RING_SIZE - 1);
    for (uint32_t i = 0; i < count; i++) {
        dst[i] = apu_ring[r];
        r = (r + 1) & (APU_RING_SIZE - 1);
    }
    apu.ring_read = r;
    return count;
}

void apu_flush_samples() {
    apu.ring_read = apu.ring_write;
}
