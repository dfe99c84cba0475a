// Fuzz target for the Glazefold tile pack reader: any file must load without
// a fault, every record it reads must be found again, the table must stay at
// most half full, and tile analysis and painting must stay in bounds with the
// loaded pack, tiles and capture words taken from the same input.
//
// An input whose first byte is odd is the file as it is. Otherwise a valid
// magic and version come first, then input bytes 1-3 (unused), a record count
// of input byte 4 (0-255, so the table stays small and runs stay fast) and
// the rest: this reaches the records far more often.
#include <vector>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/cart.h"
#include "core/ppu.h"
#include "enhance/remaster.h"

static char pack_path[] = "/tmp/halvreth-pack-fuzz-XXXXXX";
static int pack_fd = -1;

static bool start() {
    if (!freopen("/dev/null", "w", stdout)) return false;   // the load message
    pack_fd = mkstemp(pack_path);
    if (pack_fd < 0) return false;
    atexit([] { unlink(pack_path); });
    remaster_init(nullptr);   // builds the ramps once
    return true;
}

static uint64_t le64(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = v << 8 | p[i];
    return v;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = start();
    if (!ready) __builtin_trap();
    std::vector<uint8_t> file;
    if (size > 0 && (data[0] & 1) == 0) {
        file = {'B', 'R', 'N', 'R', 1, 0, 0, 0, 0, 0, 0, 0};
        for (size_t i = 1; i < 5 && i < size; i++) file[4 + i] = data[i];
        if (size > 5) file.insert(file.end(), data + 5, data + size);
    } else {
        file.assign(data, data + size);
    }
    data = file.data();
    size = file.size();
    if (ftruncate(pack_fd, 0) != 0 || pwrite(pack_fd, data, size, 0) != (ssize_t)size) __builtin_trap();

    unsigned n = remaster_load_pack(pack_path);
    uint32_t cap = remaster_pack_capacity();
    if (n != 0 && (cap == 0 || n > (cap - 16) / 2)) __builtin_trap();
    if (n != 0) {
        uint32_t count = (uint32_t)data[8] | (uint32_t)data[9] << 8 | (uint32_t)data[10] << 16 | (uint32_t)data[11] << 24;
        size_t records = (size - PAK_HEADER_SIZE) / PAK_RECORD_SIZE;
        if (records > count) records = count;
        if (records > PAK_MAX_RECORDS) records = PAK_MAX_RECORDS;
        for (size_t j = 0; j < records; j++)
            if (!remaster_pack_find(le64(data + PAK_HEADER_SIZE + j * PAK_RECORD_SIZE))) __builtin_trap();
    }

    // Tiles, capture words and palette snapshots from the input.
    cart.chr = nullptr;
    // The first 64 slots change with the input (each changed slot is analysed).
    for (size_t i = 0; i < 64 * 16; i++) cart.chr_ram[i] = size ? data[(i * 7) % size] : 0;
    for (size_t i = 0; i < sizeof ppu.pal_snap; i++) ppu.pal_snap[i / 32][i % 32] = size ? data[(i * 3) % size] : 0;
    enum { W = 16, H = 4 };
    uint8_t idx[W * H], masks[H];
    uint32_t bg[W * H], spr[W * H], out[W * H];
    for (int i = 0; i < W * H; i++) {
        uint8_t b[9] = {};
        for (int k = 0; k < 9; k++) b[k] = size ? data[(i * 9 + k) % size] : 0;
        idx[i] = b[0];
        memcpy(&bg[i], b + 1, 4);
        memcpy(&spr[i], b + 5, 4);
    }
    for (int r = 0; r < H; r++) masks[r] = size ? data[r % size] : 0;
    remaster_frame(out, W, idx, bg, spr, W, masks, W, H);
    for (uint32_t px : out)
        if (px >> 24 != 0xFF) __builtin_trap();
    return 0;
}
