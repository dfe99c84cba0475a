// Live ROM patch engine: IPS patches applied to a copy of the pristine PRG,
// the signature that names each image, and the switch of the running game to
// a prepared image at a safe point, with the board change MMC1 <-> MMC3.
//
// IPS: "PATCH", then records of a 3-byte big-endian file offset and a 2-byte
// length (0: a run of a 2-byte count and one value), ended by "EOF". Offsets
// are iNES file offsets: 0-15 the header, of which bytes 6 and 7 (the board
// number) count; PRG offset + 16 from there on; nothing beyond the PRG.
#include "patch/patch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/cart.h"
#include "core/cpu.h"
#include "core/mapper.h"
#include "core/sys.h"
#include "recomp/recomp.h"

uint32_t patch_live_wait = 0;
uint32_t patch_refused[4];
uint16_t patch_refused_at;

namespace {

enum { REFUSE_BANKS = 0, REFUSE_PC = 1, REFUSE_STACK = 2, REFUSE_RESTART = 3 };

const char *const NOT_IPS = "not an IPS patch";
const char *const TOO_FAR = "reaches beyond the ROM (bigger ROMs are not supported)";
const char *const NO_BOARD = "needs a cartridge board this port does not have";

constexpr uint32_t FNV_BASIS = 0x811C9DC5u, FNV_PRIME = 0x01000193u;

struct engine {
    uint8_t *base;     // the dump's PRG as loaded
    uint8_t *next;     // the prepared image
    uint8_t *dirty;    // 1 where the live image differs from base
    uint8_t *kept;     // the live image set aside by patch_keep
    uint32_t size;     // PRG bytes
    uint32_t banks;    // 8 KB banks
    int base_mapper, next_mapper;
    int pending, next_count, applied;
    long changed;
    int routines_off;
    int live;
    uint32_t generation;
    uint32_t signature, next_signature, boot_image;
    int kept_valid, kept_mapper, kept_applied;
    uint32_t kept_signature;
};

engine e;

// The engine works only on the cartridge it was reset for.
bool has_base() { return e.base && cart.prg && cart.prg_size == e.size && e.size; }

void free_buffers() {
    free(e.base);
    free(e.next);
    free(e.dirty);
    free(e.kept);
    e.base = e.next = e.dirty = e.kept = nullptr;
    e.kept_valid = 0;
}

// ---- IPS -----------------------------------------------------------------------


bool has_magic(const patch_src &s) { return s.data && s.size >= 8 && memcmp(s.data, "PATCH", 5) == 0; }

// One record of a patch. Offsets are file offsets (header included).
struct ips_record {
    uint32_t offset;
    uint32_t length;      // bytes written
    const uint8_t *data;  // null for a run
    uint8_t value;        // a run's value
};

// Walks the records of a patch that has its magic; calls visit for each and
// returns null, or the error text of the first structural fault. Records
// reaching past `limit` (file offset) are an error when limit is given.
template <typename Visit>
const char *walk_records(const patch_src &s, int64_t limit, Visit visit) {
    const uint8_t *d = s.data;
    int64_t size = s.size, p = 5;
    for (;;) {
        if (memcmp(d + p, "EOF", 3) == 0) return nullptr;
        if (p + 5 > size) return NOT_IPS;
        ips_record r{bytes_be24(d + p), bytes_be16(d + p + 3), nullptr, 0};
        if (r.length > 0) {
            if (p + 5 + r.length > size) return NOT_IPS;
            r.data = d + p + 5;
            p += 5 + r.length;
        } else {
            if (p + 8 > size) return NOT_IPS;
            r.length = bytes_be16(d + p + 5);
            r.value = d[p + 7];
            p += 8;
        }
        if (limit >= 0 && (int64_t)r.offset + r.length > limit) return TOO_FAR;
        visit(r);
        if (p + 3 > size) return NOT_IPS;
    }
}

// Applies one patch to image on board *board: a first pass checks every
// record and collects the header bytes, a second writes PRG bytes, so a patch
// that fails changes nothing. Returns null or the error text.
const char *apply_one(const patch_src &s, uint8_t *image, int *board) {
    if (!has_magic(s)) return NOT_IPS;
    int64_t limit = (int64_t)e.size + 16;
    uint8_t header[16];
    bool written[16] = {};
    const char *err = walk_records(s, limit, [&](const ips_record &r) {
        for (uint32_t x = r.offset; x < 16 && x < r.offset + r.length; x++) {
            header[x] = r.data ? r.data[x - r.offset] : r.value;
            written[x] = true;
        }
    });
    if (err) return err;
    int result = *board;
    if (written[6]) result = (result & ~0x0F) | header[6] >> 4;
    if (written[7]) result = (result & ~0xF0) | (header[7] & 0xF0);
    if (result != *board && result != BOARD_MMC1 && result != BOARD_MMC3) return NO_BOARD;
    if (result == BOARD_MMC3 && (e.size < 32768 || cart.chr_size != 0)) return NO_BOARD;
    walk_records(s, limit, [&](const ips_record &r) {
        uint32_t from = r.offset < 16 ? 16 : r.offset, end = r.offset + r.length;
        for (uint32_t x = from; x < end; x++) image[x - 16] = r.data ? r.data[x - r.offset] : r.value;
    });
    *board = result;
    return nullptr;
}

// "name: text" appended to err (a line break between lines), cut at its size.
void add_error(char *err, size_t err_size, const char *name, const char *text) {
    if (!err || err_size == 0) return;
    size_t len = strnlen(err, err_size - 1);
    const char *shown = name ? name : "patch";
    for (const char *c = shown; *c; c++)
        if (*c == '/' || *c == '\\') shown = c + 1;
    snprintf(err + len, err_size - len, "%s%s: %s", len ? "\n" : "", shown, text);
}

// Marks in map (size + 16 bytes) with `bit` every offset the patch writes;
// false for a malformed patch.
bool mark_writes(const patch_src &s, uint8_t *map, uint8_t bit) {
    if (!has_magic(s)) return false;
    uint32_t limit = e.size + 16;
    return walk_records(s, -1, [&](const ips_record &r) {
               for (uint32_t x = r.offset; x < r.offset + r.length && x < limit; x++) map[x] |= bit;
           }) == nullptr;
}

// ---- switching ----------------------------------------------------------------

int refuse(int reason, uint16_t at) {
    patch_refused[reason]++;
    if (reason == REFUSE_PC || reason == REFUSE_STACK) patch_refused_at = at;
    return 0;
}

uint8_t running_byte(uint32_t bank, int offset) { return cart.prg[bank * 8192 + (uint32_t)offset]; }

// Bytes addr + from ... addr + to of 8 KB bank `bank`, as mapped at CPU window
// `window`, are the same in the running and the prepared image. In the
// prepared image an MMC3 that replaces another board keeps its last two banks
// at $C000 and $E000, so those windows are compared there.
bool same(uint32_t bank, int window, uint16_t addr, int from, int to) {
    uint32_t other = bank;
    if (e.next_mapper == BOARD_MMC3 && cart.mapper_id != BOARD_MMC3 && window >= 2)
        other = e.banks - 4 + (uint32_t)window;
    for (int k = from; k <= to; k++) {
        int offset = (addr & 0x1FFF) + k;
        if (offset < 0 || offset > 0x1FFF) return false;
        if (running_byte(bank, offset) != e.next[other * 8192 + (uint32_t)offset]) return false;
    }
    return true;
}

uint32_t mapped_bank(int window) { return mapper.prg_bank[window] % e.banks; }

// The program counter: unchanged code, the entry of a routine just called
// (its caller is examined with the stack), or a return point whose JSR or BRK
// is unchanged.
bool pc_is_safe(int reason) {
    uint16_t pc = cpu.pc;
    if (pc < 0x8000) return true;
    int w = (pc >> 13) & 3;
    uint32_t b = mapped_bank(w);
    if (same(b, w, pc, 0, 3)) return true;
    if (reason == FLOW_JSR) return stk_kind[(uint8_t)(cpu.s + 1)] == STK_JSR;
    int offset = pc & 0x1FFF;
    if (offset >= 3 && (running_byte(b, offset - 3) == 0x20 || running_byte(b, offset - 3) == 0x00))
        return same(b, w, pc, -3, -1);
    if (offset >= 4 && running_byte(b, offset - 4) == 0x00) return same(b, w, pc, -4, -1);
    return false;
}

// A return address whose bank is not known: every bank the running board
// could have mapped at that window is a candidate, examined when it is mapped
// now or holds a JSR or BRK just before the address.
bool unknown_return_is_safe(uint16_t a, int w) {
    uint32_t mapped = mapped_bank(w), last16 = e.banks / 2 - 1;
    int offset = a & 0x1FFF;
    for (uint32_t j = 0; j < e.banks; j++) {
        bool candidate;
        if (cart.mapper_id == BOARD_MMC3)
            candidate = w < 2 || j == e.banks - 4 + (uint32_t)w;
        else
            candidate = (j & 1) == ((uint32_t)w & 1) && (w < 2 || (j / 2) % 16 == 15 || j / 2 == last16);
        if (!candidate) continue;
        bool examined = j == mapped || (offset >= 2 && (running_byte(j, offset - 2) == 0x20 ||
                                                        running_byte(j, offset - 2) == 0x00));
        if (examined && !same(j, w, a, 0, 4)) return false;
    }
    return true;
}

bool return_is_safe(int slot) {
    uint8_t kind = stk_kind[slot];
    uint16_t a = (uint16_t)(ram[0x100 + slot] | ram[0x100 + slot + 1] << 8);
    if (a < 0x8000) return true;
    int w = (a >> 13) & 3;
    uint32_t b = stk_bank[slot];
    if (kind == STK_UNKNOWN || b >= e.banks) return unknown_return_is_safe(a, w);
    int offset = a & 0x1FFF;
    switch (kind) {
    case STK_JSR:
        return same(b, w, a, -2, 0);
    case STK_BRK:
        // The pushed address lies two bytes past the BRK (its signature byte
        // between), or one byte past it when the next byte is a BRK as well.
        if (offset >= 2 && running_byte(b, offset - 2) == 0x00) {
            if (offset < 3 || running_byte(b, offset - 3) != 0x00) return same(b, w, a, -2, 1);
            return same(b, w, a, -3, 0);
        }
        if (offset >= 3 && running_byte(b, offset - 3) == 0x00) return same(b, w, a, -3, 0);
        return same(b, w, a, -4, 1);
    default:
        return same(b, w, a, 0, 3);
    }
}

// Return addresses known to sit in $C000-$FFFF move to the banks an MMC3 keeps
// fixed there when the board changes to MMC3.
void retag_stack(int target) {
    if (target != BOARD_MMC3 || cart.mapper_id == BOARD_MMC3) return;
    for (int i = 0; i < 0xFF; i++) {
        uint8_t kind = stk_kind[i];
        if (kind == STK_DATA || kind == STK_UNKNOWN) continue;
        uint16_t a = (uint16_t)(ram[0x100 + i] | ram[0x100 + i + 1] << 8);
        if (a >= 0xC000 && stk_bank[i] < e.banks) stk_bank[i] = (uint8_t)(e.banks - 4 + ((a >> 13) & 3));
    }
}

// Copies the prepared image into the cartridge; changes the board (at power
// only its number, live with the registers converted), rebuilds the changed-
// byte map and switches off native routines over changed bytes.
void put_in_place(bool at_power) {
    memcpy(cart.prg, e.next, e.size);
    if (cart.mapper_id != e.next_mapper) {
        if (at_power) {
            cart.mapper_id = e.next_mapper;
        } else {
            retag_stack(e.next_mapper);
            mapper_convert(e.next_mapper);
        }
    }
    e.changed = 0;
    for (uint32_t i = 0; i < e.size; i++) {
        e.dirty[i] = e.next[i] != e.base[i];
        e.changed += e.dirty[i];
    }
    e.signature = signature_of(e.next, e.next_mapper);
    e.applied = e.next_count;
    e.routines_off = e.changed ? recomp_patch(e.dirty, e.size) : recomp_patch(nullptr, 0);
    e.generation++;
    e.pending = 0;
    patch_live_wait = 0;
}

}  // namespace

