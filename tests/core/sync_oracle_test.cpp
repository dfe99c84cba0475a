// The waiting chips against the catch-up at every sync: every public test ROM
// and the test cartridge, 600 frames of random pad input in each mode, must
// leave the same picture, HD planes, samples and state image after every
// frame, and the same state images when saved between instructions.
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
#include "patch/patch.h"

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

// One frame as nes_run_frame runs it, with a state image saved every
// SAVE_EVERY instructions.
void stepped_frame(std::vector<bytes> &out) {
    sys.frames++;
    ppu.frame_ready = 0;
    for (uint64_t n = 1; !ppu.frame_ready; n++) {
        if (sys.flow_event) {
            uint8_t e = sys.flow_event;
            sys.flow_event = FLOW_NONE;
            if (patch_live_wait) patch_try(e);
        }
        if (cpu.int_pending) cpu_take_interrupt();
        cpu_step();
        if (n % SAVE_EVERY == 0) out.push_back(state_image());
    }
    nes_catch_up();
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

std::vector<std::string> roms() {
    std::vector<std::string> out;
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(HALVRETH_TESTROMS, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".nes") out.push_back(it->path().string());
    std::sort(out.begin(), out.end());
    out.push_back(std::string(HALVRETH_BUILD_DIR) + "/tests/cart/testcart.nes");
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

}  // namespace
