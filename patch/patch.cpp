// Patch engine of a build without patches: no patch is ever in force, so the
// image in place and the image the machine was powered on with are the dump.
#include "patch/patch.h"

uint8_t patch_live_wait = 0;
static uint32_t boot_image = 0;

void patch_try(int) {}
void patch_powered() { boot_image = patch_signature(); }
uint32_t patch_signature() { return 0; }
uint32_t patch_boot_image() { return boot_image; }
void patch_set_boot_image(uint32_t signature) { boot_image = signature; }
