// The camera search's rules as pure functions: the choice of correction,
// the cache's reuse and refresh, the continuation of the last decode, and the
// visible width of the wide picture.
#include <gtest/gtest.h>

#include "core/ppu.h"
#include "enhance/widescreen.h"
#include "enhance/widescreen_internal.h"

namespace {

struct choice_case {
    const char *what;
    int matches[5], solid[5], continues[5];
    int chosen;  // index into widescreen_tries, -1 none
};

TEST(WideRules, CorrectionChoice) {
    // Order of widescreen_tries: (0,0), (-1,0), (1,0), (0,-1), (0,1).
    const choice_case cases[] = {
        {"most matches wins", {40, 0, 44, 0, 0}, {9, 0, 9, 0, 0}, {0, 0, 0, 0, 0}, 2},
        {"continuing within 5 wins", {40, 0, 44, 0, 0}, {9, 0, 9, 0, 0}, {1, 0, 0, 0, 0}, 0},
        {"continuing but 6 behind loses", {38, 0, 44, 0, 0}, {9, 0, 9, 0, 0}, {1, 0, 0, 0, 0}, 2},
        {"25 matches never qualify", {25, 25, 25, 25, 25}, {9, 9, 9, 9, 9}, {1, 1, 1, 1, 1}, -1},
        {"26 matches with 3 solid never qualify", {26, 0, 0, 0, 0}, {3, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, -1},
        {"26 matches with 4 solid qualify", {26, 0, 0, 0, 0}, {4, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 0},
        {"ties take the earliest", {0, 30, 0, 30, 0}, {0, 5, 0, 5, 0}, {0, 0, 0, 0, 0}, 1},
        {"a continuing one that does not qualify is passed over", {60, 0, 0, 0, 30}, {2, 0, 0, 0, 9},
         {1, 0, 0, 0, 0}, 4},
        {"the first continuing one in order", {0, 41, 44, 43, 0}, {0, 9, 9, 9, 0}, {0, 0, 0, 1, 0}, 3},
        {"two continuing: the earlier", {0, 41, 44, 43, 0}, {0, 9, 9, 9, 0}, {0, 1, 0, 1, 0}, 1},
    };
    for (const choice_case &c : cases)
        EXPECT_EQ(widescreen_choose(c.matches, c.solid, c.continues), c.chosen) << c.what;
}

TEST(WideRules, CacheReuseAndStaggeredRefresh) {
    // Fetched on frame 1000 at (5, 2): (2 x 3 + 5 + f) & 7 is 0 on frames 1005 and 1013.
    known_square e{};
    e.valid = 1;
    e.wx = 5;
    e.wy = 2;
    e.frame = 1000;
    for (uint32_t f = 1000; f <= 1016; f++) {
        int want = f <= 1015 && f != 1005 && f != 1013;
        EXPECT_EQ(widescreen_cache_hit(e, 5, 2, f), want) << "frame " << f;
    }
    // The refresh rule never applies on the frame of the fetch itself.
    e.frame = 1005;
    EXPECT_EQ(widescreen_cache_hit(e, 5, 2, 1005), 1);
    e.frame = 1000;
    // World squares compare by their low bytes.
    EXPECT_EQ(widescreen_cache_hit(e, 5 + 256, 2 - 256, 1001), 1);
    EXPECT_EQ(widescreen_cache_hit(e, 6, 2, 1001), 0);
    EXPECT_EQ(widescreen_cache_hit(e, 5, 3, 1001), 0);
    // A frame count that went back (power-on, earlier state) makes it stale.
    EXPECT_EQ(widescreen_cache_hit(e, 5, 2, 999), 0);
    EXPECT_EQ(widescreen_cache_hit(e, 5, 2, 3), 0);
    // The low half of the count wraps without making a fresh entry stale.
    e.frame = 0xFFFFFFFEu;
    EXPECT_EQ(widescreen_cache_hit(e, 5, 2, 2), 1);
    e.valid = 0;
    EXPECT_EQ(widescreen_cache_hit(e, 5, 2, 0xFFFFFFFEu), 0);
}

struct continue_case {
    const char *what;
    int last_ok;
    int last_wx, last_wy;
    uint64_t last_frame, frame;
    int x, y;
    int want;
};

TEST(WideRules, ContinuationOfTheLastDecode) {
    const continue_case cases[] = {
        {"same place next frame", 1, 800, 400, 10, 11, 800, 400, 1},
        {"3 pixels either way", 1, 800, 400, 10, 12, 803, 397, 1},
        {"4 pixels across", 1, 800, 400, 10, 11, 804, 400, 0},
        {"4 pixels down", 1, 800, 400, 10, 11, 800, 396, 0},
        {"across the map's wrap", 1, 4094, 1, 10, 11, 1, 4095, 1},
        {"3 frames later", 1, 800, 400, 10, 13, 800, 400, 0},
        {"the last decode failed", 0, 800, 400, 10, 11, 800, 400, 0},
        {"an earlier frame (state load)", 1, 800, 400, 10, 9, 800, 400, 0},
    };
    uint64_t frame = ppu.frame_count;
    for (const continue_case &c : cases) {
        widescreen.last_ok = c.last_ok;
        widescreen.last_wx = c.last_wx;
        widescreen.last_wy = c.last_wy;
        widescreen.last_frame = c.last_frame;
        ppu.frame_count = c.frame;
        EXPECT_EQ(widescreen_continues(c.x, c.y), c.want) << c.what;
    }
    ppu.frame_count = frame;
    widescreen_forget();
}

TEST(WideRules, VisibleWidth) {
    struct width_case {
        int lines;
        double aspect;
        int want;
    };
    const width_case cases[] = {
        {224, 16.0 / 9.0, 318}, {224, 1.6, 286}, {240, 16.0 / 9.0, 340},
        {240, 1.6, 306},        {240, 4.0 / 3.0, 256}, {224, 2.5, 384}, {240, 1.0, 256},
    };
    for (const width_case &c : cases)
        EXPECT_EQ(widescreen_visible_width(c.lines, 1.25, c.aspect), c.want) << c.lines << " " << c.aspect;
}

}  // namespace
