// Frames per second of one ROM in this program's core, interpreted and with
// the native units linked in, against a libretro core loaded as a black box,
// with the same pad input and frame count in one run. Each figure is the
// median of three interleaved runs; the ratios are to the peer.
//
//   halvreth_bench_peer_NAME ROM FRAMES [PEER_CORE.so [interp|native]]
//
// The peer defaults to Debian's libretro-nestopia; without it (or with "-")
// only this program's figures are printed. A last argument runs only that
// mode of this program, once (for a profiler).
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/apu.h"
#include "core/cart.h"
#include "core/sys.h"
#include "recomp/recomp.h"

namespace {

// The few parts of the libretro interface the harness uses (the published
// API, libretro.h).
struct retro_game_info {
    const char *path;
    const void *data;
    size_t size;
    const char *meta;
};
using env_fn = bool (*)(unsigned, void *);
using video_fn = void (*)(const void *, unsigned, unsigned, size_t);
using sample_fn = void (*)(int16_t, int16_t);
using batch_fn = size_t (*)(const int16_t *, size_t);
using poll_fn = void (*)();
using input_fn = int16_t (*)(unsigned, unsigned, unsigned, unsigned);
constexpr unsigned ENV_GET_CAN_DUPE = 3, ENV_GET_SYSTEM_DIRECTORY = 9, ENV_SET_PIXEL_FORMAT = 10,
                   ENV_GET_SAVE_DIRECTORY = 31;
constexpr unsigned DEVICE_JOYPAD = 1;

// The pad of every frame, for both cores: Start now and then, a direction
// and A in between.
uint8_t pad_for(long frame) {
    static const uint8_t seq[] = {0x08, 0x00, 0x80, 0x01, 0x10, 0x00, 0x40, 0x02};
    return frame % 40 < 6 ? seq[(frame / 40) % sizeof seq] : 0;
}

long peer_frame;

// libretro joypad ids by NES pad bit (A, B, Select, Start, Up, Down, Left, Right).
const unsigned retro_id[8] = {8, 0, 2, 3, 4, 5, 6, 7};

int16_t peer_input(unsigned port, unsigned device, unsigned, unsigned id) {
    if (port != 0 || device != DEVICE_JOYPAD) return 0;
    uint8_t pad = pad_for(peer_frame);
    for (int b = 0; b < 8; b++)
        if (retro_id[b] == id) return (pad >> b) & 1;
    return 0;
}

bool peer_env(unsigned cmd, void *data) {
    switch (cmd) {
    case ENV_GET_SYSTEM_DIRECTORY:
    case ENV_GET_SAVE_DIRECTORY: *(const char **)data = "/tmp"; return true;
    case ENV_SET_PIXEL_FORMAT: return true;
    case ENV_GET_CAN_DUPE: *(bool *)data = true; return true;
    default: return false;
    }
}

struct peer_core {
    void (*run)() = nullptr;
    bool (*load)(const retro_game_info *) = nullptr;
    void (*unload)() = nullptr;
    retro_game_info game = {};
};

bool peer_open(const char *so, const char *rom, peer_core &p) {
    void *h = dlopen(so, RTLD_NOW | RTLD_LOCAL);
    if (!h) return false;
    auto sym = [&](const char *n) { return dlsym(h, n); };
    ((void (*)(env_fn))sym("retro_set_environment"))(peer_env);
    ((void (*)())sym("retro_init"))();
    ((void (*)(video_fn))sym("retro_set_video_refresh"))([](const void *, unsigned, unsigned, size_t) {});
    ((void (*)(sample_fn))sym("retro_set_audio_sample"))([](int16_t, int16_t) {});
    ((void (*)(batch_fn))sym("retro_set_audio_sample_batch"))([](const int16_t *, size_t n) { return n; });
    ((void (*)(poll_fn))sym("retro_set_input_poll"))([] {});
    ((void (*)(input_fn))sym("retro_set_input_state"))(peer_input);
    FILE *f = std::fopen(rom, "rb");
    if (!f) return false;
    static std::vector<uint8_t> image;
    image.clear();
    for (int c; (c = std::fgetc(f)) != EOF;) image.push_back((uint8_t)c);
    std::fclose(f);
    p.game = {rom, image.data(), image.size(), nullptr};
    p.load = (bool (*)(const retro_game_info *))sym("retro_load_game");
    p.unload = (void (*)())sym("retro_unload_game");
    p.run = (void (*)())sym("retro_run");
    return p.load && p.unload && p.run && p.load(&p.game);
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// From power-on, as this program's runs: the game is loaded again (a reset
// would leave some demos on another road).
double peer_fps(const peer_core &p, long frames) {
    p.unload();
    if (!p.load(&p.game)) {
        std::fprintf(stderr, "bench: the peer cannot load the ROM again\n");
        std::exit(1);
    }
    auto start = std::chrono::steady_clock::now();
    for (peer_frame = 0; peer_frame < frames; peer_frame++) p.run();
    return frames / seconds_since(start);
}

double our_fps(const char *rom, int native, long frames) {
    if (nes_load(rom) != 0) {
        std::fprintf(stderr, "bench: cannot load %s\n", rom);
        std::exit(1);
    }
    sys.recomp_enabled = (uint8_t)native;
    static int16_t samples[4096];
    auto start = std::chrono::steady_clock::now();
    for (long f = 0; f < frames; f++) {
        nes_set_pad(0, pad_for(f));
        nes_run_frame();
        while (apu_read_samples(samples, 4096) == 4096) {
        }
    }
    return frames / seconds_since(start);
}

double median3(double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ROM FRAMES [PEER_CORE.so]\n", argv[0]);
        return 2;
    }
    const char *rom = argv[1];
    long frames = std::atol(argv[2]);
    const char *so = argc > 3 ? argv[3] : "/usr/lib/x86_64-linux-gnu/libretro/nestopia_libretro.so";
    const char *name = std::strrchr(rom, '/') ? std::strrchr(rom, '/') + 1 : rom;
    if (argc > 4) {
        double fps = our_fps(rom, std::strcmp(argv[4], "native") == 0, frames);
        std::printf("%-34s %s %7.0f\n", name, argv[4], fps);
        return 0;
    }
    peer_core peer;
    bool have_peer = std::strcmp(so, "-") != 0 && peer_open(so, rom, peer);
    if (nes_load(rom) != 0) return 1;
    bool have_units = std::strcmp(cart.sha1_hex, recomp_rom_sha1) == 0;

    double in[3] = {}, na[3] = {}, pe[3] = {};
    for (int r = 0; r < 3; r++) {
        if (have_peer) pe[r] = peer_fps(peer, frames);
        in[r] = our_fps(rom, 0, frames);
        if (have_units) na[r] = our_fps(rom, 1, frames);
    }
    double interp = median3(in[0], in[1], in[2]), native = median3(na[0], na[1], na[2]);
    double other = median3(pe[0], pe[1], pe[2]);
    std::printf("%-34s interp %7.0f", name, interp);
    if (have_units) std::printf("  native %7.0f", native);
    else std::printf("  native       -");
    if (have_peer) {
        std::printf("  peer %7.0f  interp/peer %5.2f", other, interp / other);
        if (have_units) std::printf("  native/peer %5.2f", native / other);
    }
    std::printf("\n");
    return 0;
}
