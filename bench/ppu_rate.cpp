// Dots per second of the picture processor on its own (ppu_run_to), with
// rendering on and a busy picture: random tiles, and 64 sprites of 8x16 in
// groups of eight so that half the lines carry a full set. Each case runs
// whole frames per call and, as the machine does after every instruction,
// about ten dots per call; the rate is printed with its ratio to the console's
// own 5.37 million dots per second.
//
//   halvreth_bench_ppu_rate [FRAMES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cart.h"
#include "core/ppu.h"
#include "core/ppu_bare.h"

namespace {

constexpr double CONSOLE_DOTS_PER_SECOND = 236250000.0 / 11 / 4;  // 21.477 MHz / 4

uint32_t seed = 1;
uint8_t rnd() {
    seed = seed * 1103515245u + 12345u;
    return (uint8_t)(seed >> 16);
}

// The bare picture processor with random patterns, nametables and palette,
// sprites in eight groups of eight.
void setup(bool sprites) {
    ppu_bare_setup();
    seed = 1;
    for (uint8_t &b : cart.chr_ram) b = rnd();
    for (uint8_t &b : ppu.vram) b = rnd();
    for (int i = 0; i < 32; i++) ppu.palette[i] = rnd() & 0x3F;
    memset(ppu.oam, 0xFF, sizeof ppu.oam);
    if (sprites) {
        for (int i = 0; i < 64; i++) {
            ppu.oam[i * 4] = (uint8_t)((i / 8) * 30);
            ppu.oam[i * 4 + 1] = rnd();
            ppu.oam[i * 4 + 2] = rnd() & 0xE3;
            ppu.oam[i * 4 + 3] = (uint8_t)((i % 8) * 31 + (i / 8));
        }
    }
    ppu.ctrl = 0x30;   // background from $1000, 8x16 sprites
    ppu.mask = 0x1E;
}

// Dots per second over `frames` frames, `step` dots per call (0: a frame).
double rate(bool sprites, bool capture, long frames, int step) {
    setup(sprites);
    ppu_hd_capture = capture;
    const uint64_t dots = (uint64_t)frames * 89342;
    const uint64_t end = ppu.dot_clock + dots;
    auto start = std::chrono::steady_clock::now();
    if (step == 0) {
        while (ppu.dot_clock < end) ppu_run_to(ppu.dot_clock + 89342);
    } else {
        // Steps of 6 to 21 dots, as instructions of 2 to 7 cycles.
        uint64_t t = ppu.dot_clock;
        unsigned k = 0;
        while (t < end) {
            t += 6 + 3 * (k++ % 6);
            ppu_run_to(t);
        }
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ppu_hd_capture = 0;
    return (double)(ppu.dot_clock - (end - dots)) / secs;
}

}  // namespace

int main(int argc, char **argv) {
    long frames = argc > 1 ? std::atol(argv[1]) : 600;
    if (frames <= 0) frames = 600;
    struct {
        const char *name;
        bool sprites, capture;
        int step;
    } cases[] = {
        {"sprites, frame calls", true, false, 0},
        {"sprites, instruction calls", true, false, 1},
        {"sprites + HD, frame calls", true, true, 0},
        {"sprites + HD, instruction calls", true, true, 1},
        {"no sprites, frame calls", false, false, 0},
        {"no sprites, instruction calls", false, false, 1},
    };
    for (const auto &c : cases) {
        double r = rate(c.sprites, c.capture, frames, c.step);
        std::printf("ppu %-32s %7.1f M dots/s  %6.2f x console\n", c.name, r / 1e6, r / CONSOLE_DOTS_PER_SECOND);
    }
    return 0;
}
