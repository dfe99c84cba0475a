// Sound chip without the CPU: registers are written through apu_write and the
// chip is stepped with apu_run_to, with the CPU's cycle counter advanced by hand
// (a register access catches the chip up to it, as on the bus).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/apu.h"
#include "core/cpu.h"
#include "core/mapper.h"

namespace {

// Advances the master clock by n CPU cycles and catches the chip up.
void run(uint64_t n) {
    cpu.cycles += n;
    apu_run_to(cpu.cycles);
}

void wr(uint16_t addr, uint8_t v) { apu_write(addr, v); }

// Published non-linear mixer, computed independently of the chip's tables.
double mix_value(int pulse_sum, int tnd_index) {
    float p = pulse_sum ? (float)(95.52 / (8128.0 / pulse_sum + 100.0)) : 0.0f;
    float t = tnd_index ? (float)(163.67 / (24329.0 / tnd_index + 100.0)) : 0.0f;
    return (double)(p + t);
}

// Mixer output of the next CPU cycle (the resampler must be off: sample_rate 0).
double mix_next() {
    apu.mix_sum = 0;
    apu.mix_count = 0;
    run(1);
    return apu.mix_sum;
}

// The distinct mixer outputs over n cycles.
std::set<double> mix_levels(int n) {
    std::set<double> out;
    for (int i = 0; i < n; i++) out.insert(mix_next());
    return out;
}

class Apu : public ::testing::Test {
protected:
    void SetUp() override {
        cpu = nes_cpu{};
        saved_mapper = mapper;
        apu.sample_rate = 48000;
        apu_reset();
        std::memset(prg, 0, sizeof prg);
        for (int i = 0; i < 4; i++) mapper.prg_ptr[i] = prg[i];
    }
    void TearDown() override { mapper = saved_mapper; }

    // Synthetic PRG behind the four CPU windows $8000-$FFFF.
    static uint8_t &prg_at(uint16_t addr) { return prg[(addr >> 13) & 3][addr & 0x1FFF]; }

    static inline uint8_t prg[4][0x2000];
    nes_mapper saved_mapper{};
};

// ---------------------------------------------------------------------------
// Sweep

struct SweepCase {
    uint16_t period;
    uint8_t sweep_reg;
    uint16_t want_p1, want_p2;
};

TEST_F(Apu, OneSweepAdjustmentPerChannel) {
    const SweepCase cases[] = {
        {0x100, 0x89, 0x07F, 0x080},  // negate, shift 1: pulse 1 ends one lower than pulse 2
        {0x008, 0x8B, 0x006, 0x007},  // negate, shift 3
        {0x400, 0x8F, 0x3F7, 0x3F8},  // negate, shift 7
        {0x100, 0x81, 0x180, 0x180},  // add, shift 1
        {0x500, 0x81, 0x780, 0x780},  // target $780 is below $800
        {0x600, 0x81, 0x600, 0x600},  // target $900: no change
        {0x100, 0x88, 0x100, 0x100},  // shift 0: no change
        {0x100, 0x09, 0x100, 0x100},  // sweep disabled
        {0x007, 0x89, 0x007, 0x007},  // period below 8: no change
    };
    for (const SweepCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period << " sweep " << int(c.sweep_reg));
        SetUp();
        wr(0x4015, 0x03);
        for (uint16_t base : {0x4000, 0x4004}) {
            wr(base + 1, c.sweep_reg);
            wr(base + 2, c.period & 0xFF);
            wr(base + 3, (uint8_t)(0x08 | c.period >> 8));
        }
        wr(0x4017, 0x80);  // 5-step mode: one quarter and half frame when it takes effect
        run(8);
        EXPECT_EQ(apu.pulse[0].timer_period, c.want_p1);
        EXPECT_EQ(apu.pulse[1].timer_period, c.want_p2);
    }
}

