// Sound chip: the NTSC 2A03's two pulse channels, triangle, noise, delta
// modulation channel and frame sequencer, stepped once per CPU cycle; then the
// output stage: non-linear mixer, box-filter resampler, 16 Hz high-pass,
// 40 kHz low-pass, 16-bit scaling and the sample ring.
//
// Channel behaviour follows the NESdev wiki's APU pages (length counter,
// envelope, sweep, triangle linear counter, noise LFSR, DMC, frame counter)
// and is checked against blargg's apu_test ROMs.
#include "core/apu.h"

#include <cstring>

#include "core/cpu.h"
#include "core/mapper.h"

nes_apu apu;

namespace {

constexpr uint64_t CPU_HZ = APU_CLOCK_HZ;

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

// A length counter's bit in length_late (its low half; the high half is the
// same shifted by 4).
enum : uint8_t { LEN_PULSE1 = 1, LEN_PULSE2 = 2, LEN_TRIANGLE = 4, LEN_NOISE = 8 };

// What one frame-sequencer step does.
enum : uint8_t { SEQ_QUARTER = 1, SEQ_HALF = 2, SEQ_IRQ = 4, SEQ_WRAP = 8 };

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

static void clock_envelope(apu_envelope &e, uint8_t loop) {
    if (e.start) {
        e.start = 0;
        e.decay = 15;
        e.divider = e.volume;
    } else if (e.divider == 0) {
        e.divider = e.volume;
        if (e.decay > 0) e.decay--;
        else if (loop) e.decay = 15;
    } else {
        e.divider--;
    }
}

static void quarter_frame() {
    for (apu_pulse &p : apu.pulse) clock_envelope(p.env, p.halt);
    clock_envelope(apu.noise.env, apu.noise.halt);
    if (apu.tri.reload_flag) apu.tri.linear = apu.tri.linear_reload;
    else if (apu.tri.linear > 0) apu.tri.linear--;
    if (!apu.tri.control) apu.tri.reload_flag = 0;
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

// A length counter clocked down unless halted; a write in the cycle before
// may have left the clock the halt flag it had until then (length_late).
static inline void length_down(uint8_t &length, uint8_t halt, uint8_t bit) {
    const bool counts = halt ? (apu.length_late & bit << 4) != 0 : (apu.length_late & bit) == 0;
    if (counts && length != 0) length--;
}

static void half_frame() {
    for (int i = 0; i < 2; i++) {
        apu_pulse &p = apu.pulse[i];
        length_down(p.length, p.halt, i == 0 ? LEN_PULSE1 : LEN_PULSE2);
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
    length_down(apu.tri.length, apu.tri.control, LEN_TRIANGLE);
    length_down(apu.noise.length, apu.noise.halt, LEN_NOISE);
}

static void frame_interrupt() {
    if (apu.irq_inhibit) return;
    apu.frame_irq = 1;
    cpu_raise_irq(IRQ_FRAME, apu.cycles);
}

// A $4017 write taking effect: the sequence starts again in the written
// mode; the 5-step mode clocks a quarter and a half frame at once.
static void restart_sequencer() {
    apu.frame_step = 0;
    apu.five_step = apu.last_4017 >> 7;
    if (apu.five_step) {
        quarter_frame();
        half_frame();
    }
}

// What the sequence does when its count reaches `step`.
static inline uint8_t sequence_events(uint8_t five_step, int32_t step) {
    if (!five_step) {
        switch (step) {
        case 7457: return SEQ_QUARTER;
        case 14913: return SEQ_QUARTER | SEQ_HALF;
        case 22371: return SEQ_QUARTER;
        case 29828: return SEQ_IRQ;
        case 29829: return SEQ_QUARTER | SEQ_HALF | SEQ_IRQ;
        case 29830: return SEQ_IRQ | SEQ_WRAP;
        default: return 0;
        }
    }
    switch (step) {
    case 7457: return SEQ_QUARTER;
    case 14913: return SEQ_QUARTER | SEQ_HALF;
    case 22371: return SEQ_QUARTER;
    case 37281: return SEQ_QUARTER | SEQ_HALF;
    case 37282: return SEQ_WRAP;
    default: return 0;
    }
}

// Whether the sequencer's next step clocks the length counters: a pending
// $4017 write that takes effect then (the 5-step mode clocks at once), or
// else the sequence's next count.
static inline bool half_frame_next() {
    if (apu.reset_delay == 1) return (apu.last_4017 & 0x80) != 0;
    return (sequence_events(apu.five_step, apu.frame_step + 1) & SEQ_HALF) != 0;
}

static void frame_sequencer() {
    if (apu.reset_delay > 0 && --apu.reset_delay == 0) {
        restart_sequencer();
        return;
    }
    const uint8_t events = sequence_events(apu.five_step, ++apu.frame_step);
    if (events & SEQ_QUARTER) quarter_frame();
    if (events & SEQ_HALF) half_frame();
    if (events & SEQ_IRQ) frame_interrupt();
    if (events & SEQ_WRAP) apu.frame_step = 0;
}

// ---------------------------------------------------------------------------
// Delta modulation channel

// Fills the sample buffer from PRG through the board's windows. The fetch
// takes no CPU cycles.
static void dmc_fill_buffer() {
    if (!apu.dmc.buffer_empty || apu.dmc.bytes_left == 0) return;
    uint16_t addr = apu.dmc.cur_addr;
    apu.dmc.buffer = mapper.prg_ptr[(addr >> 13) & 3][addr & 0x1FFF];
    apu.dmc.buffer_empty = 0;
    apu.dmc.cur_addr = addr == 0xFFFF ? 0x8000 : (uint16_t)(addr + 1);
    if (--apu.dmc.bytes_left == 0) {
        if (apu.dmc.loop) {
            apu.dmc.cur_addr = apu.dmc.sample_addr;
            apu.dmc.bytes_left = apu.dmc.sample_len;
        } else if (apu.dmc.irq_enabled) {
            apu.dmc.irq_flag = 1;
            cpu_raise_irq(IRQ_DMC, apu.cycles);
        }
    }
}

static void dmc_clock_output() {
    if (!apu.dmc.silence) {
        if (apu.dmc.shift & 1) {
            if (apu.dmc.level < 126) apu.dmc.level += 2;
        } else if (apu.dmc.level > 1) {
            apu.dmc.level -= 2;
        }
    }
    apu.dmc.shift >>= 1;
    if (--apu.dmc.bits_left == 0) {
        apu.dmc.bits_left = 8;
        if (!apu.dmc.buffer_empty) {
            apu.dmc.shift = apu.dmc.buffer;
            apu.dmc.silence = 0;
            apu.dmc.buffer_empty = 1;
            dmc_fill_buffer();
        } else {
            apu.dmc.silence = 1;
        }
    }
}

// ---------------------------------------------------------------------------
// One step

// A pulse's level while its duty bit is 1: 0 when the channel is muted (length
// counter, a period below 8 or a sweep target of $800 and up) or its volume is 0.
static inline int envelope_level(const apu_envelope &e) { return e.const_vol ? e.volume : e.decay; }

static inline int pulse_level(const apu_pulse &p, int channel) {
    if (p.length == 0 || p.timer_period < 8 || sweep_target(p, channel) >= 0x800) return 0;
    return envelope_level(p.env);
}

static inline int pulse_output(const apu_pulse &p, int channel) {
    return duty_seq[p.duty][p.duty_step] ? pulse_level(p, channel) : 0;
}

static inline int noise_level() {
    if (!apu.noise.length) return 0;
    return envelope_level(apu.noise.env);
}

static inline int triangle_output() { return apu.tri.period >= 2 ? tri_seq[apu.tri.step] : 7; }

// Noise shift register: feedback from bit 0 XOR bit 6 (short mode) or bit 1,
// entered at bit 14.
static inline uint16_t noise_next(uint16_t r, uint8_t short_mode) {
    uint16_t feedback = (uint16_t)((r ^ (r >> (short_mode ? 6 : 1))) & 1);
    return (uint16_t)((r >> 1) | (feedback << 14));
}

__attribute__((noinline)) static void produce_sample() {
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
    apu.length_late = 0;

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

    if (apu.tri.timer == 0) {
        apu.tri.timer = apu.tri.period;
        if (apu.tri.length && apu.tri.linear) apu.tri.step = (uint8_t)((apu.tri.step + 1) & 31);
    } else {
        apu.tri.timer--;
    }

    if (apu.noise.timer == 0) {
        apu.noise.lfsr = noise_next(apu.noise.lfsr, apu.noise.mode);
        apu.noise.timer = apu.noise.period;
    }
    apu.noise.timer--;

    if (apu.dmc.timer == 0) {
        apu.dmc.timer = (uint16_t)(apu.dmc.period - 1);
        dmc_clock_output();
    } else {
        apu.dmc.timer--;
    }

    int p1 = pulse_output(apu.pulse[0], 0);
    int p2 = pulse_output(apu.pulse[1], 1);
    int noise = (apu.noise.lfsr & 1) ? 0 : noise_level();
    apu.mix_sum += pulse_table[p1 + p2] + tnd_table[3 * triangle_output() + 2 * noise + apu.dmc.level];
    apu.mix_count++;

    apu.resample_acc += apu.sample_rate;
    if (apu.resample_acc >= CPU_HZ) {
        apu.resample_acc -= CPU_HZ;
        produce_sample();
    }
}

// ---------------------------------------------------------------------------
// Spans
//
// Most cycles change nothing that the mixer hears: timers count down, the
// sequencer counts, the resampler accumulates. Such a cycle adds the same
// mixer value as the cycle before it. apu_run_to therefore runs a call's
// cycles in spans instead of one by one:
// - A sequencer step, a $4017 write taking effect and a DMC clock run as one
//   apu_cycle: they may change anything.
// - Between those the channel levels (volumes, mutes) stay fixed and only the
//   positions move: a pulse's duty step, the triangle's step, the noise shift
//   register. The cycles before the next position change that can be heard
//   run in bulk: every counter advances in closed form, and the mixer value is
//   added once per cycle, exactly as single steps add it (the same float, the
//   same order of double additions); output samples fall where the resampler
//   puts them. The cycle of the change itself advances the same way, with the
//   mixer value recomputed.
// The levels, the mixer value and the number of quiet cycles ahead form the
// plan, which is kept between calls together with a copy of the record bytes
// it was derived from. Each call compares the record with that copy first and
// rebuilds the plan on any difference, so a state load, a register write or a
// direct change of a field is always seen: the record stays the only state.

// The next sequencer position that does something, per mode; past the last
// one (only from an odd state image) the count runs on to INT32_MAX, and the
// step beyond that is left to apu_cycle.
static inline int32_t next_frame_event(uint8_t five_step, int32_t step) {
    if (step < 7457) return 7457;
    if (step < 14913) return 14913;
    if (step < 22371) return 22371;
    if (five_step) {
        if (step < 37281) return 37281;
        if (step < 37282) return 37282;
    } else {
        if (step < 29828) return 29828;
        if (step < 29830) return step + 1;  // 29829, 29830
    }
    return INT32_MAX;
}

// Cycles among the next `n` before the next one that must run as apu_cycle;
// never more than 65535 (the DMC timer's range).
static inline uint64_t steps_before_event(uint64_t n) {
    // An odd toggle value from a state image clocks the pulses every cycle:
    // that is left to single steps.
    if (apu.pulse_toggle > 1) return 0;
    int32_t step = apu.frame_step;
    int64_t to_step = (int64_t)next_frame_event(apu.five_step, step) - step - 1;
    if (to_step <= 0) return 0;
    uint64_t q = n < (uint64_t)to_step ? n : (uint64_t)to_step;
    if (apu.reset_delay > 0 && (uint64_t)(apu.reset_delay - 1) < q) q = (uint64_t)(apu.reset_delay - 1);
    if (apu.dmc.timer < q) q = apu.dmc.timer;
    return q;
}

namespace {

// Channel levels, fixed between sequencer steps and register writes.
struct levels {
    int pulse[2];    // a pulse's output while its duty bit is 1
    int noise;       // the noise output while shift register bit 0 is 0
    bool tri_moves;  // the triangle steps at its reloads
};

}  // namespace

static inline levels levels_now() {
    levels lv;
    lv.pulse[0] = pulse_level(apu.pulse[0], 0);
    lv.pulse[1] = pulse_level(apu.pulse[1], 1);
    lv.noise = noise_level();
    lv.tri_moves = apu.tri.length && apu.tri.linear;
    return lv;
}

// The mixer value for the positions in the record: the float apu_cycle adds.
static inline float mix_now(const levels &lv) {
    const apu_pulse &a = apu.pulse[0], &b = apu.pulse[1];
    int p1 = duty_seq[a.duty][a.duty_step] ? lv.pulse[0] : 0;
    int p2 = duty_seq[b.duty][b.duty_step] ? lv.pulse[1] : 0;
    int noise = (apu.noise.lfsr & 1) ? 0 : lv.noise;
    return pulse_table[p1 + p2] + tnd_table[3 * triangle_output() + 2 * noise + apu.dmc.level];
}

// Cycles among the next `limit` before the next one in which a position that
// can be heard changes.
static inline uint64_t steps_before_change(const levels &lv, uint64_t limit) {
    uint64_t d = limit;
    uint64_t toggle = apu.pulse_toggle;
    // A pulse timer reaches 0 on its clock number `timer`, on cycle
    // 2 x timer + toggle.
    for (int i = 0; i < 2; i++) {
        uint64_t at = 2 * (uint64_t)apu.pulse[i].timer + toggle;
        if (lv.pulse[i] && at < d) d = at;
    }
    if (lv.tri_moves && apu.tri.period >= 2 && apu.tri.timer < d) d = apu.tri.timer;
    if (lv.noise && apu.noise.timer < d) d = apu.noise.timer;
    return d;
}

// The reloads of a timer (reloaded from `period` at 0, else counted down)
// that reaches 0 within `clocks` clocks; sets the timer that follows.
static inline uint64_t timer_reloads(uint16_t &timer, uint16_t period, uint64_t clocks) {
    uint64_t after = clocks - timer - 1;  // clocks after the first reload
    if (period == 0) {  // a reload on every clock from then on
        timer = 0;
        return after + 1;
    }
    uint64_t per = (uint64_t)period + 1;
    if (after < per) {
        timer = (uint16_t)(period - after);
        return 1;
    }
    timer = (uint16_t)(period - after % per);
    return 1 + after / per;
}

// The record's bytes that the plan is derived from: the channels (up to the
// DMC level; the DMC's sample and buffer fields matter only to apu_cycle) and
// the sequencer from the pulse toggle to the pending $4017 delay. The cycle
// count, the output rate and the resampler are read afresh on every call.
constexpr size_t PLAN_CHANNELS = 0x50;
constexpr size_t PLAN_SEQUENCER = offsetof(nes_apu, pulse_toggle);
static_assert(offsetof(nes_apu, dmc.level) < PLAN_CHANNELS && offsetof(nes_apu, dmc.sample_addr) >= 0x4E);
static_assert(offsetof(nes_apu, reset_delay) + 4 <= PLAN_SEQUENCER + 16);

static struct {
    alignas(16) nes_apu seen;  // the plan's bytes of the record as the last call left it
    bool valid;                // `seen` and the values below belong together
    levels lv;
    float mix;                 // the mixer value
    uint64_t quiet;            // cycles before the next change or apu_cycle
} plan;

// Advances every counter by `k` cycles (1 <= k <= 65535) that hold no
// sequencer step, pending $4017 write or DMC clock. Each field of the plan's
// bytes goes to the record and to the plan's copy: copying the record
// afterwards would read the fields back before their stores reach the cache,
// a costly stall.
__attribute__((always_inline)) static inline void advance(uint64_t k, bool tri_moves) {
    nes_apu &seen = plan.seen;
    apu.length_late = 0;
    int32_t delay = apu.reset_delay;
    if (delay > 0) {
        delay -= (int32_t)k;
        apu.reset_delay = seen.reset_delay = delay;
    }
    int32_t step = apu.frame_step + (int32_t)k;
    apu.frame_step = seen.frame_step = step;
    // The pulse timers clock on the cycles where the toggle becomes 1.
    uint8_t toggle = apu.pulse_toggle;
    uint64_t clocks = (k + 1 - toggle) >> 1;
    toggle = (uint8_t)(toggle ^ (k & 1));
    apu.pulse_toggle = seen.pulse_toggle = toggle;
    for (int i = 0; i < 2; i++) {
        apu_pulse &p = apu.pulse[i];
        uint16_t timer = p.timer;
        if (clocks <= timer) {
            timer = (uint16_t)(timer - clocks);
        } else {
            uint64_t r = timer_reloads(timer, p.timer_period, clocks);
            uint8_t duty_step = (uint8_t)((p.duty_step - r) & 7);
            p.duty_step = seen.pulse[i].duty_step = duty_step;
        }
        p.timer = seen.pulse[i].timer = timer;
    }
    uint16_t tri_timer = apu.tri.timer;
    if (k <= tri_timer) {
        tri_timer = (uint16_t)(tri_timer - k);
    } else {
        uint64_t r = timer_reloads(tri_timer, apu.tri.period, k);
        if (tri_moves) {
            uint8_t tri_step = (uint8_t)((apu.tri.step + r) & 31);
            apu.tri.step = seen.tri.step = tri_step;
        }
    }
    apu.tri.timer = seen.tri.timer = tri_timer;
    // The noise timer reloads and counts down in the same cycle: a shift every
    // `noise.period` cycles (65536 for a period of 0).
    uint16_t noise_timer = apu.noise.timer;
    if (k <= noise_timer) {
        noise_timer = (uint16_t)(noise_timer - k);
    } else {
        uint64_t rest = k - noise_timer - 1;  // cycles after the first shift
        uint64_t per = apu.noise.period ? apu.noise.period : 65536;
        uint64_t shifts = 1;
        if (rest >= per) {
            shifts += rest / per;
            rest %= per;
        }
        noise_timer = (uint16_t)(per - 1 - rest);
        uint16_t lfsr = apu.noise.lfsr;
        uint8_t mode = apu.noise.mode;
        for (uint64_t i = 0; i < shifts; i++) lfsr = noise_next(lfsr, mode);
        apu.noise.lfsr = seen.noise.lfsr = lfsr;
    }
    apu.noise.timer = seen.noise.timer = noise_timer;
    uint16_t dmc_timer = (uint16_t)(apu.dmc.timer - k);
    apu.dmc.timer = seen.dmc.timer = dmc_timer;
    apu.cycles += k;
}

// Whether x is a whole multiple of 2^-31 below 2^22 in size: every mixer
// value is one (0, or a float of at least 2^-8 and below 1), and so is every
// sum of them that mix_sum holds, unless a damaged state image put another
// value there.
static inline bool multiple_of_2_31(double x) {
    const double t = x * 2147483648.0;
    return t > -9007199254740992.0 && t < 9007199254740992.0 && t == (double)(int64_t)t;
}

// `sum` with `value` added `count` times in a row. Where every partial sum
// is a multiple of 2^-31 below 2^22 each addition is exact, so one multiply
// and one addition give the very same bits.
static inline double add_repeated(double sum, double value, uint64_t count) {
    if (count < 65536 && value >= 0 && value < 1 && multiple_of_2_31(value) && multiple_of_2_31(sum) &&
        sum > -2097152.0 && sum < 2097152.0)
        return sum + value * (double)count;
    for (uint64_t i = 0; i < count; i++) sum += value;
    return sum;
}

// Adds one cycle's mixer value `count` times (1 <= count <= 65535), with the
// samples that the resampler makes among those cycles.
static inline void mix_repeat(float value, uint64_t count) {
    double mix = value;
    uint32_t rate = apu.sample_rate;
    uint64_t acc = apu.resample_acc;
    for (;;) {
        // Cycles before the one that makes the next sample.
        uint64_t before;
        if (acc >= CPU_HZ) before = 0;  // only after a rate above the clock
        else if (acc + count * rate < CPU_HZ) before = count;
        else before = (CPU_HZ - 1 - acc) / rate;
        double sum = apu.mix_sum;
        if (before >= count) {
            apu.mix_sum = add_repeated(sum, mix, count);
            apu.mix_count += (uint32_t)count;
            apu.resample_acc = acc + count * rate;
            return;
        }
        apu.mix_sum = add_repeated(sum, mix, before + 1);
        apu.mix_count += (uint32_t)(before + 1);
        acc += (before + 1) * rate;  // with before 0 this may wrap, as apu_cycle's add would
        count -= before + 1;
        if (acc >= CPU_HZ) {
            acc -= CPU_HZ;
            produce_sample();
        }
        apu.resample_acc = acc;
        if (count == 0) return;
    }
}

// Whether the record still holds the plan's bytes as the last call left
// them; compared 16 bytes at a time.
static inline bool record_as_left() {
    typedef uint64_t pair __attribute__((vector_size(16)));
    const uint8_t *now = (const uint8_t *)&apu, *was = (const uint8_t *)&plan.seen;
    auto chunk = [&](size_t at) {
        pair a, b;
        memcpy(&a, now + at, 16);
        memcpy(&b, was + at, 16);
        return a ^ b;
    };
    pair diff = chunk(0x00) | chunk(0x10) | chunk(0x20) | chunk(0x30) | chunk(0x40) | chunk(PLAN_SEQUENCER);
    return (diff[0] | diff[1]) == 0 && plan.valid;
}

// Takes the plan's bytes of the record into `seen`.
static inline void remember_record() {
    memcpy(&plan.seen, &apu, PLAN_CHANNELS);
    memcpy((uint8_t *)&plan.seen + PLAN_SEQUENCER, (const uint8_t *)&apu + PLAN_SEQUENCER, 16);
}

static void plan_build() {
    plan.lv = levels_now();
    plan.mix = mix_now(plan.lv);
    plan.quiet = steps_before_change(plan.lv, steps_before_event(UINT64_MAX));
    plan.valid = true;
}

// Runs the cycles up to `target` through the changes on the way.
__attribute__((noinline)) static void run_through_changes(uint64_t target, bool plan_ok) {
    if (!plan_ok) plan_build();
    for (;;) {
        uint64_t n = target - apu.cycles;
        if (n <= plan.quiet) {
            advance(n, plan.lv.tri_moves);
            mix_repeat(plan.mix, n);
            plan.quiet -= n;
            return;
        }
        if (plan.quiet) {
            advance(plan.quiet, plan.lv.tri_moves);
            mix_repeat(plan.mix, plan.quiet);
        }
        if (steps_before_event(1) == 0) {
            // A sequencer step, a $4017 write taking effect or a DMC clock.
            apu_cycle();
            apu.cycles++;
            plan_build();
        } else {
            // A position that can be heard moves; the levels stay.
            advance(1, plan.lv.tri_moves);
            plan.mix = mix_now(plan.lv);
            mix_repeat(plan.mix, 1);
            plan.quiet = steps_before_change(plan.lv, steps_before_event(UINT64_MAX));
        }
        if (apu.cycles >= target) return;
    }
}

// ---------------------------------------------------------------------------
// Interface

void apu_reset() {
    uint32_t rate = apu.sample_rate ? apu.sample_rate : APU_DEFAULT_RATE;
    apu = nes_apu{};
    apu.sample_rate = rate;
    build_mixer_tables();
    apu.noise.lfsr = 1;
    apu.dmc.buffer_empty = 1;
    apu.dmc.bits_left = 8;
    apu.dmc.silence = 1;
    apu.dmc.period = 428;
    apu.noise.period = 4;
    compute_filters(rate);
    plan.valid = false;  // the mixer tables were (re)built
}

// Same effect as stepping apu_cycle once per cycle; see Spans above.
void apu_run_to(uint64_t target) {
    if (apu.cycles >= target) return;
    uint64_t n = target - apu.cycles;
    bool plan_ok = record_as_left();
    if (plan_ok && n <= plan.quiet) {
        advance(n, plan.lv.tri_moves);
        mix_repeat(plan.mix, n);
        plan.quiet -= n;
    } else {
        run_through_changes(target, plan_ok);
        remember_record();
    }
}

uint8_t apu_read_status() {
    apu_run_to(cpu.cycles);
    uint8_t v = 0;
    if (apu.pulse[0].length) v |= 0x01;
    if (apu.pulse[1].length) v |= 0x02;
    if (apu.tri.length) v |= 0x04;
    if (apu.noise.length) v |= 0x08;
    if (apu.dmc.bytes_left) v |= 0x10;
    if (apu.frame_irq) v |= 0x40;
    if (apu.dmc.irq_flag) v |= 0x80;
    apu.frame_irq = 0;
    cpu_lower_irq(IRQ_FRAME);
    return v;
}

// Length counter writes meet a half-frame clock when made in the cycle
// before the step that runs it: a $4015 read sees the clock from that step
// on, but on the console a write one cycle earlier already falls in the
// clock (blargg's APU tests "len_halt_timing" and "len_reload_timing";
// NESdev wiki, "APU Length Counter"). There a halt change takes effect after
// the clock, and a reload is ignored when the clock counts the counter down;
// one made while the counter stands at 0 (or halted) loads, and the clock
// leaves it alone.
static inline void reload_length(uint8_t &length, uint8_t halt, uint8_t v, uint8_t bit) {
    if (half_frame_next()) {
        if (length != 0 && !halt) return;
        apu.length_late |= bit;
    }
    length = length_table[v >> 3];
}

static inline void write_halt(uint8_t &halt, uint8_t value, uint8_t bit) {
    if (value != halt && half_frame_next()) apu.length_late |= value ? (uint8_t)(bit << 4) : bit;
    halt = value;
}

static void write_pulse(apu_pulse &p, int reg, uint8_t v, uint8_t length_bit) {
    switch (reg) {
    case 0:
        p.duty = v >> 6;
        write_halt(p.halt, (v >> 5) & 1, length_bit);
        p.env.const_vol = (v >> 4) & 1;
        p.env.volume = v & 15;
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
        if (p.enabled) reload_length(p.length, p.halt, v, length_bit);
        p.duty_step = 0;
        p.env.start = 1;
        break;
    }
}

void apu_write(uint16_t addr, uint8_t v) {
    apu_run_to(cpu.cycles);
    switch (addr) {
    case 0x4000: case 0x4001: case 0x4002: case 0x4003:
        write_pulse(apu.pulse[0], addr & 3, v, LEN_PULSE1);
        break;
    case 0x4004: case 0x4005: case 0x4006: case 0x4007:
        write_pulse(apu.pulse[1], addr & 3, v, LEN_PULSE2);
        break;
    case 0x4008:
        apu.tri.linear_reload = v & 0x7F;
        write_halt(apu.tri.control, v >> 7, LEN_TRIANGLE);
        break;
    case 0x400A:
        apu.tri.period = (uint16_t)((apu.tri.period & 0x700) | v);
        break;
    case 0x400B:
        apu.tri.period = (uint16_t)((apu.tri.period & 0xFF) | (v & 7) << 8);
        if (apu.tri.enabled) reload_length(apu.tri.length, apu.tri.control, v, LEN_TRIANGLE);
        apu.tri.reload_flag = 1;
        break;
    case 0x400C:
        write_halt(apu.noise.halt, (v >> 5) & 1, LEN_NOISE);
        apu.noise.env.const_vol = (v >> 4) & 1;
        apu.noise.env.volume = v & 15;
        break;
    case 0x400E:
        apu.noise.mode = v >> 7;
        apu.noise.period = noise_period_table[v & 15];
        break;
    case 0x400F:
        if (apu.noise.enabled) reload_length(apu.noise.length, apu.noise.halt, v, LEN_NOISE);
        apu.noise.env.start = 1;
        break;
    case 0x4010:
        apu.dmc.irq_enabled = v >> 7;
        apu.dmc.loop = (v >> 6) & 1;
        apu.dmc.rate_index = v & 15;
        apu.dmc.period = dmc_rate_table[v & 15];
        if (!(v & 0x80)) {
            apu.dmc.irq_flag = 0;
            cpu_lower_irq(IRQ_DMC);
        }
        break;
    case 0x4011:
        apu.dmc.level = v & 0x7F;
        break;
    case 0x4012:
        apu.dmc.sample_addr = (uint16_t)(0xC000 + v * 64);
        break;
    case 0x4013:
        apu.dmc.sample_len = (uint16_t)(v * 16 + 1);
        break;
    case 0x4015:
        apu.dmc.irq_flag = 0;
        cpu_lower_irq(IRQ_DMC);
        apu.pulse[0].enabled = v & 1;
        apu.pulse[1].enabled = (v >> 1) & 1;
        apu.tri.enabled = (v >> 2) & 1;
        apu.noise.enabled = (v >> 3) & 1;
        if (!apu.pulse[0].enabled) apu.pulse[0].length = 0;
        if (!apu.pulse[1].enabled) apu.pulse[1].length = 0;
        if (!apu.tri.enabled) apu.tri.length = 0;
        if (!apu.noise.enabled) apu.noise.length = 0;
        if (!(v & 0x10)) {
            apu.dmc.bytes_left = 0;
        } else {
            if (apu.dmc.bytes_left == 0) {
                apu.dmc.cur_addr = apu.dmc.sample_addr;
                apu.dmc.bytes_left = apu.dmc.sample_len;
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
            cpu_lower_irq(IRQ_FRAME);
        }
        break;
    default:
        break;
    }
}

// The console's reset (NESdev wiki, "CPU power up state"; blargg's
// apu_reset tests): $4015 is cleared, and the frame counter starts again as
// if its last $4017 value had been written as long before the first
// instruction as at power, so the sequence after reset runs as after power.
// The frame interrupt flag is clear, the pulse and noise length counters are
// no longer halted (the triangle's control bit is kept), the triangle's
// sequence starts at its first step and the DMC output keeps only bit 0.
void apu_soft_reset() {
    apu_write(0x4015, 0);
    apu_write(0x4017, apu.last_4017);
    apu.reset_delay = 0;
    restart_sequencer();
    apu.frame_irq = 0;
    cpu_lower_irq(IRQ_FRAME);
    apu.pulse[0].halt = apu.pulse[1].halt = apu.noise.halt = 0;
    apu.tri.step = 0;
    apu.dmc.level &= 1;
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
