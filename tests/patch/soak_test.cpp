// Soak: the test cartridge played for 10,000 frames through the calls the
// main loop makes, with the patch comparison flipped every 7 frames (as
// "--patch-toggle 7" does), interpreted and with native units: never jammed,
// the patched code really running between switches, the MMC3 conversion made
// both ways, and the native run equal to the interpreted one after every
// frame.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "patch_kit.h"

using namespace patch_kit;

namespace {

constexpr int FRAMES = 10000;
constexpr int TOGGLE = 7;

uint8_t pad_for(int frame) {
    static const uint8_t seq[] = {0x00, 0x08, 0x00, 0x10, 0x80, 0x01, 0x40, 0x08, 0x20, 0x02, 0x04};
    return frame % 24 < 5 ? seq[(frame / 24) % sizeof seq] : 0;
}

struct soak_run {
    std::vector<uint64_t> hashes;
    int to_mmc3 = 0, to_mmc1 = 0;
    uint32_t switches = 0;
    int marks_checked = 0, marks_wrong = 0;
    uint32_t refused[4] = {};
    bool jammed = false;
};

// The probes' marks of the image in force: the dump's, or those of the patches.
struct marks {
    uint8_t a, b, c;
};

soak_run soak(bool native, const char *selection, marks dump, marks patched) {
    load_cart(selection);
    shell_hooks::game_started = 1;
    sys.recomp_enabled = native;
    memset(patch_refused, 0, sizeof patch_refused);
    soak_run r;
    // The marks are checked once the cartridge has booted (a few frames).
    uint32_t start = patch_generation(), last = start, stable_since = 10;
    int board = cart.mapper_id;
    for (int f = 1; f <= FRAMES; f++) {
        play(pad_for(f));
        r.hashes.push_back(machine_hash());
        if (cart.mapper_id != board) {
            (cart.mapper_id == BOARD_MMC3 ? r.to_mmc3 : r.to_mmc1)++;
            board = cart.mapper_id;
        }
        uint32_t generation = patch_generation();
        if (generation != last) {
            last = generation;
            stable_since = (uint32_t)f;
        } else if ((uint32_t)f >= stable_since + 2) {
            // Two whole frames on one image: the probes ran its code.
            marks m = patch_count() ? patched : dump;
            r.marks_checked++;
            r.marks_wrong += nes_peek(PROBE_A) != m.a || nes_peek(PROBE_B) != m.b || nes_peek(PROBE_C) != m.c;
        }
        if (f % TOGGLE == 0) compare_patches();
    }
    r.switches = patch_generation() - start;
    memcpy(r.refused, patch_refused, sizeof r.refused);
    r.jammed = !running();
    sys.recomp_enabled = 0;
    return r;
}

struct soak_case {
    const char *what;
    const char *selection;
    marks patched;
    bool board_change;
};

void PrintTo(const soak_case &c, std::ostream *os) { *os << c.what; }

class PatchSoak : public testing::TestWithParam<soak_case> {};

TEST_P(PatchSoak, NeverJamsAndNativeMatchesInterpreted) {
    const soak_case &c = GetParam();
    const marks dump = {0x88, 0xB0, 0xC0};
    soak_run interpreted = soak(false, c.selection, dump, c.patched);
    soak_run native = soak(true, c.selection, dump, c.patched);
    for (const soak_run *r : {&interpreted, &native}) {
        SCOPED_TRACE(r == &native ? "native" : "interpreted");
        printf("%s: %u switches, to MMC3 %d, to MMC1 %d, marks %d, refused %u %u %u %u\n", c.what, r->switches,
               r->to_mmc3, r->to_mmc1, r->marks_checked, r->refused[0], r->refused[1], r->refused[2], r->refused[3]);
        EXPECT_FALSE(r->jammed);
        // Most flips are switched before the next one.
        EXPECT_GT(r->switches, (uint32_t)(FRAMES / TOGGLE * 3 / 4));
        EXPECT_GT(r->marks_checked, FRAMES / 4);
        EXPECT_EQ(r->marks_wrong, 0);
        // Switches waited for safe points: the frames end inside changed code.
        EXPECT_GT(r->refused[1] + r->refused[2], 0u);
        if (c.board_change) {
            EXPECT_GT(r->to_mmc1, FRAMES / TOGGLE / 4);
            EXPECT_GT(r->to_mmc3, FRAMES / TOGGLE / 4);
            EXPECT_EQ(r->refused[3], 0u);
        }
    }
    ASSERT_EQ(native.hashes.size(), interpreted.hashes.size());
    size_t first = 0;
    while (first < native.hashes.size() && native.hashes[first] == interpreted.hashes[first]) first++;
    EXPECT_EQ(first, native.hashes.size()) << "native and interpreted differ after frame " << first + 1;
    EXPECT_EQ(native.switches, interpreted.switches);
}

INSTANTIATE_TEST_SUITE_P(
    Selections, PatchSoak,
    testing::Values(
        soak_case{"whole-game hack", "builtin:boardswap|builtin:block|builtin:routine|builtin:onebyte",
                  {0xA4, 0xB4, 0xC4}, true},
        soak_case{"small hacks", "builtin:block|builtin:routine|builtin:onebyte", {0xA1, 0xB2, 0xC3}, false}),
    [](const testing::TestParamInfo<soak_case> &info) {
        return std::string(info.param.board_change ? "WholeGame" : "SmallHacks");
    });

}  // namespace