TEST_F(Apu, SweepDividerCountsItsPeriod) {
    // Sweep period 2: the divider reloads to 2 after an adjustment, so the next
    // adjustment comes on the third half frame after it.
    wr(0x4015, 0x01);
    wr(0x4000, 0x20);
    wr(0x4001, 0xA1);  // enabled, period 2, add, shift 1
    wr(0x4002, 0x40);
    wr(0x4003, 0x08);
    std::vector<uint16_t> periods;
    for (int i = 0; i < 4; i++) {
        wr(0x4017, 0x80);
        run(8);
        periods.push_back(apu.pulse[0].timer_period);
    }
    EXPECT_EQ(periods, (std::vector<uint16_t>{0x60, 0x60, 0x60, 0x90}));
}

// ---------------------------------------------------------------------------
// Pulse silencing

struct SilenceCase {
    uint16_t period;
    uint8_t sweep_reg;
    uint8_t enable;
    bool audible;
};

TEST_F(Apu, PulseSilencedByPeriodTargetAndLength) {
    const SilenceCase cases[] = {
        {0x3FF, 0x00, 1, true},   // target $7FE
        {0x400, 0x00, 1, false},  // shift 0: target 2 x period = $800, even with the sweep disabled
        {0x7FF, 0x00, 1, false},
        {0x400, 0x08, 1, true},   // negated target is 0 (pulse 1 floored, pulse 2 exactly)
        {0x7FF, 0x01, 1, false},  // target $BFE
        {0x7FF, 0x07, 1, false},  // target $80E
        {0x700, 0x07, 1, true},   // target $70E
        {0x007, 0x00, 1, false},  // period below 8
        {0x008, 0x00, 1, true},
        {0x100, 0x00, 0, false},  // disabled: length never loaded
    };
    for (int ch = 0; ch < 2; ch++) {
        for (const SilenceCase &c : cases) {
            SCOPED_TRACE(testing::Message() << "pulse " << ch + 1 << " period " << c.period << " sweep "
                                            << int(c.sweep_reg));
            SetUp();
            apu.sample_rate = 0;
            uint16_t base = (uint16_t)(0x4000 + 4 * ch);
            wr(0x4015, (uint8_t)(c.enable << ch));
            wr(base, 0xFF);  // duty 3, halt, constant volume 15
            wr(base + 1, c.sweep_reg);
            wr(base + 2, c.period & 0xFF);
            wr(base + 3, (uint8_t)(0x08 | c.period >> 8));
            // Triangle at period 0 holds 7: tnd index 21 under every pulse level.
            const double silent = mix_value(0, 21), loud = mix_value(15, 21);
            std::set<double> levels = mix_levels(400);
            EXPECT_EQ(levels.count(loud), c.audible ? 1u : 0u);
            for (double m : levels) EXPECT_TRUE(m == silent || m == loud) << m;
        }
    }
}

TEST_F(Apu, DutySequencesWalkedDownward) {
    // Period 8 clocks the duty step every 18 CPU cycles (pulse timers run
    // every second cycle). Sample once per step and read the sequence.
    const char *want[4] = {"01000000", "01100000", "01111000", "10011111"};
    for (int duty = 0; duty < 4; duty++) {
        SetUp();
        apu.sample_rate = 0;
        wr(0x4015, 0x01);
        wr(0x4000, (uint8_t)(duty << 6 | 0x3F));
        wr(0x4002, 8);
        wr(0x4003, 0x08);
        std::string seen(8, '?');
        uint8_t last = apu.pulse[0].duty_step;
        EXPECT_EQ(last, 0);
        for (int i = 0; i < 400; i++) {
            double m = mix_next();
            uint8_t step = apu.pulse[0].duty_step;
            if (i == 0 || step != last) {
                if (i > 0) {
                    EXPECT_EQ(step, (last - 1) & 7) << "steps are walked downwards";
                }
                last = step;
                seen[step] = m == mix_value(15, 21) ? '1' : '0';
            }
        }
        EXPECT_EQ(seen, want[duty]) << "duty " << duty;
    }
}

// ---------------------------------------------------------------------------
// Triangle

