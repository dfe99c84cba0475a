// Cartridge loader: iNES 1.0 and NES 2.0 headers, PRG and CHR ROM, the three
// digests of the ROM data, the supported dump's board, and the battery RAM file.
//
// Every check is made from the header and the file length before the loaded
// cartridge is touched, and only the header, trainer, PRG and CHR are read, so
// a broken or huge file costs neither the running cartridge nor memory.
#include "core/cart.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "core/bytes.h"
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

namespace {

struct file_closer {
    void operator()(FILE *f) const { fclose(f); }
};
using file_handle = std::unique_ptr<FILE, file_closer>;

struct malloc_free {
    void operator()(uint8_t *p) const { free(p); }
};
using rom_block = std::unique_ptr<uint8_t, malloc_free>;

// Where PRG starts in the file (after the header and any trainer) and the
// sizes the header gives.
struct rom_layout {
    rom_header header;
    long prg_offset;
    uint32_t prg_size;
    uint32_t chr_size;
};

// Reads the header and checks it against the file's length; false (with a
// message for the failures a player can act on) when the file cannot be a ROM.
bool read_layout(FILE *f, rom_layout &out) {
    long len = file_length(f);
    if (len < 0) return false;
    if (len < MIN_FILE_SIZE) {
        fprintf(stderr, "cart: file too small\n");
        return false;
    }
    uint8_t header[16];
    if (fread(header, 1, sizeof header, f) != sizeof header) return false;
    if (bytes_le32(header) != INES_MAGIC) {
        fprintf(stderr, "cart: not an iNES file\n");
        return false;
    }
    rom_header h = parse_header(header);
    // The boards need at least one PRG bank.
    if (h.prg_units == 0) {
        fprintf(stderr, "cart: no PRG ROM (the header gives 0 PRG units)\n");
        return false;
    }
    uint32_t prg_size = h.prg_units * 16384u;  // at most 4095 units: no overflow
    uint32_t chr_size = h.chr_units * 8192u;
    long start = 16 + (h.trainer ? TRAINER_SIZE : 0);
    if ((uint64_t)len < (uint64_t)start + prg_size + chr_size) {
        fprintf(stderr, "cart: truncated ROM (expected %u bytes of PRG+CHR)\n", prg_size + chr_size);
        return false;
    }
    out = {h, start, prg_size, chr_size};
    return true;
}

// Reads PRG and CHR (none for CHR RAM) into fresh blocks; the trainer is
// skipped.
bool read_rom_data(FILE *f, const rom_layout &l, rom_block &prg, rom_block &chr) {
    prg.reset((uint8_t *)malloc(l.prg_size));
    if (l.chr_size) chr.reset((uint8_t *)malloc(l.chr_size));
    if (!prg || (l.chr_size && !chr)) {
        fprintf(stderr, "cart: out of memory\n");
        return false;
    }
    return fseek(f, l.prg_offset, SEEK_SET) == 0 && fread(prg.get(), 1, l.prg_size, f) == l.prg_size &&
           (l.chr_size == 0 || fread(chr.get(), 1, l.chr_size, f) == l.chr_size);
}

// Fills `out` (zeroed first, so chr_ram and wram start zeroed) with the
// cartridge read.
void fill(nes_cart *out, const char *path, const rom_layout &l, rom_block prg, rom_block chr) {
    memset(out, 0, sizeof *out);
    if (path) {
        strncpy(out->path, path, sizeof out->path - 1);
        out->path[sizeof out->path - 1] = 0;
    }
    out->prg = prg.release();
    out->prg_size = l.prg_size;
    out->chr = chr.release();
    out->chr_size = l.chr_size;
    out->mapper_id = l.header.mapper_id;
    out->submapper = l.header.submapper;
    out->nes2 = l.header.nes2;
    out->battery = l.header.battery;
    out->four_screen = l.header.four_screen;
    out->vertical = l.header.vertical;
}

// Digests of PRG followed by CHR, as they lie in the file.
void digest_rom_data(nes_cart *c) {
    digest_sha1_ctx sha;
    digest_md5_ctx md5;
    digest_sha1_init(&sha);
    digest_md5_init(&md5);
    digest_sha1_update(&sha, c->prg, c->prg_size);
    digest_md5_update(&md5, c->prg, c->prg_size);
    uint32_t crc = digest_crc32_update(digest_crc32_init(), c->prg, c->prg_size);
    if (c->chr_size) {
        digest_sha1_update(&sha, c->chr, c->chr_size);
        digest_md5_update(&md5, c->chr, c->chr_size);
        crc = digest_crc32_update(crc, c->chr, c->chr_size);
    }
    digest_sha1_final(&sha, c->sha1);
    digest_md5_final(&md5, c->md5);
    c->crc32 = digest_crc32_final(crc);
    digest_hex(c->sha1, sizeof c->sha1, c->sha1_hex);
    digest_hex(c->md5, sizeof c->md5, c->md5_hex);
}

} // namespace

int cart_read(const char *path, nes_cart *out) {
    rom_layout layout = {};
    rom_block prg, chr;
    {
        file_handle f(nes_fopen(path, "rb"));
        if (!f) {
            fprintf(stderr, "cart: cannot open %s\n", path ? path : "");
            return -1;
        }
        if (!read_layout(f.get(), layout) || !read_rom_data(f.get(), layout, prg, chr)) return -1;
    }
    fill(out, path, layout, std::move(prg), std::move(chr));
    digest_rom_data(out);
    // The supported dump runs on MMC1 with battery RAM, whatever its header says.
    if (supported_digest(out->sha1_hex)) {
        out->mapper_id = BOARD_MMC1;
        out->battery = 1;
    }
    return 0;
}

void cart_insert(nes_cart *dump) {
    free(cart.prg);
    free(cart.chr);
    memcpy(&cart, dump, sizeof cart);
    memset(dump, 0, sizeof *dump);
}

void cart_discard(nes_cart *dump) {
    free(dump->prg);
    free(dump->chr);
    memset(dump, 0, sizeof *dump);
}

int cart_load(const char *path) {
    static nes_cart read;
    if (cart_read(path, &read) != 0) return -1;
    // Everything is in hand: the previous cartridge goes only now.
    cart_insert(&read);
    return 0;
}

const char *cart_known_name() {
    if (cart.prg && supported_digest(cart.sha1_hex)) return "Halvreth (USA)";
    return nullptr;
}

int cart_battery_size() { return (int)sizeof cart.wram; }

int cart_load_battery(const char *path) {
    file_handle f(nes_fopen(path, "rb"));
    if (!f) return -1;
    size_t n = fread(cart.wram, 1, sizeof cart.wram, f.get());
    return n == sizeof cart.wram ? 0 : -1;
}

// Written through a temporary file renamed over the old one: a failed write
// leaves the player's previous battery file as it was.
int cart_save_battery(const char *path) {
    if (!cart.battery) return 0;
    return plat_write_file_atomic(path, cart.wram, sizeof cart.wram) ? 0 : -1;
}
