// A 6502 program sets pulse 1 to a known period; the machine's 48000 Hz output
// then carries exactly that tone, and the disabled channels add nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/apu.h"
#include "machine_kit.h"

namespace {

// Rising zero crossings per second, each placed between its samples.
double tone_hz(const std::vector<int16_t> &s) {
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = 1; i < s.size(); i++)
        if (s[i - 1] < 0 && s[i] >= 0) {
            double t = (double)(i - 1) + (double)-s[i - 1] / (double)(s[i] - s[i - 1]);
            if (first < 0) first = t;
            last = t;
            count++;
        }
    return count < 2 ? 0 : (count - 1) * 48000.0 / (last - first);
}

std::vector<int16_t> play(const std::vector<uint8_t> &program, int frames) {
    kit::load_program(program);
    apu_set_sample_rate(48000);
    for (int i = 0; i < 10; i++) nes_run_frame();  // let the filters settle
    apu_flush_samples();
    std::vector<int16_t> out;
    int16_t buf[4096];
    for (int i = 0; i < frames; i++) {
        nes_run_frame();
        uint32_t n;
        while ((n = apu_read_samples(buf, 4096)) > 0) out.insert(out.end(), buf, buf + n);
    }
    return out;
}

TEST(ApuProgram, PulsePeriodGivesItsFrequency) {
    for (uint16_t period : {253, 427, 1016}) {
        const std::vector<uint8_t> program = {
            0xA9, 0x01, 0x8D, 0x15, 0x40,                        // pulse 1 on
            0xA9, 0xBF, 0x8D, 0x00, 0x40,                        // 50% duty, constant volume 15, halt
            0xA9, 0x08, 0x8D, 0x01, 0x40,                        // sweep off (negate, shift 0)
            0xA9, (uint8_t)period, 0x8D, 0x02, 0x40,             // period low
            0xA9, (uint8_t)(0x08 | period >> 8), 0x8D, 0x03, 0x40,  // period high, length
            0x4C, 0x19, 0x80,                                    // loop
        };
        std::vector<int16_t> s = play(program, 60);
        double expected = 1789773.0 / (16.0 * (period + 1));
        EXPECT_NEAR(tone_hz(s), expected, expected * 0.0005) << "period " << period;
    }
}

TEST(ApuProgram, DisabledChannelsAreSilent) {
    // Triangle and noise set up with loud values but never enabled in $4015.
    const std::vector<uint8_t> program = {
        0xA9, 0xFF, 0x8D, 0x08, 0x40, 0xA9, 0x40, 0x8D, 0x0A, 0x40, 0xA9, 0x08, 0x8D, 0x0B, 0x40,
        0xA9, 0x3F, 0x8D, 0x0C, 0x40, 0xA9, 0x03, 0x8D, 0x0E, 0x40, 0xA9, 0x08, 0x8D, 0x0F, 0x40,
        0x4C, 0x1E, 0x80,
    };
    std::vector<int16_t> s = play(program, 30);
    ASSERT_GT(s.size(), 20000u);
    for (int16_t v : s) ASSERT_EQ(v, 0);

    // The same set-up with both channels enabled is loud.
    std::vector<uint8_t> enabled = {0xA9, 0x0C, 0x8D, 0x15, 0x40};
    enabled.insert(enabled.end(), program.begin(), program.end() - 3);
    enabled.insert(enabled.end(), {0x4C, 0x23, 0x80});
    int loudest = 0;
    for (int16_t v : play(enabled, 30)) loudest = std::max(loudest, std::abs((int)v));
    EXPECT_GT(loudest, 1000);
}

}  // namespace
