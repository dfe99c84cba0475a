// Test kit for the patch engine and the patch list: IPS files from record
// lists, synthetic cartridges, the test cartridge with its demonstration
// patches, and frames played the way the main loop plays them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/config.h"
#include "core/cart.h"
#include "core/cpu.h"
#include "core/mem.h"
#include "core/ppu.h"
#include "core/rom_builder.h"
#include "core/sys.h"
#include "patch/patch.h"
#include "patch/patch_list.h"

namespace patch_kit {

using bytes = std::vector<uint8_t>;

// One IPS record: literal data, or a run of `count` copies of `value`.
struct ips_rec {
    uint32_t offset;
    bytes data;
    bool run = false;
    uint16_t count = 0;
    uint8_t value = 0;
};

inline ips_rec run_rec(uint32_t offset, uint16_t count, uint8_t value) { return {offset, {}, true, count, value}; }

// "PATCH", the records, then "EOF" (unless eof is false).
inline bytes ips(const std::vector<ips_rec> &records, bool eof = true) {
    bytes out = {'P', 'A', 'T', 'C', 'H'};
    for (const ips_rec &r : records) {
        out.insert(out.end(), {(uint8_t)(r.offset >> 16), (uint8_t)(r.offset >> 8), (uint8_t)r.offset});
        uint16_t length = r.run ? 0 : (uint16_t)r.data.size();
        out.insert(out.end(), {(uint8_t)(length >> 8), (uint8_t)length});
        if (r.run)
            out.insert(out.end(), {(uint8_t)(r.count >> 8), (uint8_t)r.count, r.value});
        else
            out.insert(out.end(), r.data.begin(), r.data.end());
    }
    if (eof) out.insert(out.end(), {'E', 'O', 'F'});
    return out;
}

inline patch_src src(const bytes &data, const char *name = "test.ips") {
    return {name, data.data(), (int32_t)data.size()};
}

// Loads a cartridge of prg_units x 16 KB (each byte its bank number) on
// `board`, with chr_units x 8 KB of CHR ROM (0: CHR RAM), and resets the
// engine for it.
inline void load_synthetic(int prg_units, int chr_units, int board) {
    test_rom rom = rom_make(prg_units, chr_units, board);
    rom_stamp_banks(rom.prg, 8192);
    test_dir dir;
    ASSERT_EQ(nes_load(rom_write(dir, "synthetic.nes", rom).c_str()), 0);
    patch_reset();
}

inline const char *cart_rom() { return HALVRETH_CART_ROM; }
inline std::string demo_file(const char *name) { return std::string(HALVRETH_DEMO_PATCH_DIR) + "/" + name; }

// The test cartridge's interface (fixed.s, probes.s).
enum : uint16_t { ERR_CODE = 0x0300, CUR_BANK = 0x030C, PROBE_A = 0x0338, PROBE_B = 0x0339, PROBE_C = 0x033A };

// The shell's side of the patch list, as the program sets it up.
struct shell_hooks {
    static inline int rom_ok = 1;
    static inline int game_started = 0;
    static inline ui_tab tab = {"Patches", nullptr, 0, 1};
    static inline int ach_loads = 0, ach_unloads = 0;
    static inline std::string ach_path, ach_title;

    static void install() {
        rom_ok = 1;
        game_started = 0;
        ach_loads = ach_unloads = 0;
        patch_list_shell.rom_ok = &rom_ok;
        patch_list_shell.game_started = &game_started;
        patch_list_shell.tab = &tab;
        patch_list_shell.ach_load_game = [](const char *path, const char *title) {
            ach_loads++;
            ach_path = path;
            ach_title = title;
        };
        patch_list_shell.ach_unload_game = [] { ach_unloads++; };
    }
};

// Loads the test cartridge as the ROM loader does: the engine keeps its PRG,
// the built-in patches are listed with the remembered selection (`patches`
// setting) and put in place, and a patched game is powered on again.
inline void load_cart(const char *selection) {
    ASSERT_EQ(nes_load(cart_rom()), 0);
    shell_hooks::install();
    patches_shown = 1;  // no Compare left over from the test before
    state_kept_its_patches = 0;
    snprintf(config.patches, sizeof config.patches, "%s", selection);
    snprintf(config.rom, sizeof config.rom, "%s", cart_rom());
    patch_reset();
    scan_patches();
    apply_patches(1);
    if (patch_count() > 0) nes_power();
}

// One played frame, through the calls the main loop makes.
inline void play(uint8_t pad = 0) {
    nes_set_pad(0, pad);
    patch_live(1);
    nes_run_frame();
    patch_live(0);
    poll_patch_switch();
}

inline void play_frames(int n, uint8_t pad = 0) {
    for (int i = 0; i < n; i++) play(pad);
}

// Plays until nothing is pending (at most `limit` frames); the frames played.
inline int play_until_switched(int limit = 600) {
    int n = 0;
    while (patch_pending() && n < limit) {
        play();
        n++;
    }
    return n;
}

inline int entry_index(const char *key) {
    for (int i = 0; i < n_patch_entries; i++)
        if (std::string(patch_entries[i].key) == std::string("builtin:") + key) return i;
    return -1;
}

// Switches entries on or off as the menu's rows do, then hands them over.
inline void set_on(const char *key, int on) {
    int i = entry_index(key);
    ASSERT_GE(i, 0) << key;
    patch_entries[i].on = on;
    patches_shown = 1;
    apply_patches(0);
}

inline bool running() { return !cpu.jammed && nes_peek(ERR_CODE) == 0; }

// FNV-1a 64 over the state image and the frame buffer: the whole machine as
// a frame leaves it.
inline uint64_t machine_hash() {
    static bytes image(NES_STATE_SIZE);
    nes_state_save(image.data(), image.size());
    uint64_t h = 0xCBF29CE484222325ull;
    auto add = [&](const uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001B3ull;
    };
    add(image.data(), image.size());
    add(ppu.fb, sizeof ppu.fb);
    return h;
}

inline bytes read_prg(const std::string &rom_path, int *board) {
    bytes rom = read_bytes(rom_path);
    if (rom.size() < 16) return {};
    *board = rom[6] >> 4 | (rom[7] & 0xF0);
    return bytes(rom.begin() + 16, rom.end());
}

}  // namespace patch_kit
