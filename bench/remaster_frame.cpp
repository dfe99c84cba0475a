// Cost of the Glazefold textures per frame (remaster_frame: tile analysis and
// painting), as milliseconds and as a share of the 16.6 ms frame, on the test
// cartridge's picture: a steady picture, the cartridge playing (one tile
// changes a frame), every tile changed, every tile changed with a pack of
// 65536 tiles, and the 384 x 272 wide picture with every tile changed.
//
//   halvreth_bench_remaster ROM [FRAMES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/cart.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "enhance/remaster.h"
#include "platform/plat_file.h"
#include "tools/pakmake.h"

namespace {

constexpr double FRAME_MS = 16.6;
constexpr int WW = 384, WH = 272;

uint32_t out[WW * WH];
uint8_t wide_idx[WW * WH], wide_mask[WH];
uint32_t wide_bg[WW * WH], wide_spr[WW * WH];

enum class change { none, playing, all };

// Milliseconds per remaster_frame call, averaged over `frames` calls; only the
// call itself is timed.
double ms_per_frame(long frames, change what, bool wide) {
    double total = 0;
    for (long f = 0; f < frames; f++) {
        if (what == change::playing) nes_run_frame();
        if (what == change::all)
            for (uint8_t &b : cart.chr_ram) b ^= (uint8_t)(1 + f % 255);
        auto start = std::chrono::steady_clock::now();
        if (wide)
            remaster_frame(out, WW, wide_idx, wide_bg, wide_spr, WW, wide_mask, WW, WH);
        else
            remaster_frame(out, 256, ppu.fb, ppu.hd_bg, ppu.hd_spr, 256, ppu.line_mask, 256, 240);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    return total / frames;
}

// The console picture repeated over the wide buffers.
void fill_wide() {
    for (int y = 0; y < WH; y++) {
        wide_mask[y] = ppu.line_mask[y % 240];
        for (int x = 0; x < WW; x++) {
            int i = (y % 240) * 256 + x % 256;
            wide_idx[y * WW + x] = ppu.fb[i];
            wide_bg[y * WW + x] = ppu.hd_bg[i];
            wide_spr[y * WW + x] = ppu.hd_spr[i];
        }
    }
}

// A pack of 65536 tiles of random keys; returns its path.
std::string big_pack() {
    std::vector<pakmake_tile> tiles(PAK_MAX_RECORDS);
    uint64_t k = 1;
    for (pakmake_tile &t : tiles) {
        k = k * 6364136223846793005ull + 1442695040888963407ull;
        t = pakmake_tile{k, PAK_KIND_BOTH, {}};
    }
    char path[] = "/tmp/halvreth-bench-pack-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "";
    close(fd);
    std::vector<uint8_t> bytes = pakmake_bytes(tiles);
    return plat_write_file_atomic(path, bytes.data(), bytes.size()) ? path : "";
}

void report(const char *name, double ms) {
    std::printf("remaster %-40s %7.3f ms/frame  %5.2f%% of 16.6 ms\n", name, ms, 100 * ms / FRAME_MS);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROM [FRAMES]\n", argv[0]);
        return 2;
    }
    long frames = argc > 2 ? std::atol(argv[2]) : 600;
    if (frames <= 0) frames = 600;
    if (nes_load(argv[1]) != 0) {
        std::fprintf(stderr, "bench: cannot load %s\n", argv[1]);
        return 1;
    }
    ppu_hd_capture = 1;
    for (int i = 0; i < 10; i++) nes_run_frame();
    remaster_init(nullptr);

    ms_per_frame(1, change::none, false);   // the first call analyses every tile
    report("steady picture", ms_per_frame(frames, change::none, false));
    report("cartridge playing", ms_per_frame(frames, change::playing, false));
    report("every tile changed", ms_per_frame(frames, change::all, false));
    fill_wide();
    report("wide 384 x 272, every tile changed", ms_per_frame(frames, change::all, true));

    std::string pack = big_pack();
    if (pack.empty() || remaster_init(pack.c_str()) != PAK_MAX_RECORDS) {
        std::fprintf(stderr, "bench: cannot make the tile pack\n");
        return 1;
    }
    unlink(pack.c_str());
    report("every tile changed, pack of 65536 tiles", ms_per_frame(frames, change::all, false));
    return 0;
}
