// Cost of the wide picture per presented frame on the test cartridge's map
// scene: the first frame after a scene change (every map square missed, so
// every square comes from the map routine in the sandbox) and a steady frame
// (the cache serves all but the squares due for refresh), each against the
// 16.6 ms of a 60 Hz frame. A cartridge whose map routine never returns
// shows the cost of one call at the instruction limit.
//
//   halvreth_bench_widescreen CART LOOPING_CART [FRAMES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/cart.h"
#include "core/sys.h"
#include "enhance/widescreen.h"

namespace {

constexpr double BUDGET_MS = 1000.0 / 60.0;

// The 16:9 picture of the integer fill at 1920 x 1080: the whole wide picture.
std::vector<uint8_t> fb(WIDESCREEN_W * WIDESCREEN_H), masks(WIDESCREEN_H);

void boot_map_scene(const char *rom) {
    if (nes_load(rom) != 0) {
        std::fprintf(stderr, "bench: cannot load %s\n", rom);
        std::exit(1);
    }
    cart.wram[0x0A] = 1;  // the map scene (tests/cart/wide.inc)
    nes_power();
    widescreen_forget();
    for (int i = 0; i < 30; i++) nes_run_frame();
}

struct timing {
    double avg_ms = 0, max_ms = 0, calls = 0;
    int decoded = 0;  // the last frame's map around the screen was known
};

// Emulates a frame (not timed), then times the composition of the wide
// picture with its decode; `cold` empties the cache first.
timing measure(int frames, bool cold) {
    timing t;
    for (int f = 0; f < frames; f++) {
        nes_run_frame();
        if (cold) widescreen_forget();
        auto start = std::chrono::steady_clock::now();
        t.decoded = widescreen_render(fb.data(), masks.data(), 0, 0, WIDESCREEN_W, WIDESCREEN_H);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        t.avg_ms += ms;
        t.max_ms = std::max(t.max_ms, ms);
        t.calls += widescreen_routine_calls();
    }
    t.avg_ms /= frames;
    t.calls /= frames;
    return t;
}

void report(const char *what, const timing &t) {
    std::printf("%-34s %6.1f routine calls  avg %7.3f ms  max %7.3f ms  = %.3f of the frame budget%s\n", what,
                t.calls, t.avg_ms, t.max_ms, t.max_ms / BUDGET_MS, t.decoded ? "" : "  (no map decoded)");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CART LOOPING_CART [FRAMES]\n", argv[0]);
        return 2;
    }
    int frames = argc > 3 ? std::atoi(argv[3]) : 300;
    if (frames < 1) frames = 1;

    boot_map_scene(argv[1]);
    timing cold = measure(frames, true);
    report("wide, first frame after a change", cold);
    timing steady = measure(frames, false);
    report("wide, steady frame", steady);

    // One call at the instruction limit: what a first frame costs per
    // missed square if the game's routine were that slow.
    boot_map_scene(argv[2]);
    timing limit = measure(frames, true);
    report("wide, routine at its limit", limit);
    double per_call = limit.avg_ms / std::max(1.0, limit.calls);
    std::printf("%-34s %6.0f squares x %.3f ms = %.1f ms (%.1f frame budgets)\n", "worst first frame, extrapolated",
                cold.calls, per_call, cold.calls * per_call, cold.calls * per_call / BUDGET_MS);
    return 0;
}