struct TriCase {
    uint16_t period;
    uint8_t dmc_level;
    int constant_index;  // tnd index of the constant output, -1 when it steps
};

TEST_F(Apu, TrianglePeriodZeroOrOneHoldsSeven) {
    const TriCase cases[] = {
        {0, 0, 21}, {1, 0, 21}, {0, 10, 31}, {1, 100, 121}, {2, 0, -1}, {3, 10, -1},
    };
    for (const TriCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period << " dmc " << int(c.dmc_level));
        SetUp();
        apu.sample_rate = 0;
        wr(0x4015, 0x04);
        wr(0x4008, 0xFF);  // control set, linear reload 127
        wr(0x4011, c.dmc_level);
        wr(0x400A, c.period & 0xFF);
        wr(0x400B, (uint8_t)(0x08 | c.period >> 8));
        wr(0x4017, 0x80);  // loads the linear counter at once
        run(8);
        ASSERT_NE(apu.tri.linear, 0);
        ASSERT_NE(apu.tri.length, 0);
        std::set<double> levels = mix_levels(200);
        if (c.constant_index >= 0) {
            EXPECT_EQ(levels, std::set<double>{mix_value(0, c.constant_index)});
        } else {
            EXPECT_EQ(levels.size(), 16u);  // the whole 0-15 sequence
        }
    }
}

TEST_F(Apu, TriangleCountersFreezeButNeverSilence) {
    apu.sample_rate = 0;
    wr(0x4015, 0x04);
    wr(0x4008, 0x01);  // control clear, linear reload 1
    wr(0x400A, 4);
    wr(0x400B, 0x08);
    wr(0x4017, 0x80);  // quarter frame: linear = 1, reload flag cleared
    run(8);
    EXPECT_EQ(apu.tri.linear, 1);
    EXPECT_EQ(mix_levels(200).size(), 16u);
    wr(0x4017, 0x80);  // linear counter down to 0: the step freezes
    run(8);
    EXPECT_EQ(apu.tri.linear, 0);
    uint8_t step = apu.tri.step;
    std::set<double> levels = mix_levels(200);
    EXPECT_EQ(apu.tri.step, step);
    ASSERT_EQ(levels.size(), 1u);
    static const int seq[32] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                0,  1,  2,  3,  4,  5,  6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(*levels.begin(), mix_value(0, 3 * seq[step]));
}

// ---------------------------------------------------------------------------
// Frame sequencer

struct DelayCase {
    int parity;     // CPU cycles parity at the write
    uint8_t value;
    int delay;      // steps until the write takes effect
    bool clocks;    // quarter and half frame at that moment
};

TEST_F(Apu, Write4017TakesEffectAfterParityDelay) {
    const DelayCase cases[] = {
        {0, 0x80, 4, true}, {1, 0x80, 3, true}, {0, 0x00, 4, false}, {1, 0x00, 3, false},
        {0, 0xC0, 4, true}, {1, 0x40, 3, false},
    };
    for (const DelayCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "parity " << c.parity << " value " << int(c.value));
        SetUp();
        run(100 + c.parity);
        wr(0x4015, 0x01);
        wr(0x4000, 0x00);  // length counting, envelope not looping
        wr(0x4003, 0x18);  // length 2, envelope start
        int32_t step0 = apu.frame_step;
        wr(0x4017, c.value);
        for (int k = 1; k < c.delay; k++) {
            run(1);
            EXPECT_EQ(apu.frame_step, step0 + k) << "the old sequence goes on counting";
            EXPECT_EQ(apu.pulse[0].length, 2);
            EXPECT_EQ(apu.five_step, 0);
        }
        run(1);
        EXPECT_EQ(apu.frame_step, 0);
        EXPECT_EQ(apu.reset_delay, 0);
        EXPECT_EQ(apu.five_step, c.value >> 7);
        EXPECT_EQ(apu.pulse[0].length, c.clocks ? 1 : 2);
        EXPECT_EQ(apu.pulse[0].env.decay, c.clocks ? 15 : 0);
        run(1);
        EXPECT_EQ(apu.frame_step, 1);
    }
}

