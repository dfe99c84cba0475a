// The title logo swap: recognises the two title screens by their tiles and
// the fingerprints of their patterns, and paints the chosen logo over the
// logo area for one colour conversion.
#include "enhance/title.h"

#include <cstring>

#include "core/mapper.h"
#include "core/ppu.h"
#include "core/digest.h"
#include "enhance/title_internal.h"

namespace {

// Logo area of the console picture.
constexpr int AREA_X = 32, AREA_Y = 32, AREA_W = 200, AREA_H = 80;

// saved marks that the three saved planes hold a copy of the logo area. That copy belongs only to
// the frame in saved_frame, which title_undo compares before writing it back.
struct title_state {
    uint64_t print1, print2;  // fingerprints looked for
    int saved;
    uint64_t saved_frame;
    uint8_t saved_fb[AREA_H][AREA_W];
    uint32_t saved_bg[AREA_H][AREA_W];
    uint32_t saved_spr[AREA_H][AREA_W];
};

constinit title_state st = {TITLE_LAYOUT1_PRINT, TITLE_LAYOUT2_PRINT, 0, 0, {}, {}, {}};

// Address bits 10-12 choose one of the eight 1 KB windows and the low ten bits the byte inside it,
// so $1805 reads byte 5 of window 6.
uint8_t chr_at(int addr) { return mapper.chr_ptr[(addr >> 10) & 7][addr & 1023]; }

// The first layout: the frame of tiles $80-$8B around rows 4-13, columns 4-27.
bool frame_in_place(const uint8_t *nt) {
    auto at = [&](int row, int col) { return nt[row * 32 + col]; };
    if (at(4, 4) != 0x80 || at(4, 27) != 0x83 || at(13, 4) != 0x88 || at(13, 27) != 0x8B) return false;
    // The top and bottom edges alternate two tiles between the corners: odd steps take $81 and
    // $89, even steps $82 and $8A.
    for (int i = 1; i <= 22; i++) {
        bool odd = i & 1;
        if (at(4, 4 + i) != (odd ? 0x81 : 0x82) || at(13, 4 + i) != (odd ? 0x89 : 0x8A)) return false;
    }
    for (int j = 1; j <= 8; j++) {
        bool odd = j & 1;
        if (at(4 + j, 4) != (odd ? 0x84 : 0x85) || at(4 + j, 27) != (odd ? 0x86 : 0x87)) return false;
    }
    return true;
}

void area_copy(bool save) {
    for (int r = 0; r < AREA_H; r++) {
        size_t at = (size_t)(AREA_Y + r) * 256 + AREA_X;
        if (save) {
            memcpy(st.saved_fb[r], ppu.fb + at, AREA_W);
            memcpy(st.saved_bg[r], ppu.hd_bg + at, AREA_W * sizeof(uint32_t));
            memcpy(st.saved_spr[r], ppu.hd_spr + at, AREA_W * sizeof(uint32_t));
        } else {
            memcpy(ppu.fb + at, st.saved_fb[r], AREA_W);
            memcpy(ppu.hd_bg + at, st.saved_bg[r], AREA_W * sizeof(uint32_t));
            memcpy(ppu.hd_spr + at, st.saved_spr[r], AREA_W * sizeof(uint32_t));
        }
    }
}

// Decodes a run table into the picture with the box's top-left at (32, 32).
void paint(const uint8_t *runs, size_t size, int w, int h) {
    int x = 0, y = 0;
    // Stopping at i + 1 keeps a table with an odd number of bytes from being read past its end,
    // and the test on y drops runs that go on below the box.
    for (size_t i = 0; i + 1 < size && y < h; i += 2) {
        uint8_t value = runs[i + 1];
        for (int n = runs[i]; n > 0 && y < h; n--) {
            // The column test keeps a wide logo from running on into the start of the next picture
            // row.
            if (value != 0xFF && AREA_X + x <= 255) ppu.fb[(AREA_Y + y) * 256 + AREA_X + x] = value;
            if (++x == w) {
                x = 0;
                y++;
            }
        }
    }
}

}  // namespace

uint64_t title_fingerprint(const uint8_t *data, size_t size) {
    // Without this case size - 1 would wrap around and the last byte would be read from before the
    // data.
    if (size == 0) return DIGEST_FNV1A64_BASIS;
    return digest_fnv1a64(data, size - 1) ^ data[size - 1];
}

void title_set_prints(uint64_t layout1, uint64_t layout2) {
    st.print1 = layout1;
    st.print2 = layout2;
}

int title_available() { return 1; }

int title_scene() {
    // The background must be on and the scroll zero, because the checks below take nametable rows
    // and columns as screen positions.
    if (!(ppu.mask & 0x08) || ppu.line0_t != 0 || ppu.line0_fine_x != 0) return 0;
    const uint8_t *nt = ppu.vram + (ppu.nt_map[0] & 0xC00);
    int p = (ppu.line0_ctrl & 0x10) ? 0x1000 : 0;
    uint8_t bytes[8 * 25 * 16];
    if (frame_in_place(nt)) {
        // Tile $80 starts at 16 * $80 = $800, and the twelve frame tiles $80-$8B take 12 * 16 =
        // 192 bytes.
        for (int i = 0; i < 192; i++) bytes[i] = chr_at(p + 0x800 + i);
        if (title_fingerprint(bytes, 192) == st.print1) return 1;
    }
    if ((ppu.palette[0] & 0x3F) == 0x0F) return 0;
    size_t n = 0;
    // The patterns are gathered in screen order, 8 rows of 25 tiles, so the fingerprint depends on
    // where each pattern stands as well as on its bytes.
    for (int row = 4; row <= 11; row++)
        for (int col = 4; col <= 28; col++)
            for (int b = 0; b < 16; b++) bytes[n++] = chr_at(p + 16 * nt[row * 32 + col] + b);
    return title_fingerprint(bytes, n) == st.print2 ? 2 : 0;
}

void title_draw(int mode) {
    uint8_t backdrop = ppu.palette[0] & 0x3F;
    // A second draw in the same frame must first restore the console picture, or the logo already
    // painted would be saved as if it were the original.
    title_undo();
    area_copy(true);
    for (int r = 0; r < AREA_H; r++) {
        size_t at = (size_t)(AREA_Y + r) * 256 + AREA_X;
        memset(ppu.fb + at, backdrop, AREA_W);
        memset(ppu.hd_bg + at, 0, AREA_W * sizeof(uint32_t));
        memset(ppu.hd_spr + at, 0, AREA_W * sizeof(uint32_t));
    }
    st.saved = 1;
    st.saved_frame = ppu.frame_count;
    if (mode == 2)
        paint(title_sorimane_runs, title_sorimane_runs_size, TITLE_SORIMANE_W, TITLE_SORIMANE_H);
    else
        paint(title_halvreth_runs, title_halvreth_runs_size, TITLE_HALVRETH_W, TITLE_HALVRETH_H);
}

void title_undo() {
    // Once the frame count has moved on, the picture is no longer the one that was saved, so the
    // old copy is dropped instead of written over it.
    if (st.saved && st.saved_frame == ppu.frame_count) area_copy(false);
    st.saved = 0;
}
