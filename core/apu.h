// Sound chip (2A03 channels and frame sequencer) and the output stage: mixer,
// resampler, filters and the sample ring.
#pragma once
#include <cstddef>
#include <cstdint>

// The volume envelope of a pulse or the noise channel: a constant volume or
// a decay level counted down from 15, with `volume` as the decay's period.
struct apu_envelope {
    uint8_t const_vol, volume, start, divider, decay;
};
static_assert(sizeof(apu_envelope) == 5);

struct apu_pulse {
    uint8_t enabled, duty, halt;
    apu_envelope env;
    uint8_t sweep_enabled, sweep_negate, sweep_reload, sweep_period, sweep_shift, sweep_divider;
    uint16_t timer_period;
    uint16_t timer;
    uint8_t duty_step;
    uint8_t length;
};
static_assert(sizeof(apu_pulse) == 20 && offsetof(apu_pulse, env) == 3);

struct apu_triangle {
    uint8_t enabled, control, linear_reload, linear, reload_flag;
    uint8_t zero0;
    uint16_t period, timer;
    uint8_t step, length;
};
static_assert(sizeof(apu_triangle) == 12);

struct apu_noise {
    uint8_t enabled, halt;
    apu_envelope env;
    uint8_t mode;
    uint16_t period, timer, lfsr;
    uint8_t length;
    uint8_t zero1;
};
static_assert(sizeof(apu_noise) == 16 && offsetof(apu_noise, env) == 2);

// The delta modulation channel: output unit, sample reader and buffer.
struct apu_dmc {
    uint8_t enabled, irq_enabled, loop, rate_index;
    uint16_t period, timer;
    uint8_t level;
    uint8_t zero2;
    uint16_t sample_addr, sample_len, cur_addr, bytes_left;
    uint8_t buffer, buffer_empty, shift, bits_left, silence, irq_flag;
};
static_assert(sizeof(apu_dmc) == 24);

// Stored raw in state images, and so are the channel records in it; every
// gap is an explicit zero field.
struct nes_apu {
    apu_pulse pulse[2];
    apu_triangle tri;
    apu_noise noise;
    apu_dmc dmc;
    uint8_t zero3[4];
    uint64_t cycles;            // APU steps run, one per CPU cycle
    uint8_t pulse_toggle, five_step, irq_inhibit, frame_irq;
    int32_t frame_step;
    int32_t reset_delay;
    uint8_t last_4017;
    uint8_t zero4[3];
    uint32_t sample_rate;
    uint8_t zero5[4];
    uint64_t resample_acc;
    double mix_sum;
    uint32_t mix_count;
    uint8_t zero6[4];
    double hp_x, hp_y;
    // Length counters written in the cycle before a half-frame clock, for
    // that clock alone (bit 0 pulse 1, 1 pulse 2, 2 triangle, 3 noise): bits
    // 0-3 leave the counter alone (it was halted until the write, or the
    // write reloaded it from 0), bits 4-7 count it down though it is halted
    // now (it ran until the write). Kept in the first of the 16 reserved
    // bytes.
    uint8_t length_late;
    uint8_t reserved[15];
    double lp;
    uint32_t ring_write, ring_read;
    uint64_t samples;
};
static_assert(sizeof(nes_apu) == 208);
static_assert(offsetof(nes_apu, tri.enabled) == 0x28);
static_assert(offsetof(nes_apu, tri.period) == 0x2E);
static_assert(offsetof(nes_apu, tri.step) == 0x32);
static_assert(offsetof(nes_apu, noise.enabled) == 0x34);
static_assert(offsetof(nes_apu, noise.period) == 0x3C);
static_assert(offsetof(nes_apu, noise.length) == 0x42);
static_assert(offsetof(nes_apu, dmc.enabled) == 0x44);
static_assert(offsetof(nes_apu, dmc.period) == 0x48);
static_assert(offsetof(nes_apu, dmc.level) == 0x4C);
static_assert(offsetof(nes_apu, dmc.sample_addr) == 0x4E);
static_assert(offsetof(nes_apu, dmc.buffer) == 0x56);
static_assert(offsetof(nes_apu, cycles) == 0x60);
static_assert(offsetof(nes_apu, pulse_toggle) == 0x68);
static_assert(offsetof(nes_apu, frame_step) == 0x6C);
static_assert(offsetof(nes_apu, reset_delay) == 0x70);
static_assert(offsetof(nes_apu, last_4017) == 0x74);
static_assert(offsetof(nes_apu, sample_rate) == 0x78);
static_assert(offsetof(nes_apu, resample_acc) == 0x80);
static_assert(offsetof(nes_apu, mix_sum) == 0x88);
static_assert(offsetof(nes_apu, mix_count) == 0x90);
static_assert(offsetof(nes_apu, hp_x) == 0x98);
static_assert(offsetof(nes_apu, length_late) == 0xA8);
static_assert(offsetof(nes_apu, lp) == 0xB8);
static_assert(offsetof(nes_apu, ring_write) == 0xC0);
static_assert(offsetof(nes_apu, samples) == 0xC8);

constexpr uint32_t APU_RING_SIZE = 65536;
// Output rate until the audio output sets one.
constexpr uint32_t APU_DEFAULT_RATE = 48000;
// The resampler's input rate: the NTSC CPU clock in Hz.
constexpr uint32_t APU_CLOCK_HZ = 1789773;

extern nes_apu apu;

// The first step (an apu.cycles value) whose run can raise an IRQ, the
// frame counter's or the DMC's, or restart the frame counter after a $4017
// write; UINT64_MAX when none is due. Running the steps before it changes
// nothing the CPU sees but through $4015.
inline uint64_t apu_next_event() {
    const uint64_t at = apu.cycles;
    uint64_t next = UINT64_MAX;
    if (apu.reset_delay > 0) next = at + (uint64_t)(apu.reset_delay - 1);
    if (!apu.five_step && !apu.irq_inhibit) {
        // The step that counts frame_step up to 29828 raises it (and the two after).
        const int64_t ahead = 29827 - (int64_t)apu.frame_step;
        const uint64_t irq = ahead >= 0 && apu.frame_step >= 0 ? at + (uint64_t)ahead : at;
        if (irq < next) next = irq;
    }
    if (apu.dmc.irq_enabled && !apu.dmc.loop && apu.dmc.bytes_left) {
        // The last byte is fetched at an output clock that empties the
        // shifter (every 8th), one byte per such clock at most; the clocks
        // come every dmc.period steps from the step where dmc.timer is 0.
        uint64_t dmc = at;
        if (apu.dmc.bits_left && apu.dmc.period)
            dmc = at + apu.dmc.timer +
                  ((uint64_t)apu.dmc.bits_left - 1 + 8 * ((uint64_t)apu.dmc.bytes_left - 1)) * apu.dmc.period;
        if (dmc < next) next = dmc;
    }
    return next;
}

void apu_reset();
// What the console's reset does to the chip.
void apu_soft_reset();
void apu_run_to(uint64_t target);
uint8_t apu_read_status();
void apu_write(uint16_t addr, uint8_t value);
void apu_set_sample_rate(uint32_t rate);
uint32_t apu_samples_available();
uint32_t apu_read_samples(int16_t *dst, uint32_t n);
void apu_flush_samples();