// Cycles (apu.cycles after the step) at which half frames fall, from power-on.
TEST_F(Apu, HalfFramesOfBothSequences) {
    struct Case {
        bool write;  // write $4017 at cycle 0 (even: takes effect on the fourth step)
        uint8_t mode;
        std::vector<uint64_t> want;
    };
    const Case cases[] = {
        {false, 0x00, {14913, 29829, 44743, 59659, 74573}},
        {true, 0x00, {14917, 29833, 44747, 59663, 74577}},
        {true, 0x80, {4, 14917, 37285, 52199, 74567}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "write " << c.write << " mode " << int(c.mode));
        SetUp();
        wr(0x4015, 0x01);
        wr(0x4000, 0x00);
        wr(0x4003, 0x08);  // length 254
        if (c.write) wr(0x4017, c.mode);
        std::vector<uint64_t> seen;
        uint8_t len = apu.pulse[0].length;
        while (apu.cycles < 80000) {
            run(1);
            if (apu.pulse[0].length != len) {
                len = apu.pulse[0].length;
                seen.push_back(apu.cycles);
            }
        }
        EXPECT_EQ(seen, c.want);
    }
}

TEST_F(Apu, FrameFlagOnThreeCyclesWithReadsBetween) {
    // From power-on the 4-step sequence counts 1 on the step run at cycle 0,
    // so step 29828 is the step run at cycle 29827.
    run(29827);
    EXPECT_EQ(apu_read_status() & 0x40, 0);
    EXPECT_EQ(cpu.irq_lines, 0);
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        run(1);
        EXPECT_EQ(apu.frame_irq, 1);
        EXPECT_EQ(cpu.irq_lines, IRQ_FRAME);
        EXPECT_EQ(cpu.irq_cycle, 29827u + k);  // stamped with the step that raised it
        EXPECT_EQ(apu_read_status() & 0x40, 0x40);
        EXPECT_EQ(apu.frame_irq, 0);
        EXPECT_EQ(cpu.irq_lines, 0);
        EXPECT_EQ(apu_read_status() & 0x40, 0);
    }
    run(1);
    EXPECT_EQ(apu.frame_irq, 0);
    EXPECT_EQ(apu.frame_step, 1);
    // Left alone, the flag stays up into the next frame.
    run(29830);
    EXPECT_EQ(apu.frame_irq, 1);
    EXPECT_EQ(cpu.irq_cycle, 29827u + 29830u);
}

TEST_F(Apu, FrameIrqStampOnlyWhenNoLineWasUp) {
    cpu.irq_lines = IRQ_MMC3;
    cpu.irq_cycle = 5;
    run(29828);
    EXPECT_EQ(cpu.irq_lines, IRQ_MMC3 | IRQ_FRAME);
    EXPECT_EQ(cpu.irq_cycle, 5u);
}

TEST_F(Apu, FrameIrqInhibitAndFiveStep) {
    struct Case {
        uint8_t value;
        bool irq;
    };
    const Case cases[] = {{0x00, true}, {0x40, false}, {0x80, false}, {0xC0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.value));
        SetUp();
        wr(0x4017, c.value);
        run(80000);
        EXPECT_EQ(apu.frame_irq, c.irq ? 1 : 0);
        EXPECT_EQ(cpu.irq_lines, c.irq ? IRQ_FRAME : 0);
    }
    // Setting the inhibit bit clears a raised flag at once.
    SetUp();
    run(29830);
    ASSERT_EQ(apu.frame_irq, 1);
    wr(0x4017, 0x40);
    EXPECT_EQ(apu.frame_irq, 0);
    EXPECT_EQ(cpu.irq_lines, 0);
}

// ---------------------------------------------------------------------------
// Length counters and status

