// The waiting chips against the catch-up at every sync: every public test ROM,
// this project's own (tests/roms) and the test cartridge, 600 frames of random
// pad input in each mode, must leave the same picture, HD planes, samples and
// state image after every frame, and the same state images when saved between
// instructions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/apu.h"
#include "core/cart.h"
#include "core/cpu.h"
#include "core/digest.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "machine_kit.h"

namespace {

constexpr int FRAMES = 600;
// From this frame on the HD planes are captured; from the next, sprites
// beyond eight are kept.
constexpr int HD_FROM = 300, NO_LIMIT_FROM = 450;
// Frames run by hand with a state image saved every SAVE_EVERY instructions.
constexpr int STEPPED_FROM = 200, STEPPED_TO = 204, SAVE_EVERY = 97;
constexpr int RESET_AT = 520;

using bytes = std::vector<uint8_t>;

struct frame_record {
    uint64_t picture;  // index picture and, while captured, the HD planes
    uint64_t samples;
    uint32_t sample_count;
    bytes state;
};

struct run_record {
    std::vector<frame_record> frames;
    std::vector<bytes> stepped;  // images saved between instructions
};

uint64_t picture_hash() {
    uint64_t h = digest_fnv1a64(ppu.fb, sizeof ppu.fb);
    if (ppu_hd_capture) {
        h = digest_fnv1a64(ppu.hd_bg, sizeof ppu.hd_bg, h);
        h = digest_fnv1a64(ppu.hd_spr, sizeof ppu.hd_spr, h);
        h = digest_fnv1a64(ppu.pal_snap, sizeof ppu.pal_snap, h);
    }
    return h;
}

bytes state_image() {
    bytes b(NES_STATE_SIZE);
    EXPECT_EQ(nes_state_save(b.data(), b.size()), 0);
    return b;
}

// One frame with a state image saved every SAVE_EVERY instructions.
void stepped_frame(std::vector<bytes> &out) {
    uint64_t n = 0;
    nes_run_frame_with(nes_no_hook{}, [&](int) {
        if (++n % SAVE_EVERY == 0) out.push_back(state_image());
    });
}

run_record run(const std::string &rom, uint8_t every_step, uint32_t seed) {
    run_record r;
    nes_sync_every_step = every_step;
    ppu_hd_capture = 0;
    ppu_no_sprite_limit = 0;
    apu_set_sample_rate(44100);
    EXPECT_EQ(nes_load(rom.c_str()), 0);
    apu_flush_samples();
    uint32_t rng = seed;
    uint8_t pad = 0;
    static int16_t samples[APU_RING_SIZE];
    for (int f = 0; f < FRAMES; f++) {
        // A new random pad byte now and then, held for the frames between.
        rng = rng * 1664525u + 1013904223u;
        if ((rng >> 28) < 3) pad = (uint8_t)(rng >> 8);
        nes_set_pad(0, pad);
        ppu_hd_capture = f >= HD_FROM;
        ppu_no_sprite_limit = f >= NO_LIMIT_FROM;
        if (f == RESET_AT) nes_reset();
        if (f >= STEPPED_FROM && f < STEPPED_TO) stepped_frame(r.stepped);
        else nes_run_frame();
        frame_record fr;
        fr.picture = picture_hash();
        fr.sample_count = apu_read_samples(samples, APU_RING_SIZE);
        fr.samples = digest_fnv1a64(samples, fr.sample_count * sizeof samples[0]);
        fr.state = state_image();
        r.frames.push_back(std::move(fr));
    }
    nes_sync_every_step = 0;
    ppu_hd_capture = 0;
    ppu_no_sprite_limit = 0;
    return r;
}

std::string first_difference(const bytes &a, const bytes &b) {
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i]) {
            char buf[80];
            std::snprintf(buf, sizeof buf, "state image byte $%04zX: %02X (every step) vs %02X", i, a[i], b[i]);
            return buf;
        }
    return "sizes differ";
}

