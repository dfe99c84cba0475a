// The dispatcher: before each instruction in native mode, finds the native
// routine for the program counter under the current bank mapping.
#include "recomp/recomp.h"

#include <cstring>

#include "core/cpu.h"
#include "core/mapper.h"
#include "core/sys.h"

int recomp_run() {
    uint16_t pc = cpu.pc;
    if (pc < 0x8000 || cpu.jammed) return 0;
    // Native code runs only while the half that holds PC maps one whole,
    // aligned 16 KB bank, and only the unit compiled for that half applies.
    int half = (pc >> 14) & 1;
    uint16_t n = mapper.prg_bank[2 * half];
    if ((n & 1) || mapper.prg_bank[2 * half + 1] != n + 1 || n / 2 > 31) return 0;
    const recomp_unit *u = recomp_units[n / 2][half];
    if (!u) return 0;
    uint16_t i = u->entry[pc & 0x3FFF];
    if (!i) return 0;
    const uint8_t *off = recomp_off[n / 2];
    if (off && off[i - 1]) return 0;
    sys.recomp_entries++;
    nes_instruction_start = cpu.cycles;
    u->funcs[i - 1]();
    return 1;
}

int recomp_patch(const uint8_t *map, uint32_t length) {
    for (int b = 0; b < 32; b++)
        if (recomp_off[b]) memset(recomp_off[b], 0, recomp_nfuncs[b] + 1u);
    if (!map) return 0;
    int count = 0;
    for (uint32_t b = 0; b < 32; b++) {
        const recomp_unit *u = recomp_units[b][0] ? recomp_units[b][0] : recomp_units[b][1];
        if (!u || !recomp_off[b] || (b + 1) * 0x4000u > length) continue;
        const uint8_t *bank = map + b * 0x4000;
        for (int j = 0; j < 0x4000; j++) {
            if (!bank[j]) continue;
            // A changed byte may be the opcode or an operand of an instruction
            // that starts up to three bytes before it.
            for (int k = j; k >= 0 && k >= j - 3; k--) {
                uint16_t idx = u->entry[k];
                if (idx && !recomp_off[b][idx - 1]) {
                    recomp_off[b][idx - 1] = 1;
                    count++;
                }
            }
        }
    }
    return count;
}