// ---- engine -------------------------------------------------------------------

void patch_reset() {
    free_buffers();
    e.generation++;
    e.size = e.banks = 0;
    e.routines_off = e.applied = e.next_count = e.pending = 0;
    e.changed = 0;
    e.boot_image = e.next_signature = e.signature = 0;
    patch_live_wait = 0;
    recomp_patch(nullptr, 0);
    if (!cart.prg || cart.prg_size < 8192) return;
    uint32_t size = cart.prg_size;
    e.base = (uint8_t *)malloc(size);
    e.next = (uint8_t *)malloc(size);
    e.dirty = (uint8_t *)calloc(size, 1);
    e.kept = (uint8_t *)malloc(size);
    if (!e.base || !e.next || !e.dirty || !e.kept) {
        free_buffers();
        return;
    }
    memcpy(e.base, cart.prg, size);
    memcpy(e.next, cart.prg, size);
    e.size = size;
    e.banks = size / 8192;
    e.base_mapper = e.next_mapper = cart.mapper_id;
}

uint32_t signature_of(const uint8_t *image, int board) {
    uint32_t h = FNV_BASIS;
    bool differs = false;
    for (uint32_t j = 0; e.base && j < e.size; j++) {
        if (image[j] == e.base[j]) continue;
        differs = true;
        h = ((h ^ j) * FNV_PRIME ^ image[j]) * FNV_PRIME;
    }
    if (!differs && board == e.base_mapper) return 0;
    uint32_t s = ((uint32_t)board ^ h) * FNV_PRIME;
    return s ? s : 1;
}

