// Native against interpreted runs of one ROM (LOCKSTEP_ROM, translated into
// this program's units), and against interpreted runs with the chips caught
// up at every sync: identical state images and frame buffers after every
// frame, and the whole machine identical after every native routine entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/apu.h"
#include "core/cart.h"
#include "core/mapper.h"
#include "core/cpu.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "recomp/recomp.h"
#include "native_kit.h"

#ifndef LOCKSTEP_FRAMES
#define LOCKSTEP_FRAMES 1200
#endif

namespace {

using bytes = std::vector<uint8_t>;

const std::string rom_path = LOCKSTEP_ROM;

// Pad input that changes every few frames, the same in every run.
uint8_t pad_for(int frame) {
    static const uint8_t seq[] = {0x00, 0x08, 0x00, 0x10, 0x80, 0x01, 0x40, 0x20, 0x02, 0x04};
    return frame % 16 < 4 ? seq[(frame / 16) % sizeof seq] : 0;
}

bytes snapshot() {
    bytes b(NES_STATE_SIZE + sizeof ppu.fb + 8);
    nes_state_save(b.data(), NES_STATE_SIZE);
    memcpy(b.data() + NES_STATE_SIZE, ppu.fb, sizeof ppu.fb);
    b[NES_STATE_SIZE + sizeof ppu.fb] = sys.flow_event;
    return b;
}

std::vector<bytes> run(bool native, int frames, uint8_t every_step = 0) {
    nes_sync_every_step = every_step;
    EXPECT_EQ(nes_load(rom_path.c_str()), 0);
    sys.recomp_enabled = native;
    std::vector<bytes> out;
    for (int f = 0; f < frames; f++) {
        nes_set_pad(0, pad_for(f));
        nes_run_frame();
        out.push_back(snapshot());
    }
    nes_sync_every_step = 0;
    return out;
}

// First differing offset, described for the failure message.
std::string first_difference(const bytes &a, const bytes &b) {
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) {
            char buf[96];
            const char *where = i < NES_STATE_SIZE ? "state image" : i < NES_STATE_SIZE + sizeof ppu.fb ? "frame" : "flow";
            std::snprintf(buf, sizeof buf, "%s byte %zu: %02X vs %02X", where,
                          i < NES_STATE_SIZE ? i : i - NES_STATE_SIZE, a[i], b[i]);
            return buf;
        }
    return "none";
}

}  // namespace

TEST(Lockstep, NativeAndInterpretedFramesAreIdentical) {
    ASSERT_EQ(nes_load(rom_path.c_str()), 0);
    ASSERT_STREQ(cart.sha1_hex, recomp_rom_sha1);

    uint64_t instr0 = sys.instructions, declined0 = sys.steps_no_recomp, entries0 = sys.recomp_entries;
    std::vector<bytes> native = run(true, LOCKSTEP_FRAMES);
    uint64_t instructions = sys.instructions - instr0;
    uint64_t interpreted = sys.steps_no_recomp - declined0;
    uint64_t entries = sys.recomp_entries - entries0;
    std::vector<bytes> interp = run(false, LOCKSTEP_FRAMES);
    // The reference: interpreted with the chips caught up at every sync.
    std::vector<bytes> every_step = run(false, LOCKSTEP_FRAMES, 1);

    for (int f = 0; f < LOCKSTEP_FRAMES; f++) {
        ASSERT_EQ(native[f], interp[f]) << "frame " << f << ", first difference: " << first_difference(native[f], interp[f]);
        ASSERT_EQ(native[f], every_step[f]) << "frame " << f << " against the catch-up at every sync, first difference: "
                                            << first_difference(native[f], every_step[f]);
    }
    EXPECT_GT(entries, 100u);
    EXPECT_LT(interpreted * 2, instructions) << "most instructions must run natively: " << interpreted
                                             << " of " << instructions << " were interpreted";
}

// After each native routine entry, interpreting the same number of instructions
// from the same start, with the chips caught up at every sync, gives the same
// machine.
TEST(Lockstep, EveryRoutineEntryMatchesTheInterpreter) {
    ASSERT_EQ(nes_load(rom_path.c_str()), 0);
    sys.recomp_enabled = 1;
    const int frames = LOCKSTEP_FRAMES < 240 ? LOCKSTEP_FRAMES : 240;
    uint64_t checked = 0;
    static native_kit::machine_copy start;
    bytes after(NES_STATE_SIZE), replay(NES_STATE_SIZE);
    int frame = 0;
    uint64_t before = 0;
    auto take_start = [&] {
        start.take();
        before = sys.instructions;
    };
    auto compare_entry = [&](int native) {
        if (!native || ::testing::Test::HasFatalFailure()) return;
        uint64_t steps = sys.instructions - before;
        uint8_t flow = sys.flow_event;
        nes_state_save(after.data(), after.size());
        uint64_t counters_after = sys.instructions;
        // The replay catches the chips up at every sync (the state save
        // above left them nothing to wait for).
        start.put();
        nes_sync_every_step = 1;
        for (uint64_t i = 0; i < steps; i++) cpu_step();
        nes_state_save(replay.data(), replay.size());
        nes_sync_every_step = 0;
        ASSERT_EQ(after, replay) << "frame " << frame << ", entry " << checked << ", " << steps
                                 << " instructions, first difference: " << first_difference(after, replay);
        ASSERT_EQ(flow, sys.flow_event);
        ASSERT_EQ(counters_after, sys.instructions);
        checked++;
    };
    for (; frame < frames && !::testing::Test::HasFatalFailure(); frame++) {
        nes_set_pad(0, pad_for(frame));
        nes_run_frame_with(take_start, compare_entry);
    }
    EXPECT_GT(checked, 100u);
}