TEST_F(Apu, LengthCountersAndEnables) {
    wr(0x4003, 0x08);  // disabled: not loaded
    EXPECT_EQ(apu_read_status() & 0x0F, 0);
    wr(0x4015, 0x0F);
    wr(0x4003, 0x08);
    wr(0x4007, 0x08);
    wr(0x400B, 0x08);
    wr(0x400F, 0x08);
    EXPECT_EQ(apu_read_status() & 0x0F, 0x0F);
    wr(0x4015, 0x05);  // clearing an enable zeroes its length counter
    EXPECT_EQ(apu_read_status() & 0x0F, 0x05);
    EXPECT_EQ(apu.pulse[1].length, 0);
    EXPECT_EQ(apu.noise.length, 0);
    EXPECT_EQ(apu.pulse[0].length, 254);
    EXPECT_EQ(apu.tri.length, 254);
}

// Length counter writes around a half-frame clock (blargg's APU tests
// "len_halt_timing" and "len_reload_timing"). A $4015 read sees the clock
// from the cycle of its step on; a write one cycle earlier falls in the
// clock on the console. There the clock runs with the halt flag as it was,
// so a halt change takes effect only after it, and a reload is ignored when
// the clock counts the counter down, and kept (and not counted down) when
// the counter stands still, at 0 or halted. Two cycles before, or in the
// step's own cycle, both act plainly.
struct LengthTimingCase {
    const char *name;
    uint64_t clock;    // CPU cycle count once the clock's step has run
    int at;            // the write's cycle count, relative to `clock`
    uint8_t length;    // counter before
    bool halted;       // halt flag before
    bool reload;       // the write: a reload (254), else a halt flip
    uint8_t want;      // counter after the clock
};

class ApuLengthTiming : public Apu, public ::testing::WithParamInterface<LengthTimingCase> {};

TEST_P(ApuLengthTiming, AllFourChannels) {
    const LengthTimingCase &c = GetParam();
    // Per channel: its halt register and bit, its reload register, its counter.
    struct channel {
        uint16_t halt_reg;
        uint8_t halt_bit;
        uint16_t reload_reg;
        uint8_t *length;
    } channels[] = {
        {0x4000, 0x20, 0x4003, &apu.pulse[0].length},
        {0x4004, 0x20, 0x4007, &apu.pulse[1].length},
        {0x4008, 0x80, 0x400B, &apu.tri.length},
        {0x400C, 0x20, 0x400F, &apu.noise.length},
    };
    for (const channel &ch : channels) {
        SetUp();
        wr(0x4015, 0x0F);
        wr(ch.halt_reg, c.halted ? ch.halt_bit : 0);
        *ch.length = c.length;
        run(c.clock + c.at - cpu.cycles);
        if (c.reload) wr(ch.reload_reg, 0x08);
        else wr(ch.halt_reg, c.halted ? 0 : ch.halt_bit);
        run(20);
        EXPECT_EQ(*ch.length, c.want) << c.name << ", register $" << std::hex << ch.reload_reg;
    }
}

// 4-step mode from power: the half frames run in the steps of cycles 14912
// and 29828 (frame steps 14913 and 29829); the second one's cycle also
// raises the frame interrupt.
constexpr uint64_t HALF1 = 14913, HALF2 = 29829;

INSTANTIATE_TEST_SUITE_P(Table, ApuLengthTiming, ::testing::Values(
    LengthTimingCase{"reload in the clock", HALF1, -1, 5, false, true, 4},
    LengthTimingCase{"reload before the clock", HALF1, -2, 5, false, true, 253},
    LengthTimingCase{"reload just after the clock", HALF1, 0, 5, false, true, 254},
    LengthTimingCase{"reload in the clock at 0", HALF1, -1, 0, false, true, 254},
    LengthTimingCase{"reload in the clock, halted", HALF1, -1, 5, true, true, 254},
    LengthTimingCase{"reload in the second clock", HALF2, -1, 5, false, true, 3},
    LengthTimingCase{"reload just after the second clock", HALF2, 0, 5, false, true, 254},
    LengthTimingCase{"halt in the clock", HALF1, -1, 5, false, false, 4},
    LengthTimingCase{"halt before the clock", HALF1, -2, 5, false, false, 5},
    LengthTimingCase{"unhalt in the clock", HALF1, -1, 5, true, false, 5},
    LengthTimingCase{"unhalt before the clock", HALF1, -2, 5, true, false, 4},
    LengthTimingCase{"unhalt just after the clock", HALF1, 0, 5, true, false, 5}),
    [](const ::testing::TestParamInfo<LengthTimingCase> &info) {
        std::string n = info.param.name;
        for (char &ch : n)
            if (!isalnum((unsigned char)ch)) ch = '_';
        return n;
    });

