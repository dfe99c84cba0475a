// Fuzz target for the IPS engine: any bytes handed to it as a patch either
// apply or are refused with an error line, a refused patch changes nothing,
// and nothing is read or written outside the patch and the images.
//
// The first input byte chooses the form: odd, the rest is the whole patch;
// even, "PATCH" is put in front of the rest, so that the record walk is
// reached far more often than random bytes would reach it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/cart.h"
#include "core/sys.h"
#include "fuzz_kit.h"
#include "patch/patch.h"

static std::vector<uint8_t> pristine;

// A 32 KB MMC1 cartridge with CHR RAM, every byte its 8 KB bank number.
static bool load_cartridge() {
    std::vector<uint8_t> rom(16 + 2 * 16384, 0);
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 2, 0, 0x10, 0};
    memcpy(rom.data(), header, 16);
    for (size_t i = 0; i < 2 * 16384; i++) rom[16 + i] = (uint8_t)(i / 8192);
    if (!fuzz_load_rom(rom)) return false;
    pristine.assign(cart.prg, cart.prg + cart.prg_size);
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = load_cartridge();
    if (!ready) __builtin_trap();
    if (size == 0) return 0;
    std::vector<uint8_t> patch;
    if ((data[0] & 1) == 0) patch = {'P', 'A', 'T', 'C', 'H'};
    patch.insert(patch.end(), data + 1, data + size);

    memcpy(cart.prg, pristine.data(), pristine.size());
    cart.mapper_id = BOARD_MMC1;
    patch_reset();
    patch_src list[2] = {{"fuzz.ips", patch.data(), (int32_t)patch.size()},
                         {"fuzz.ips", patch.data(), (int32_t)patch.size()}};
    char err[160];
    int applied = patch_prepare_list(list, 2, err, sizeof err);
    if (applied != 0 && applied != 2) __builtin_trap();  // the same patch twice: both or neither
    if ((applied == 0) != (err[0] != 0)) __builtin_trap();
    patch_switch(1);
    bool same = memcmp(cart.prg, pristine.data(), pristine.size()) == 0;
    if (applied == 0 && (!same || cart.mapper_id != BOARD_MMC1 || patch_signature() != 0)) __builtin_trap();
    if ((patch_signature() == 0) != (same && cart.mapper_id == BOARD_MMC1)) __builtin_trap();
    if (patch_overlap_src(&list[0], &list[1]) < 0) __builtin_trap();
    return 0;
}
