// Fuzz target for the state loader: any image it accepts must run safely and
// play sound of the right length and level.
//
// An input is either a whole image (magic and version forced so the loader
// reads it) or, when its first byte is even, a list of (offset, value) changes
// to a valid image of a running machine, which reaches the field checks far
// more often than random bytes do.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/apu.h"
#include "core/sys.h"
#include "fuzz_kit.h"

static std::vector<uint8_t> valid_image;

// A small NROM program that keeps the picture processor rendering, the sound
// chip playing and the stack in use.
static bool load_machine() {
    std::vector<uint8_t> rom(16 + 32768 + 8192, 0);
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 2, 1, 1, 0};
    memcpy(rom.data(), header, 16);
    uint8_t *prg = rom.data() + 16;
    const uint8_t code[] = {
        0xA9, 0x1E, 0x8D, 0x01, 0x20,  // LDA #$1E  STA $2001   rendering on
        0xA9, 0x80, 0x8D, 0x00, 0x20,  // LDA #$80  STA $2000   NMI on
        0xA9, 0x0F, 0x8D, 0x15, 0x40,  // LDA #$0F  STA $4015   channels on
        0xA9, 0xBF, 0x8D, 0x00, 0x40,  // LDA #$BF  STA $4000
        0xA9, 0x40, 0x8D, 0x02, 0x40,  // LDA #$40  STA $4002
        0xA9, 0x08, 0x8D, 0x03, 0x40,  // LDA #$08  STA $4003
        0xE6, 0x10,                    // loop: INC $10
        0x20, 0x40, 0x80,              // JSR $8040
        0x4C, 0x1E, 0x80,              // JMP loop
    };
    memcpy(prg, code, sizeof code);
    const uint8_t sub[] = {0xA5, 0x10, 0x8D, 0x04, 0x20, 0x60};  // LDA $10 STA $2004 RTS
    memcpy(prg + 0x40, sub, sizeof sub);
    const uint8_t nmi[] = {0xE6, 0x11, 0x40};  // INC $11 RTI
    memcpy(prg + 0x100, nmi, sizeof nmi);
    prg[0x7FFA] = 0x00, prg[0x7FFB] = 0x81;
    prg[0x7FFC] = 0x00, prg[0x7FFD] = 0x80;
    prg[0x7FFE] = 0x00, prg[0x7FFF] = 0x81;
    if (!fuzz_load_rom(rom)) return false;
    for (int i = 0; i < 20; i++) nes_run_frame();
    valid_image.resize(NES_STATE_SIZE);
    return nes_state_save(valid_image.data(), valid_image.size()) == 0;
}

// Runs 10 frames and returns the samples of the last one. The number of
// samples must be the resampler's arithmetic for the rate and the cycles run.
static std::vector<int16_t> play_frames() {
    const uint64_t acc0 = apu.resample_acc, rate = apu.sample_rate, cycles0 = apu.cycles,
                   samples0 = apu.samples;
    if (rate == 0 || rate > APU_CLOCK_HZ || acc0 >= APU_CLOCK_HZ) __builtin_trap();
    static std::vector<int16_t> buf(APU_RING_SIZE);
    uint32_t n = 0;
    for (int i = 0; i < 10; i++) {
        apu_flush_samples();
        nes_run_frame();
        n = apu_read_samples(buf.data(), (uint32_t)buf.size());
    }
    if (apu.samples - samples0 != (acc0 + (apu.cycles - cycles0) * rate) / APU_CLOCK_HZ) __builtin_trap();
    return std::vector<int16_t>(buf.begin(), buf.begin() + n);
}

// The sound of the machine as loaded against the sound of the same machine
// with its output stage (mixer sum and count, filters) started afresh: after
// 10 frames the filters have forgotten their start, so the last frame's
// samples agree within rounding. A damaged output stage that held the sound
// at a limit or at silence would differ.
static void check_sound() {
    static std::vector<uint8_t> loaded(NES_STATE_SIZE);
    if (nes_state_save(loaded.data(), loaded.size()) != 0) __builtin_trap();
    const std::vector<int16_t> got = play_frames();
    const size_t apu_at = 0x1CA0;
    const size_t fresh[] = {offsetof(nes_apu, mix_sum), offsetof(nes_apu, mix_count), offsetof(nes_apu, hp_x),
                            offsetof(nes_apu, hp_y), offsetof(nes_apu, lp)};
    for (size_t at : fresh) memset(&loaded[apu_at + at], 0, 8);
    if (nes_state_load(loaded.data(), loaded.size()) != NES_STATE_OK) __builtin_trap();
    const uint64_t start = apu.samples;
    const std::vector<int16_t> want = play_frames();
    // The high-pass forgets its start by a factor of about 1e-7 over 7000
    // samples at 48000 Hz; at lower rates only the length is checked.
    if (apu.samples - start < 7000) return;
    if (got.size() != want.size()) __builtin_trap();
    for (size_t i = 0; i < got.size(); i++)
        if (std::abs(got[i] - want[i]) > 2) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = load_machine();
    if (!ready) __builtin_trap();
    if (size == 0) return 0;

    std::vector<uint8_t> img;
    if ((data[0] & 1) == 0) {
        img = valid_image;
        for (size_t i = 1; i + 2 < size; i += 3) {
            size_t at = (data[i] | data[i + 1] << 8) % NES_STATE_SIZE;
            img[at] = data[i + 2];
        }
    } else {
        static const size_t sizes[3] = {24101, 24620, NES_STATE_SIZE};
        int v = data[0] >> 1 & 3;
        if (v == 3) v = 2;
        img.assign(data + 1, data + size);
        img.resize(sizes[v], 0);
        const uint8_t head[8] = {'1', 'S', 'T', 'S', (uint8_t)(v + 2), 0, 0, 0};
        memcpy(img.data(), head, 8);
    }
    nes_power();
    if (nes_state_load(img.data(), img.size()) == NES_STATE_OK) check_sound();
    return 0;
}