// The half frame that a 5-step $4017 write clocks when it takes effect is a
// clock like the sequence's: a reload in the cycle before its step is
// ignored, one in its step's cycle loads.
TEST_F(Apu, ReloadAroundTheClockOfAFiveStepRestart) {
    for (int at : {-1, 0}) {
        SetUp();
        wr(0x4015, 0x01);
        wr(0x4003, 0x20);  // length 40
        run(100 - cpu.cycles);
        wr(0x4017, 0x80);  // at an even count: takes effect in the step of cycle 103
        run(104 + at - cpu.cycles);
        wr(0x4003, 0x08);
        run(20);
        EXPECT_EQ(apu.pulse[0].length, at < 0 ? 39 : 254) << "reload at " << at;
    }
}

// ---------------------------------------------------------------------------
// DMC

TEST_F(Apu, DmcSampleWrapsFromFFFFTo8000WithoutCpuCycles) {
    for (int a = 0xFFC0; a <= 0xFFFF; a++) prg_at((uint16_t)a) = (uint8_t)(a * 7 + 3);
    prg_at(0x8000) = 0xA5;
    prg_at(0x8001) = 0x5A;
    wr(0x4010, 0x0F);  // fastest rate, no IRQ, no loop
    wr(0x4012, 0xFF);  // $FFC0
    wr(0x4013, 0x04);  // 65 bytes
    uint64_t before = cpu.cycles;
    wr(0x4015, 0x10);
    EXPECT_EQ(cpu.cycles, before);
    // The first byte is fetched at once.
    EXPECT_EQ(apu.dmc.buffer_empty, 0);
    EXPECT_EQ(apu.dmc.buffer, prg_at(0xFFC0));
    EXPECT_EQ(apu.dmc.cur_addr, 0xFFC1);
    EXPECT_EQ(apu.dmc.bytes_left, 64);

    std::vector<uint16_t> addrs = {0xFFC0};
    std::vector<uint8_t> bytes = {apu.dmc.buffer};
    uint16_t cur = apu.dmc.cur_addr;
    while (apu.dmc.bytes_left && apu.cycles < 100000) {
        run(1);
        if (apu.dmc.cur_addr != cur) {
            addrs.push_back(cur);
            bytes.push_back(apu.dmc.buffer);
            cur = apu.dmc.cur_addr;
        }
    }
    ASSERT_EQ(addrs.size(), 65u);
    for (size_t i = 0; i < 64; i++) EXPECT_EQ(addrs[i], 0xFFC0 + i);
    EXPECT_EQ(addrs[64], 0x8000);
    EXPECT_EQ(bytes[64], 0xA5);
    for (size_t i = 0; i < 65; i++) EXPECT_EQ(bytes[i], prg_at(addrs[i]));
    EXPECT_EQ(apu.dmc.cur_addr, 0x8001);
    EXPECT_EQ(apu_read_status() & 0x10, 0);
}