int patch_prepare_list(const patch_src *list, int n, char *err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!has_base()) return 0;
    memcpy(e.next, e.base, e.size);
    e.next_count = 0;
    e.next_mapper = e.base_mapper;
    for (int i = 0; list && i < n; i++) {
        const char *text = apply_one(list[i], e.next, &e.next_mapper);
        if (text)
            add_error(err, err_size, list[i].name, text);
        else
            e.next_count++;
    }
    e.pending = !(memcmp(e.next, cart.prg, e.size) == 0 && e.applied == e.next_count &&
                  cart.mapper_id == e.next_mapper);
    e.next_signature = signature_of(e.next, e.next_mapper);
    patch_live_wait = e.pending && e.live;
    return e.next_count;
}

int patch_overlap_src(const patch_src *a, const patch_src *b) {
    if (!has_base() || !a || !b) return 0;
    uint8_t *map = (uint8_t *)calloc(e.size + 16, 1);
    if (!map) return 0;
    int count = 0;
    if (mark_writes(*a, map, 1) && mark_writes(*b, map, 2))
        for (uint32_t x = 16; x < e.size + 16; x++) count += map[x] == 3;
    free(map);
    return count;
}

int patch_pending() { return e.pending; }
int patch_count() { return e.applied; }
long patch_bytes() { return e.changed; }
uint32_t patch_signature() { return e.signature; }
int patch_board_changed() { return has_base() && cart.mapper_id != e.base_mapper; }

