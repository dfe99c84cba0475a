// Tones through the whole output stage: the resampled, filtered 16-bit samples
// carry the channel's frequency, silent channels stay silent, and a change of
// the output rate between frames changes only the number of samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/apu.h"
#include "core/cpu.h"

namespace {

constexpr double CPU_HZ = 1789773.0;
constexpr uint64_t FRAME_CYCLES = 29781;

void run(uint64_t n) {
    cpu.cycles += n;
    apu_run_to(cpu.cycles);
}

void wr(uint16_t addr, uint8_t v) { apu_write(addr, v); }

// Runs n CPU cycles in frame-sized pieces and returns the samples made.
std::vector<int16_t> render(uint64_t n) {
    std::vector<int16_t> out;
    int16_t buf[4096];
    while (n > 0) {
        uint64_t k = n < FRAME_CYCLES ? n : FRAME_CYCLES;
        run(k);
        n -= k;
        uint32_t got;
        while ((got = apu_read_samples(buf, 4096)) > 0) out.insert(out.end(), buf, buf + got);
    }
    return out;
}

// Frequency from the rising zero crossings, each placed between its two
// samples by linear interpolation.
double zero_crossing_hz(const std::vector<int16_t> &s, double rate) {
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = 1; i < s.size(); i++) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            double t = (double)(i - 1) + (double)-s[i - 1] / (double)(s[i] - s[i - 1]);
            if (first < 0) first = t;
            last = t;
            count++;
        }
    }
    if (count < 2) return 0;
    return (count - 1) * rate / (last - first);
}

int max_abs(const std::vector<int16_t> &s) {
    int m = 0;
    for (int16_t v : s) m = std::max(m, std::abs((int)v));
    return m;
}

class ApuTone : public ::testing::Test {
protected:
    void SetUp() override {
        cpu = nes_cpu{};
        apu.sample_rate = 0;
        apu_reset();
        apu_set_sample_rate(48000);
    }
};

struct PulseCase {
    int channel;
    uint16_t period;
    uint8_t duty;
};

TEST_F(ApuTone, PulseFrequencyAt48000) {
    const PulseCase cases[] = {
        {0, 253, 2}, {1, 253, 2}, {0, 100, 2}, {1, 1000, 2}, {0, 71, 1}, {1, 500, 3},
    };
    for (const PulseCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "pulse " << c.channel + 1 << " period " << c.period);
        SetUp();
        uint16_t base = (uint16_t)(0x4000 + 4 * c.channel);
        wr(0x4015, (uint8_t)(1 << c.channel));
        wr(base, (uint8_t)(c.duty << 6 | 0x3F));  // halt, constant volume 15
        wr(base + 2, c.period & 0xFF);
        wr(base + 3, (uint8_t)(0x08 | c.period >> 8));
        render((uint64_t)(CPU_HZ * 0.2));  // let the high-pass settle
        std::vector<int16_t> s = render((uint64_t)CPU_HZ);
        EXPECT_NEAR((double)s.size(), 48000.0, 1.0);
        const double want = CPU_HZ / (16.0 * (c.period + 1));
        EXPECT_NEAR(zero_crossing_hz(s, 48000), want, want * 2e-4);
        EXPECT_GT(max_abs(s), 2000);
    }
}

TEST_F(ApuTone, TriangleFrequencyAt48000) {
    for (uint16_t period : {200, 60, 900}) {
        SCOPED_TRACE(period);
        SetUp();
        wr(0x4015, 0x04);
        wr(0x4008, 0xFF);
        wr(0x400A, period & 0xFF);
        wr(0x400B, (uint8_t)(0x08 | period >> 8));
        render((uint64_t)(CPU_HZ * 0.2));
        std::vector<int16_t> s = render((uint64_t)CPU_HZ);
        const double want = CPU_HZ / (32.0 * (period + 1));
        EXPECT_NEAR(zero_crossing_hz(s, 48000), want, want * 2e-4);
    }
}

// Plays one of triangle (0) or noise (1), or leaves it disabled.
void play(int which, bool enabled) {
    wr(0x4015, enabled ? (uint8_t)(which == 0 ? 0x04 : 0x08) : 0x00);
    if (which == 0) {
        wr(0x4008, 0xFF);
        wr(0x400A, 0x80);
        wr(0x400B, 0x08);
    } else {
        wr(0x400C, 0x3F);
        wr(0x400E, 0x04);
        wr(0x400F, 0x08);
    }
}

TEST_F(ApuTone, TriangleAndNoiseSilentWhenDisabled) {
    for (int which = 0; which < 2; which++) {
        SCOPED_TRACE(which == 0 ? "triangle" : "noise");
        // Written but never enabled.
        SetUp();
        play(which, false);
        render((uint64_t)(CPU_HZ * 0.3));
        EXPECT_LE(max_abs(render((uint64_t)(CPU_HZ * 0.2))), 1);

        // Enabled it sounds; disabled again it falls silent (the triangle
        // freezes on its step, which the high-pass removes).
        SetUp();
        play(which, true);
        render((uint64_t)(CPU_HZ * 0.1));
        EXPECT_GT(max_abs(render((uint64_t)(CPU_HZ * 0.2))), 1000);
        wr(0x4015, 0x00);
        render((uint64_t)(CPU_HZ * 0.3));
        EXPECT_LE(max_abs(render((uint64_t)(CPU_HZ * 0.2))), 1);
    }
}

TEST_F(ApuTone, RateChangeBetweenFrames) {
    // A triangle: a smooth signal, so any glitch at a rate change would stand
    // out above the signal's own largest step.
    wr(0x4015, 0x04);
    wr(0x4008, 0xFF);
    wr(0x400A, 0xC8);
    wr(0x400B, 0x08);
    render(FRAME_CYCLES * 10);

    const uint32_t rates[] = {48000, 44100, 96000, 32000, 48000};
    std::vector<int16_t> all;
    std::vector<size_t> joins;
    for (uint32_t rate : rates) {
        SCOPED_TRACE(rate);
        apu.sample_rate = rate;  // as the audio output's rate control does
        joins.push_back(all.size());
        const double per_frame = FRAME_CYCLES * (double)rate / CPU_HZ;
        size_t total = 0;
        for (int f = 0; f < 30; f++) {
            std::vector<int16_t> s = render(FRAME_CYCLES);
            EXPECT_GE((double)s.size(), std::floor(per_frame));
            EXPECT_LE((double)s.size(), std::ceil(per_frame));
            total += s.size();
            all.insert(all.end(), s.begin(), s.end());
        }
        EXPECT_NEAR((double)total, 30 * per_frame, 1.0);
    }
    // Largest step between neighbouring samples within each run of one rate,
    // and the step across each join.
    for (size_t j = 1; j < joins.size(); j++) {
        SCOPED_TRACE(rates[j]);
        size_t at = joins[j];
        size_t end = j + 1 < joins.size() ? joins[j + 1] : all.size();
        int own = 0;
        for (size_t i = joins[j - 1] + 1; i < end; i++) {
            if (i == at) continue;
            own = std::max(own, std::abs(all[i] - all[i - 1]));
        }
        ASSERT_GT(own, 0);
        EXPECT_LE(std::abs(all[at] - all[at - 1]), own);
    }
}

}  // namespace
