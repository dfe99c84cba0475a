// Patch engine of a build without patches: no patch is ever in force.
#include "patch/patch.h"

uint8_t patch_live_wait = 0;

void patch_try(int) {}
void patch_powered() {}
uint32_t patch_signature() { return 0; }
uint32_t patch_boot_image() { return 0; }
void patch_set_boot_image(uint32_t) {}