TEST_F(Apu, DmcOutputLevelFollowsBits) {
    struct Case {
        uint8_t byte, start, want;
    };
    const Case cases[] = {
        {0xFF, 0x40, 0x50}, {0x00, 0x40, 0x30}, {0x55, 0x40, 0x40}, {0x0F, 0x40, 0x40},
        {0xFF, 120, 126},   {0x00, 3, 1},       {0xFF, 127, 127},   {0x00, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "byte " << int(c.byte) << " from " << int(c.start));
        SetUp();
        prg_at(0xC000) = c.byte;
        wr(0x4010, 0x0F);
        wr(0x4011, c.start);
        wr(0x4012, 0x00);
        wr(0x4013, 0x00);  // one byte
        wr(0x4015, 0x10);
        run(20 * 8 * 54);
        EXPECT_EQ(apu.dmc.level, c.want);
        EXPECT_EQ(apu.dmc.silence, 1);
    }
}

TEST_F(Apu, DmcIrqAndLoop) {
    wr(0x4010, 0x8F);  // IRQ on
    wr(0x4012, 0x00);  // $C000
    wr(0x4013, 0x00);  // one byte: the immediate fetch ends the sample
    run(11);
    wr(0x4015, 0x10);
    EXPECT_EQ(apu.dmc.irq_flag, 1);
    EXPECT_EQ(cpu.irq_lines, IRQ_DMC);
    EXPECT_EQ(cpu.irq_cycle, 11u);
    EXPECT_EQ(apu_read_status() & 0x90, 0x80);  // a status read leaves the DMC flag
    EXPECT_EQ(apu.dmc.irq_flag, 1);
    wr(0x4010, 0x0F);  // IRQ off clears the flag
    EXPECT_EQ(apu.dmc.irq_flag, 0);
    EXPECT_EQ(cpu.irq_lines, 0);

    wr(0x4010, 0x8F);
    run(1000);  // the buffered byte moves to the shifter: the next fetch restarts
    wr(0x4015, 0x10);
    ASSERT_EQ(apu.dmc.irq_flag, 1);
    wr(0x4015, 0x00);  // a $4015 write clears it
    EXPECT_EQ(apu.dmc.irq_flag, 0);
    EXPECT_EQ(cpu.irq_lines, 0);

    SetUp();
    wr(0x4010, 0xCF);  // IRQ and loop: the sample restarts, no IRQ
    wr(0x4012, 0x02);
    wr(0x4013, 0x00);
    wr(0x4015, 0x10);
    run(5000);
    EXPECT_EQ(apu.dmc.irq_flag, 0);
    EXPECT_EQ(apu_read_status() & 0x10, 0x10);
    EXPECT_EQ(apu.dmc.cur_addr, 0xC080);
}

TEST_F(Apu, DmcDisableKeepsAddress) {
    wr(0x4010, 0x0F);
    wr(0x4013, 0x02);  // 33 bytes
    wr(0x4015, 0x10);
    run(5000);
    uint16_t addr = apu.dmc.cur_addr;
    wr(0x4015, 0x00);
    EXPECT_EQ(apu.dmc.bytes_left, 0);
    EXPECT_EQ(apu.dmc.cur_addr, addr);
    EXPECT_EQ(apu_read_status() & 0x10, 0);
}

// ---------------------------------------------------------------------------
// Resampler, filters and ring

TEST_F(Apu, SampleCountIsExact) {
    const uint32_t rates[] = {48000, 44100, 96000, 8000};
    const uint64_t spans[] = {0, 1, 37, 38, 29781, 1789773, 3000017};
    for (uint32_t rate : rates) {
        for (uint64_t x : spans) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << x << " cycles");
            SetUp();
            apu.sample_rate = rate;
            run(x);
            EXPECT_EQ(apu.samples, x * rate / 1789773);
        }
    }
}

