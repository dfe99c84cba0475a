// Cartridge loader: iNES 1.0 and NES 2.0 headers, PRG and CHR ROM, the three
// digests of the ROM data, the supported dump's board, and the battery RAM file.
//
// Every check is made from the header and the file length before the loaded
// cartridge is touched, and only the header, trainer, PRG and CHR are read, so
// a broken or huge file costs neither the running cartridge nor memory.
#include "core/cart.h"

#include <cstdlib>
#include <cstring>

#include "core/digest.h"
#include "platform/plat_file.h"
#include "recomp/recomp.h"

nes_cart cart;

static const uint32_t INES_MAGIC = 0x1A53454E;  // "NES" $1A, little-endian
static const long MIN_FILE_SIZE = 16 + 16384;   // a header and one PRG unit
static const long TRAINER_SIZE = 512;

// What the header says, before anything is loaded.
struct rom_header {
    int32_t mapper_id;
    int32_t submapper;
    uint8_t nes2;
    uint8_t battery;
    uint8_t four_screen;
    int32_t vertical;
    uint8_t trainer;
    uint32_t prg_units;
    uint32_t chr_units;
};

static rom_header parse_header(const uint8_t *h) {
    rom_header r = {};
    uint8_t f6 = h[6], f7 = h[7];
    r.nes2 = (f7 & 0x0C) == 0x08;
    r.vertical = f6 & 1;
    r.battery = (f6 >> 1) & 1;
    r.trainer = (f6 >> 2) & 1;
    r.four_screen = (f6 >> 3) & 1;
    r.mapper_id = (f7 & 0xF0) | (f6 >> 4);
    r.prg_units = h[4];
    r.chr_units = h[5];
    if (r.nes2) {
        // The exponent-multiplier size form is not recognised.
        r.mapper_id |= (h[8] & 0x0F) << 8;
        r.submapper = h[8] >> 4;
        r.prg_units |= (uint32_t)(h[9] & 0x0F) << 8;
        r.chr_units |= (uint32_t)(h[9] & 0xF0) << 4;
    } else {
        // Old dumping tools left text in bytes 8-15; such headers cannot be
        // trusted for the upper board nibble either.
        for (int i = 8; i < 16; i++) {
            if (h[i] != 0) {
                r.mapper_id = f6 >> 4;
                break;
            }
        }
    }
    return r;
}

static long file_length(FILE *f) {
    if (fseek(f, 0, SEEK_END) != 0) return -1;
    long len = ftell(f);
    if (fseek(f, 0, SEEK_SET) != 0) return -1;
    return len;
}

static int supported_digest(const char *hex) {
    return recomp_rom_sha1 && recomp_rom_sha1[0] && strcmp(hex, recomp_rom_sha1) == 0;
}

