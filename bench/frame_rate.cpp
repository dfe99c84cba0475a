// Frames per second of one ROM, interpreted and with this program's native
// units, from one run; prints the ratio.
//
//   halvreth_bench_NAME ROM [FRAMES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cart.h"
#include "core/sys.h"
#include "recomp/recomp.h"

// Times the same ROM twice under the same pad input, first interpreted and then with the native
// units switched on, and compares the speeds. Each call of frames_per_second loads the ROM anew,
// so the second run does not carry on from the first. main compares the cartridge's hash only
// after the first run has loaded it, and stops there when the units belong to another ROM.
static double frames_per_second(const char *rom, int native, long frames, double *native_share) {
    if (nes_load(rom) != 0) {
        std::fprintf(stderr, "bench: cannot load %s\n", rom);
        std::exit(1);
    }
    sys.recomp_enabled = (uint8_t)native;
    // The share comes from differences, so earlier counts do not matter: 1000 instructions with
    // 250 of them in steps_no_recomp give 0.75.
    uint64_t instr = sys.instructions, declined = sys.steps_no_recomp;
    // Started after the load, which is therefore not timed.
    auto start = std::chrono::steady_clock::now();
    for (long f = 0; f < frames; f++) {
        // Start is held for 30 frames in every 120: frames 30 to 59, then 150 to 179.
        nes_set_pad(0, (f / 30) % 4 == 1 ? 0x08 : 0);  // Start now and then
        nes_run_frame();
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t total = sys.instructions - instr;
    if (native_share) *native_share = total ? 1.0 - (double)(sys.steps_no_recomp - declined) / total : 0;
    return frames / secs;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROM [FRAMES]\n", argv[0]);
        return 2;
    }
    long frames = argc > 2 ? std::atol(argv[2]) : 3000;
    const char *name = std::strrchr(argv[1], '/') ? std::strrchr(argv[1], '/') + 1 : argv[1];
    double interp = frames_per_second(argv[1], 0, frames, nullptr);
    bool has_units = std::strcmp(cart.sha1_hex, recomp_rom_sha1) == 0;
    if (!has_units) {
        std::printf("%-28s interpreted %8.1f fps (no native units for this dump)\n", name, interp);
        return 0;
    }
    double share = 0;
    double native = frames_per_second(argv[1], 1, frames, &share);
    std::printf("%-28s interpreted %8.1f fps  native %8.1f fps  ratio %.2f  (%.1f%% of instructions native)\n",
                name, interp, native, native / interp, share * 100);
    return 0;
}
