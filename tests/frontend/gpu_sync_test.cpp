/*
 * Checks the gpu_sync calls first as this system answers them, with 0 and no output, and then
 * through a replaced table of functions. The table in use is shared by the whole process;
 * gpu_sync_set_ops swaps it and returns the previous one. The replacement functions count their
 * calls in the global fake, so the second test clears that first and ends by putting the system's
 * own table back.
 */
#include "frontend/gpu_sync.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(GpuSync, ThisSystemReportsNothingAndNeverBlocks) {
    // SDL picks its video driver during initialization, so this has to come first. The dummy
    // driver needs no display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window *window = SDL_CreateWindow("t", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();

    EXPECT_EQ(gpu_sync_init(renderer), 0);
    EXPECT_EQ(gpu_sync_init(nullptr), 0);
    EXPECT_EQ(gpu_sync_vblank_init(window), 0);
    EXPECT_EQ(gpu_sync_vblank_init(nullptr), 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(gpu_sync_wait_vblank(), 0);
    gpu_sync_timer_begin();
    gpu_sync_timer_end();
    // Three different marks, so a write to any of them, or a mix-up between them, would show.
    double d = -1, p = -2, l = -3;
    EXPECT_EQ(gpu_sync_deadline(&d, &p, &l), 0);
    EXPECT_EQ(d, -1);  // nothing written
    EXPECT_EQ(p, -2);
    EXPECT_EQ(l, -3);

    // The software renderer draws into the surface, so it goes before the surface is freed.
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A fake display for the pacing's tests: counts calls and answers as told.
struct fake_display {
    int inits = 0, vblank_inits = 0, waits = 0, begins = 0, ends = 0, deadlines = 0;
    SDL_Window *window = nullptr;
} fake;

// Table entries are plain function pointers, which only lambdas without captures convert to, hence
// the global counters. The comma expressions count the call and then return 1.
const gpu_sync_ops fake_ops = {
    [](SDL_Renderer *) { return ++fake.inits, 1; },
    [](SDL_Window *w) { return fake.window = w, ++fake.vblank_inits, 1; },
    [] { return ++fake.waits, 1; },
    [] { ++fake.begins; },
    [] { ++fake.ends; },
    [](double *d, double *p, double *l) {
        ++fake.deadlines;
        *d = 100.0;
        *p = 16.0;
        *l = 1.0;
        return 1;
    },
};

TEST(GpuSync, TableReplacesTheCalls) {
    fake = fake_display{};
    const gpu_sync_ops *own = gpu_sync_set_ops(&fake_ops);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own, &fake_ops);

    // Only an address to recognize: the fake stores and compares it but never uses it as a window.
    SDL_Window *marker = (SDL_Window *)&fake;
    EXPECT_EQ(gpu_sync_init(nullptr), 1);
    EXPECT_EQ(gpu_sync_vblank_init(marker), 1);
    EXPECT_EQ(fake.window, marker);
    EXPECT_EQ(gpu_sync_wait_vblank(), 1);
    EXPECT_EQ(gpu_sync_wait_vblank(), 1);
    gpu_sync_timer_begin();
    gpu_sync_timer_end();
    double d = 0, p = 0, l = 0;
    EXPECT_EQ(gpu_sync_deadline(&d, &p, &l), 1);
    EXPECT_EQ(d, 100.0);
    EXPECT_EQ(p, 16.0);
    EXPECT_EQ(l, 1.0);
    EXPECT_EQ(fake.inits, 1);
    EXPECT_EQ(fake.vblank_inits, 1);
    EXPECT_EQ(fake.waits, 2);
    EXPECT_EQ(fake.begins, 1);
    EXPECT_EQ(fake.ends, 1);
    EXPECT_EQ(fake.deadlines, 1);

    // A partial table: the missing calls report 0 and do nothing.
    static const gpu_sync_ops waits_only = {nullptr, nullptr, [] { return ++fake.waits, 1; },
                                            nullptr, nullptr, nullptr};
    // The returned pointer is the table that was active until now, which confirms that the earlier
    // swap took effect.
    EXPECT_EQ(gpu_sync_set_ops(&waits_only), &fake_ops);
    EXPECT_EQ(gpu_sync_init(nullptr), 0);
    EXPECT_EQ(gpu_sync_vblank_init(marker), 0);
    EXPECT_EQ(gpu_sync_wait_vblank(), 1);
    gpu_sync_timer_begin();
    EXPECT_EQ(gpu_sync_deadline(&d, &p, &l), 0);
    // Still 1 from the full table, so the begin call above reached no function.
    EXPECT_EQ(fake.begins, 1);

    // Null puts this system's calls back.
    EXPECT_EQ(gpu_sync_set_ops(nullptr), &waits_only);
    EXPECT_EQ(gpu_sync_wait_vblank(), 0);
    // Two waits came through the full table and one through the partial one; the system's own wait
    // just above is not counted.
    EXPECT_EQ(fake.waits, 3);
    // The previous null already restored the system's table, so this second one returns it.
    EXPECT_EQ(gpu_sync_set_ops(nullptr), own);
}

}  // namespace
