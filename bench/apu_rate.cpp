// Emulated sound-chip cycles per second of apu_run_to alone, with a typical
// set-up (two pulses with envelope and sweep, triangle, noise, a looping DMC
// sample, 48000 Hz output) and a few register writes per frame, as a music
// driver makes them. Three call patterns: whole frames per call, the short
// spans of the per-instruction sync (2 to 7 cycles), and one cycle per call.
// Here the calls follow each other directly, so each one reads back fields the
// previous one has just written; in the machine the picture processor's
// catch-up runs between two of them.
// Each pattern runs five times and the best run counts (other work on the
// machine only ever slows a run down). Prints each rate as a multiple of real
// time and, when earlier figures are given, as a ratio against them.
//
//   halvreth_bench_apu_rate [FRAMES] [BASE_FRAME BASE_INSTR BASE_CYCLE]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/apu.h"
#include "core/cpu.h"
#include "core/mapper.h"

static uint8_t prg[4][0x2000];

static void setup() {
    uint32_t s = 1;
    for (auto &bank : prg)
        for (uint8_t &b : bank) {
            s = s * 1664525u + 1013904223u;
            b = (uint8_t)(s >> 24);
        }
    for (int i = 0; i < 4; i++) mapper.prg_ptr[i] = prg[i];
    cpu = nes_cpu{};
    apu.sample_rate = 0;
    apu_reset();
    apu_set_sample_rate(48000);
    const uint8_t regs[][2] = {
        {0x15, 0x1F}, {0x17, 0x40},                              // all on, no frame interrupt
        {0x00, 0x9A}, {0x01, 0x00}, {0x02, 0xFD}, {0x03, 0x09},  // pulse 1: envelope
        {0x04, 0x7F}, {0x05, 0x93}, {0x06, 0x40}, {0x07, 0x0A},  // pulse 2: constant, sweep
        {0x08, 0xC0}, {0x0A, 0x80}, {0x0B, 0x08},                // triangle
        {0x0C, 0x34}, {0x0E, 0x05}, {0x0F, 0x08},                // noise
        {0x10, 0x4E}, {0x12, 0x00}, {0x13, 0x20}, {0x15, 0x1F},  // looping DMC sample
    };
    for (auto &r : regs) apu_write((uint16_t)(0x4000 + r[0]), r[1]);
}

// Three note changes per frame, then the frame's samples are taken out.
static void frame_writes(long f) {
    apu_write(0x4002, (uint8_t)(0x80 + (f * 7) % 120));
    apu_write(0x400A, (uint8_t)(0x40 + (f * 13) % 160));
    if (f % 8 == 0) apu_write(0x4003, 0x09);
    if (f % 16 == 0) apu_write(0x400F, 0x08);
    int16_t buf[4096];
    while (apu_read_samples(buf, 4096) > 0) {
    }
}

// Cycles per second with the given call pattern: 0 whole frames, 1 short
// instruction-like spans, 2 single cycles.
static double rate(int pattern, long frames) {
    setup();
    const uint8_t spans[] = {2, 3, 4, 2, 6, 3, 5, 2, 4, 7, 3, 2, 4, 3, 6, 2};
    uint64_t start_cycles = apu.cycles;
    auto start = std::chrono::steady_clock::now();
    for (long f = 0; f < frames; f++) {
        uint64_t end = cpu.cycles + 29781;
        if (pattern == 0) {
            cpu.cycles = end;
            apu_run_to(cpu.cycles);
        } else {
            unsigned i = 0;
            while (cpu.cycles < end) {
                cpu.cycles += pattern == 1 ? spans[i++ & 15] : 1;
                apu_run_to(cpu.cycles);
            }
        }
        frame_writes(f);
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return (double)(apu.cycles - start_cycles) / secs;
}

int main(int argc, char **argv) {
    long frames = argc > 1 ? std::atol(argv[1]) : 3000;
    const char *names[3] = {"whole frames", "instruction spans", "single cycles"};
    for (int p = 0; p < 3; p++) {
        double r = 0;
        for (int run = 0; run < 5; run++) {
            double x = rate(p, frames);
            if (x > r) r = x;
        }
        std::printf("apu_run_to %-18s %12.0f cycles/s  %7.1f x real time", names[p], r, r / 1789773.0);
        if (argc > 4) std::printf("  ratio %.2f against %s", r / std::atof(argv[2 + p]), argv[2 + p]);
        std::printf("\n");
    }
    return 0;
}