int cart_load(const char *path) {
    FILE *f = nes_fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "cart: cannot open %s\n", path ? path : "");
        return -1;
    }
    long len = file_length(f);
    if (len < 0) {
        fclose(f);
        return -1;
    }
    if (len < MIN_FILE_SIZE) {
        fclose(f);
        fprintf(stderr, "cart: file too small\n");
        return -1;
    }
    uint8_t header[16];
    if (fread(header, 1, sizeof header, f) != sizeof header) {
        fclose(f);
        return -1;
    }
    uint32_t magic = (uint32_t)header[0] | (uint32_t)header[1] << 8 | (uint32_t)header[2] << 16 |
                     (uint32_t)header[3] << 24;
    if (magic != INES_MAGIC) {
        fclose(f);
        fprintf(stderr, "cart: not an iNES file\n");
        return -1;
    }
    rom_header h = parse_header(header);
    // The boards need at least one PRG bank.
    if (h.prg_units == 0) {
        fclose(f);
        fprintf(stderr, "cart: no PRG ROM (the header gives 0 PRG units)\n");
        return -1;
    }
    uint32_t prg_size = h.prg_units * 16384u;  // at most 4095 units: no overflow
    uint32_t chr_size = h.chr_units * 8192u;
    long start = 16 + (h.trainer ? TRAINER_SIZE : 0);
    if ((uint64_t)len < (uint64_t)start + prg_size + chr_size) {
        fclose(f);
        fprintf(stderr, "cart: truncated ROM (expected %u bytes of PRG+CHR)\n", prg_size + chr_size);
        return -1;
    }

    uint8_t *prg = (uint8_t *)malloc(prg_size);
    uint8_t *chr = chr_size ? (uint8_t *)malloc(chr_size) : nullptr;
    if (!prg || (chr_size && !chr)) {
        free(prg);
        free(chr);
        fclose(f);
        fprintf(stderr, "cart: out of memory\n");
        return -1;
    }
    // The trainer is skipped.
    bool ok = fseek(f, start, SEEK_SET) == 0 && fread(prg, 1, prg_size, f) == prg_size &&
              (chr_size == 0 || fread(chr, 1, chr_size, f) == chr_size);
    fclose(f);
    if (!ok) {
        free(prg);
        free(chr);
        return -1;
    }

    // Everything is in hand: replace the previous cartridge.
    free(cart.prg);
    free(cart.chr);
    memset(&cart, 0, sizeof cart);
    if (path) {
        strncpy(cart.path, path, sizeof cart.path - 1);
        cart.path[sizeof cart.path - 1] = 0;
    }
    cart.prg = prg;
    cart.prg_size = prg_size;
    cart.chr = chr;
    cart.chr_size = chr_size;
    cart.mapper_id = h.mapper_id;
    cart.submapper = h.submapper;
    cart.nes2 = h.nes2;
    cart.battery = h.battery;
    cart.four_screen = h.four_screen;
    cart.vertical = h.vertical;

    // Digests of PRG followed by CHR, as they lie in the file.
    digest_sha1_ctx sha;
    digest_md5_ctx md5;
    digest_sha1_init(&sha);
    digest_md5_init(&md5);
    digest_sha1_update(&sha, prg, prg_size);
    digest_md5_update(&md5, prg, prg_size);
    uint32_t crc = digest_crc32_update(digest_crc32_init(), prg, prg_size);
    if (chr_size) {
        digest_sha1_update(&sha, chr, chr_size);
        digest_md5_update(&md5, chr, chr_size);
        crc = digest_crc32_update(crc, chr, chr_size);
    }
    digest_sha1_final(&sha, cart.sha1);
    digest_md5_final(&md5, cart.md5);
    cart.crc32 = digest_crc32_final(crc);
    digest_hex(cart.sha1, sizeof cart.sha1, cart.sha1_hex);
    digest_hex(cart.md5, sizeof cart.md5, cart.md5_hex);

    // The supported dump runs on MMC1 with battery RAM, whatever its header says.
    if (supported_digest(cart.sha1_hex)) {
        cart.mapper_id = BOARD_MMC1;
        cart.battery = 1;
    }
    // chr_ram and wram are zero from the memset above.
    return 0;
}

const char *cart_known_name() {
    if (cart.prg && supported_digest(cart.sha1_hex)) return "Halvreth (USA)";
    return nullptr;
}

int cart_battery_size() { return (int)sizeof cart.wram; }

int cart_load_battery(const char *path) {
    FILE *f = nes_fopen(path, "rb");
    if (!f) return -1;
    size_t n = fread(cart.wram, 1, sizeof cart.wram, f);
    fclose(f);
    return n == sizeof cart.wram ? 0 : -1;
}

// Written through a temporary file renamed over the old one: a failed write
// leaves the player's previous battery file as it was.
int cart_save_battery(const char *path) {
    if (!cart.battery) return 0;
    return plat_write_file_atomic(path, cart.wram, sizeof cart.wram) ? 0 : -1;
}

FILE *nes_fopen(const char *path, const char *mode) { return plat_fopen(path, mode); }
