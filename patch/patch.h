// Live ROM patch engine: the hooks the console core calls.
#pragma once
#include <cstdint>

// Set while a patch switch waits for a safe point.
extern uint8_t patch_live_wait;
// Safe-point check after a control transfer (1 JSR, 2 RTS, 3 RTI).
void patch_try(int event);
// The machine was powered on (or reset) with the image now in PRG.
void patch_powered();
// Signature of the PRG image in place (0 for the dump as loaded).
uint32_t patch_signature();
// Signature of the image the machine was powered on with.
uint32_t patch_boot_image();
void patch_set_boot_image(uint32_t signature);
