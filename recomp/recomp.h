// Native-code dispatcher: runs a translated routine for the current PC and bank mapping.
#pragma once
#include <cstdint>

// Returns 1 when a native routine ran, 0 when the instruction is left to the interpreter.
int recomp_run();
// Switches off every routine whose code bytes the changed-byte map marks; a null
// map switches all routines on again. Returns the number newly switched off.
int recomp_patch(const uint8_t *map, uint32_t length);
// SHA-1 (40 lower-case hex digits) of the dump the units were translated from.
extern const char *recomp_rom_sha1;
