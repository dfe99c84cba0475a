// Synthetic iNES files for tests: a header with chosen fields, PRG and CHR
// images that callers can fill or stamp, written into a fresh temporary folder
// that is removed again when the test ends.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cart.h"
#include "tests/kit/scratch_dir.h"

struct test_rom {
    uint8_t header[16];
    std::vector<uint8_t> trainer;  // written when flags 6 bit 2 is set
    std::vector<uint8_t> prg;
    std::vector<uint8_t> chr;
    std::vector<uint8_t> tail;     // anything after CHR
};

// An iNES 1.0 header for `prg_units` x 16 KB PRG and `chr_units` x 8 KB CHR on
// board `board` (0-255); `flags6_low` gives flags 6 bits 0-3 (mirroring,
// battery, trainer, four-screen). PRG and CHR are zero-filled.
inline test_rom rom_make(int prg_units, int chr_units, int board = BOARD_NROM, uint8_t flags6_low = 0) {
    test_rom r = {};
    memcpy(r.header, "NES\x1A", 4);
    r.header[4] = (uint8_t)prg_units;
    r.header[5] = (uint8_t)chr_units;
    r.header[6] = (uint8_t)((board & 0x0F) << 4 | (flags6_low & 0x0F));
    r.header[7] = (uint8_t)(board & 0xF0);
    r.prg.assign((size_t)prg_units * 16384, 0);
    r.chr.assign((size_t)chr_units * 8192, 0);
    if (flags6_low & 4) r.trainer.assign(512, 0x77);
    return r;
}

// Fills every `bank_size` piece of `data` with its bank number (low byte) and
// puts the full 16-bit number little-endian in its first two bytes.
inline void rom_stamp_banks(std::vector<uint8_t> &data, size_t bank_size) {
    for (size_t b = 0; b * bank_size < data.size(); b++) {
        uint8_t *p = data.data() + b * bank_size;
        memset(p, (int)(b & 0xFF), bank_size);
        p[0] = (uint8_t)b;
        p[1] = (uint8_t)(b >> 8);
    }
}

inline std::vector<uint8_t> rom_bytes(const test_rom &r) {
    std::vector<uint8_t> out(r.header, r.header + 16);
    out.insert(out.end(), r.trainer.begin(), r.trainer.end());
    out.insert(out.end(), r.prg.begin(), r.prg.end());
    out.insert(out.end(), r.chr.begin(), r.chr.end());
    out.insert(out.end(), r.tail.begin(), r.tail.end());
    return out;
}

// The ROM tests' temporary folder, which names its files with file().
struct test_dir : scratch_dir {
    std::string file(const std::string &name) const { return *this / name; }
};

inline bool write_bytes(const std::string &path, const void *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

inline bool write_bytes(const std::string &path, const std::vector<uint8_t> &data) {
    return write_bytes(path, data.data(), data.size());
}

// Writes the ROM as `name` in `dir` and returns its path.
inline std::string rom_write(const test_dir &dir, const std::string &name, const test_rom &r) {
    std::string path = dir.file(name);
    write_bytes(path, rom_bytes(r));
    return path;
}

inline std::vector<uint8_t> read_bytes(const std::string &path) {
    std::vector<uint8_t> out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

// Drops the loaded cartridge (the loader allocates PRG and CHR with malloc)
// and zeroes the record, as at program start.
inline void rom_unload_cart() {
    free(cart.prg);
    free(cart.chr);
    memset(&cart, 0, sizeof cart);
}