// ---- switching ----------------------------------------------------------------

int patch_try(int reason) {
    if (!has_base() || !e.pending) {
        e.pending = 0;
        patch_live_wait = 0;
        return 1;
    }
    if (e.next_mapper != e.base_mapper && e.next_signature != e.boot_image) return refuse(REFUSE_RESTART, 0);
    int banks[4];
    if (!mapper_convertible(e.next_mapper, banks)) return refuse(REFUSE_BANKS, 0);
    if (!pc_is_safe(reason)) return refuse(REFUSE_PC, cpu.pc);
    if (cpu.s != 0xFF) {
        for (int i = cpu.s + 1; i <= 0xFE; i++) {
            if (stk_kind[i] == STK_DATA) continue;
            if (!return_is_safe(i))
                return refuse(REFUSE_STACK, (uint16_t)(ram[0x100 + i] | ram[0x100 + i + 1] << 8));
        }
    }
    put_in_place(false);
    return 1;
}

int patch_switch(int now) {
    if (!has_base() || !e.pending) {
        e.pending = 0;
        patch_live_wait = 0;
        return 1;
    }
    if (!now) return 0;
    put_in_place(true);
    return 1;
}

int patch_needs_restart() {
    return e.pending && e.next_mapper != e.base_mapper && e.next_signature != e.boot_image;
}

void patch_live(int on) {
    e.live = on;
    patch_live_wait = on && e.pending;
}

void patch_powered() { e.boot_image = e.signature; }
uint32_t patch_boot_image() { return e.boot_image; }
void patch_set_boot_image(uint32_t signature) { e.boot_image = signature; }
uint32_t patch_generation() { return e.generation; }

int patch_keep() {
    e.kept_valid = 0;
    if (!has_base()) return 0;
    memcpy(e.kept, cart.prg, e.size);
    e.kept_mapper = cart.mapper_id;
    e.kept_applied = e.applied;
    e.kept_signature = e.signature;
    e.kept_valid = 1;
    return 1;
}

int patch_put_back() {
    if (!has_base() || !e.kept_valid) return 0;
    memcpy(e.next, e.kept, e.size);
    e.next_mapper = e.kept_mapper;
    e.next_count = e.kept_applied;
    e.next_signature = e.kept_signature;
    put_in_place(true);
    return 1;
}
