// romrun: runs a ROM headless with no input and prints what it reported.
//
//   romrun ROM [--frames N] [--interp|--native] [--every-step]
//
// Output (stable; other tools read it):
//   result: STATUS            blargg's $6000 protocol, followed by the text from $6004
//   result: N                 ROMs that keep their result at $F8 or $F0
//   screen: ...               the text on screen, for ROMs that report only there
//   frame-hash H              FNV-1a 64 over the last frame buffer, then the 2 KB of RAM
//   frames N, X fps           always the last line
// Exit 0 only when the ROM reported a pass; a ROM that reports nothing passes when
// it ran its frames without jamming.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cpu.h"
#include "core/mem.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "tools/romrun_report.h"

static void usage() { std::fprintf(stderr, "usage: romrun ROM [--frames N] [--interp|--native] [--every-step]\n"); }

int main(int argc, char **argv) {
    const char *path = nullptr;
    long frames = 600;
    int native = 0;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
            char *end = nullptr;
            frames = std::strtol(argv[++i], &end, 10);
            if (!end || *end || frames < 1 || frames > 100000000) {
                usage();
                return 2;
            }
        } else if (!std::strcmp(argv[i], "--interp")) {
            native = 0;
        } else if (!std::strcmp(argv[i], "--native")) {
            native = 1;
        } else if (!std::strcmp(argv[i], "--every-step")) {
            nes_sync_every_step = 1;  // the chips caught up after every instruction
        } else if (argv[i][0] == '-' || path) {
            usage();
            return 2;
        } else {
            path = argv[i];
        }
    }
    if (!path) {
        usage();
        return 2;
    }
    if (nes_load(path) != 0) {
        std::fprintf(stderr, "romrun: cannot load %s\n", path);
        return 2;
    }
    sys.recomp_enabled = (uint8_t)native;

    romrun_watch watch{};
    auto start = std::chrono::steady_clock::now();
    long ran = 0;
    while (ran < frames) {
        nes_run_frame();
        ran++;
        if (romrun_check(watch) || cpu.jammed) break;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int pass = romrun_print_report(watch, stdout);
    std::printf("frame-hash %016llx\n", (unsigned long long)romrun_frame_hash());
    std::printf("frames %ld, %.1f fps\n", ran, secs > 0 ? ran / secs : 0.0);
    return pass ? 0 : 1;
}
