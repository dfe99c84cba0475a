// Sound chip (2A03 channels and frame sequencer) and the output stage: mixer,
// resampler, filters and the sample ring.
#pragma once
#include <cstddef>
#include <cstdint>

struct apu_pulse {
    uint8_t enabled, duty, halt, const_vol, volume, env_start, env_divider, env_decay;
    uint8_t sweep_enabled, sweep_negate, sweep_reload, sweep_period, sweep_shift, sweep_divider;
    uint16_t timer_period;
    uint16_t timer;
    uint8_t duty_step;
    uint8_t length;
};
static_assert(sizeof(apu_pulse) == 20);

// Stored raw in state images; every gap is an explicit zero field.
struct nes_apu {
    apu_pulse pulse[2];
    uint8_t tri_enabled, tri_control, tri_linear_reload, tri_linear, tri_reload_flag;
    uint8_t zero0;
    uint16_t tri_period, tri_timer;
    uint8_t tri_step, tri_length;
    uint8_t noise_enabled, noise_halt, noise_const_vol, noise_volume, noise_env_start, noise_env_divider,
        noise_env_decay, noise_mode;
    uint16_t noise_period, noise_timer, noise_lfsr;
    uint8_t noise_length;
    uint8_t zero1;
    uint8_t dmc_enabled, dmc_irq_enabled, dmc_loop, dmc_rate_index;
    uint16_t dmc_period, dmc_timer;
    uint8_t dmc_level;
    uint8_t zero2;
    uint16_t dmc_sample_addr, dmc_sample_len, dmc_cur_addr, dmc_bytes_left;
    uint8_t dmc_buffer, dmc_buffer_empty, dmc_shift, dmc_bits_left, dmc_silence, dmc_irq_flag;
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
    // Length counters the last step clocked down (bit 0 pulse 1, 1 pulse 2,
    // 2 triangle, 3 noise): a reload written in that same cycle is ignored.
    // Kept in the first of the 16 reserved bytes.
    uint8_t length_clocked;
    uint8_t reserved[15];
    double lp;
    uint32_t ring_write, ring_read;
    uint64_t samples;
};
static_assert(sizeof(nes_apu) == 208);
static_assert(offsetof(nes_apu, tri_enabled) == 0x28);
static_assert(offsetof(nes_apu, tri_period) == 0x2E);
static_assert(offsetof(nes_apu, tri_step) == 0x32);
static_assert(offsetof(nes_apu, noise_enabled) == 0x34);
static_assert(offsetof(nes_apu, noise_period) == 0x3C);
static_assert(offsetof(nes_apu, noise_length) == 0x42);
static_assert(offsetof(nes_apu, dmc_enabled) == 0x44);
static_assert(offsetof(nes_apu, dmc_period) == 0x48);
static_assert(offsetof(nes_apu, dmc_level) == 0x4C);
static_assert(offsetof(nes_apu, dmc_sample_addr) == 0x4E);
static_assert(offsetof(nes_apu, dmc_buffer) == 0x56);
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
static_assert(offsetof(nes_apu, length_clocked) == 0xA8);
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
    if (apu.dmc_irq_enabled && !apu.dmc_loop && apu.dmc_bytes_left) {
        // The last byte is fetched at an output clock that empties the
        // shifter (every 8th), one byte per such clock at most; the clocks
        // come every dmc_period steps from the step where dmc_timer is 0.
        uint64_t dmc = at;
        if (apu.dmc_bits_left && apu.dmc_period)
            dmc = at + apu.dmc_timer +
                  ((uint64_t)apu.dmc_bits_left - 1 + 8 * ((uint64_t)apu.dmc_bytes_left - 1)) * apu.dmc_period;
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
