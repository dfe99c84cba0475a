// Unit table of a build without native units: every instruction is interpreted.
#include "recomp/recomp.h"

const recomp_unit *const recomp_units[32][2] = {};
const uint16_t recomp_nfuncs[32] = {};
uint8_t *const recomp_off[32] = {};
const char *recomp_rom_sha1 = "";