// The ROMs in `folder` and its subfolders, sorted.
std::vector<std::string> roms_in(const char *folder) {
    std::vector<std::string> out;
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".nes") out.push_back(it->path().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> roms() {
    std::vector<std::string> out = roms_in(HALVRETH_TESTROMS);
    for (const std::string &own : roms_in(HALVRETH_OWN_ROMS)) out.push_back(own);
    out.push_back(HALVRETH_CART_ROM);
    return out;
}

std::string case_name(const ::testing::TestParamInfo<std::string> &info) {
    std::string s = std::filesystem::path(info.param).stem().string();
    for (char &c : s)
        if (!std::isalnum((unsigned char)c)) c = '_';
    return std::to_string(info.index) + "_" + s;
}

class SyncOracle : public ::testing::TestWithParam<std::string> {};

TEST_P(SyncOracle, WaitingChipsMatchTheCatchUpAtEveryStep) {
    const std::string &rom = GetParam();
    ASSERT_TRUE(std::filesystem::exists(rom)) << rom;
    const uint32_t seed = (uint32_t)digest_fnv1a64(rom.data(), rom.size());
    const run_record ref = run(rom, 1, seed);
    const run_record fast = run(rom, 0, seed);
    ASSERT_EQ(ref.frames.size(), fast.frames.size());
    for (size_t f = 0; f < ref.frames.size(); f++) {
        const frame_record &a = ref.frames[f], &b = fast.frames[f];
        ASSERT_EQ(a.state, b.state) << rom << " frame " << f << ": " << first_difference(a.state, b.state);
        ASSERT_EQ(a.picture, b.picture) << rom << " frame " << f << ": picture";
        ASSERT_EQ(a.sample_count, b.sample_count) << rom << " frame " << f;
        ASSERT_EQ(a.samples, b.samples) << rom << " frame " << f << ": samples";
    }
    ASSERT_EQ(ref.stepped.size(), fast.stepped.size());
    ASSERT_GT(ref.stepped.size(), 20u);
    for (size_t i = 0; i < ref.stepped.size(); i++)
        ASSERT_EQ(ref.stepped[i], fast.stepped[i]) << rom << " image " << i << " saved between instructions: "
                                                   << first_difference(ref.stepped[i], fast.stepped[i]);
}

INSTANTIATE_TEST_SUITE_P(Roms, SyncOracle, ::testing::ValuesIn(roms()), case_name);

// The sound chip's interrupts taken by a program that counts in X while it
// waits: an interrupt that came one cycle late or early would change the
// count, the cycle counter or the program counter of some instruction.
struct irq_case {
    const char *name;
    std::vector<uint8_t> setup;  // before CLI and the counting loop
    std::vector<uint8_t> irq;    // the handler
};

// $8000: setup, CLI, then INX / JMP back to the INX.
std::vector<uint8_t> counting_program(const std::vector<uint8_t> &setup) {
    std::vector<uint8_t> code = setup;
    code.push_back(0x58);  // CLI
    const uint16_t loop = (uint16_t)(0x8000 + code.size());
    code.insert(code.end(), {0xE8, 0x4C, (uint8_t)loop, (uint8_t)(loop >> 8)});  // INX; JMP loop
    return code;
}

// The CPU after every instruction of `frames` frames (all of the record but
// the NMI line, which the picture processor drops at the pre-render line
// whenever it gets there), and the state image after every frame.
std::vector<uint64_t> cpu_trace(const irq_case &c, uint8_t every_step, int frames) {
    nes_sync_every_step = every_step;
    kit::load_program(counting_program(c.setup), {0x40}, c.irq);
    std::vector<uint64_t> out;
    for (int f = 0; f < frames; f++) {
        uint64_t h = DIGEST_FNV1A64_BASIS;
        nes_run_frame_with(nes_no_hook{}, [&](int) {
            nes_cpu seen = cpu;
            seen.nmi_line = 0;
            h = digest_fnv1a64(&seen, sizeof seen, h);
        });
        out.push_back(h);
        bytes image = state_image();
        out.push_back(digest_fnv1a64(image.data(), image.size()));
    }
    nes_sync_every_step = 0;
    return out;
}

// Handlers: $4015 written with the DMC bit restarts the sample and clears its
// interrupt; a $4015 read clears the frame interrupt. Both count in $10.
const std::vector<uint8_t> restart_dmc = {0xE6, 0x10, 0xA9, 0x10, 0x8D, 0x15, 0x40, 0x40};
const std::vector<uint8_t> ack_frame = {0xE6, 0x10, 0xAD, 0x15, 0x40, 0x40};
const std::vector<uint8_t> both = {0xE6, 0x10, 0xAD, 0x15, 0x40, 0xA9, 0x10, 0x8D, 0x15, 0x40, 0x40};

// LDA #rate|$80, STA $4010; LDA #length, STA $4013; LDA #$10, STA $4015;
// and the frame counter's mode in $4017.
std::vector<uint8_t> dmc_setup(uint8_t rate, uint8_t length, uint8_t frame_mode) {
    return {0xA9, (uint8_t)(0x80 | rate), 0x8D, 0x10, 0x40, 0xA9, length, 0x8D, 0x13, 0x40,
            0xA9, frame_mode,             0x8D, 0x17, 0x40, 0xA9, 0x10,   0x8D, 0x15, 0x40};
}

const irq_case irq_cases[] = {
    {"dmc_fastest_one_byte", dmc_setup(15, 0, 0x40), restart_dmc},
    {"dmc_fast_17_bytes", dmc_setup(12, 1, 0x40), restart_dmc},
    {"dmc_middle_49_bytes", dmc_setup(7, 3, 0x40), restart_dmc},
    {"dmc_slowest_one_byte", dmc_setup(0, 0, 0x40), restart_dmc},
    {"frame_counter", {0xA9, 0x00, 0x8D, 0x17, 0x40}, ack_frame},
    {"frame_counter_and_dmc", dmc_setup(9, 2, 0x00), both},
    {"frame_counter_five_step_then_four", {0xA9, 0x80, 0x8D, 0x17, 0x40, 0xEA, 0xEA, 0xA9, 0x00, 0x8D, 0x17, 0x40},
     ack_frame},
};

TEST(SyncOracle, SoundChipInterruptsLandInTheSameCycle) {
    for (const irq_case &c : irq_cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint64_t> ref = cpu_trace(c, 1, 40);
        const std::vector<uint64_t> fast = cpu_trace(c, 0, 40);
        ASSERT_EQ(ref.size(), fast.size());
        for (size_t i = 0; i < ref.size(); i++)
            ASSERT_EQ(ref[i], fast[i]) << "frame " << i / 2 << (i % 2 ? ": state image" : ": CPU after an instruction");
        EXPECT_GT(ram[0x10], 10) << "the handler ran";
    }
}

}  // namespace