TEST_F(Apu, FilterCoefficientsAreExact) {
    struct Case {
        uint32_t set_rate, run_rate;
        double a, b;  // high-pass and low-pass coefficients of set_rate
    };
    const Case cases[] = {
        {48000, 48000, 0x1.feee0ea3fa998p-1, 0x1.ade55b6881d49p-1},
        {44100, 44100, 0x1.fed5e2d48920ap-1, 0x1.b39231de502f5p-1},
        // The rate field written directly keeps the coefficients of the last set.
        {48000, 44100, 0x1.feee0ea3fa998p-1, 0x1.ade55b6881d49p-1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.set_rate << " / " << c.run_rate);
        SetUp();
        apu_set_sample_rate(c.set_rate);
        apu.sample_rate = c.run_rate;
        // From power-on only the triangle sounds, holding 7: a constant input x.
        const double x = (double)(float)(163.67 / (24329.0 / 21 + 100.0));
        while (apu.samples < 1) run(1);
        EXPECT_EQ(apu.hp_x, x);
        EXPECT_EQ(apu.hp_y, x);
        EXPECT_EQ(apu.lp, x * c.b);
        const double lp1 = apu.lp;
        while (apu.samples < 2) run(1);
        EXPECT_EQ(apu.hp_y, x * c.a);
        EXPECT_EQ(apu.lp, lp1 + (x * c.a - lp1) * c.b);
        int16_t s[2];
        ASSERT_EQ(apu_read_samples(s, 2), 2u);
        EXPECT_EQ(s[0], (int16_t)(x * c.b * 32767 * 1.5));
        EXPECT_EQ(s[1], (int16_t)(apu.lp * 32767 * 1.5));
    }
}

TEST_F(Apu, ResetKeepsRateAndDefaultsTo48000) {
    apu_set_sample_rate(22050);
    apu_reset();
    EXPECT_EQ(apu.sample_rate, 22050u);
    apu.sample_rate = 0;
    apu_reset();
    EXPECT_EQ(apu.sample_rate, 48000u);
}

// A pulse tone so the samples are not all alike.
void start_tone() {
    wr(0x4015, 0x01);
    wr(0x4000, 0xBF);
    wr(0x4002, 0x53);
    wr(0x4003, 0x08);
}

TEST_F(Apu, FullRingDropsNewestWhileCounting) {
    const uint64_t span = 2600000;  // about 69700 samples at 48000 Hz
    start_tone();
    run(span);
    const uint64_t produced = span * 48000 / 1789773;
    ASSERT_GT(produced, 65535u);
    EXPECT_EQ(apu.samples, produced);
    EXPECT_EQ(apu_samples_available(), 65535u);
    std::vector<int16_t> kept(70000);
    EXPECT_EQ(apu_read_samples(kept.data(), 70000), 65535u);
    kept.resize(65535);
    EXPECT_EQ(apu_samples_available(), 0u);

    // The same tone read out as it is made: the kept samples are the oldest ones.
    SetUp();
    start_tone();
    std::vector<int16_t> all;
    int16_t buf[512];
    while (all.size() < 65535) {
        run(1000);
        uint32_t n = apu_read_samples(buf, 512);
        all.insert(all.end(), buf, buf + n);
    }
    all.resize(65535);
    EXPECT_EQ(kept, all);

    // Once read, the ring fills again.
    SetUp();
    start_tone();
    run(span);
    apu_flush_samples();
    EXPECT_EQ(apu_samples_available(), 0u);
    run(37300);
    EXPECT_EQ(apu_samples_available(), (span + 37300) * 48000 / 1789773 - produced);
}

TEST_F(Apu, ReadSamplesBounds) {
    start_tone();
    run(29781);
    const uint32_t avail = apu_samples_available();
    ASSERT_EQ(avail, 29781u * 48000 / 1789773);
    int16_t buf[1000];
    const uint32_t read_before = apu.ring_read;
    EXPECT_EQ(apu_read_samples(buf, 0), 0u);
    EXPECT_EQ(apu.ring_read, read_before);
    EXPECT_EQ(apu_samples_available(), avail);
    EXPECT_EQ(apu_read_samples(buf, 10), 10u);
    EXPECT_EQ(apu_samples_available(), avail - 10);
    EXPECT_EQ(apu_read_samples(buf, 1000), avail - 10);
    EXPECT_EQ(apu_read_samples(buf, 1000), 0u);
}

}  // namespace
