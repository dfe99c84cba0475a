// Cartridge loader (iNES and NES 2.0), digests, battery RAM file.
#pragma once
#include <cstdint>

// Board ids: the iNES mapper numbers of the boards the core runs (any other
// number gets a fixed default board).
enum : int32_t { BOARD_NROM = 0, BOARD_MMC1 = 1, BOARD_MMC3 = 4 };

struct nes_cart {
    uint8_t *prg;           // PRG ROM, owned; null while no cartridge is loaded
    uint32_t prg_size;
    uint8_t *chr;           // CHR ROM, owned; null for CHR RAM
    uint32_t chr_size;
    uint8_t chr_ram[8192];
    uint8_t wram[8192];     // cartridge RAM at $6000-$7FFF
    int32_t mapper_id;      // board id: the iNES mapper number as-is
    int32_t submapper;
    uint8_t nes2;
    uint8_t battery;
    uint8_t four_screen;
    int32_t vertical;
    uint8_t sha1[20];
    char sha1_hex[41];
    uint8_t md5[16];
    char md5_hex[33];
    uint32_t crc32;
    char path[1024];
};

extern nes_cart cart;

// Reads a dump into `out`, a record of its own that then owns the PRG and CHR
// blocks, with its digests; the loaded cartridge is not touched. 0, or -1
// when the file is not a ROM the core can run.
int cart_read(const char *path, nes_cart *out);
// Puts a dump read by cart_read in place of the loaded cartridge; `dump` is
// left empty.
void cart_insert(nes_cart *dump);
// Frees the blocks of a dump that is not put in.
void cart_discard(nes_cart *dump);
// cart_read and cart_insert: the loaded cartridge changes only when the file
// is good.
int cart_load(const char *path);
const char *cart_known_name();
int cart_battery_size();
int cart_load_battery(const char *path);
int cart_save_battery(const char *path);
