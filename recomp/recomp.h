// Native-code dispatcher: runs a translated routine for the current PC and bank
// mapping, and switches off routines whose code bytes a live patch changed.
#pragma once
#include <cstdint>

// One generated unit: the 16 KB bank's code compiled for one half of the CPU's
// $8000-$FFFF space.
struct recomp_unit {
    // $4000 cells, one per address of the half: routine index + 1 where an
    // instruction of that routine starts, 0 elsewhere.
    const uint16_t *entry;
    // Routine table, sorted by each routine's lowest address.
    void (*const *funcs)();
};

// Units by 16 KB bank and half (0: compiled for $8000-$BFFF, 1: $C000-$FFFF).
extern const recomp_unit *const recomp_units[32][2];
// Number of routines per bank.
extern const uint16_t recomp_nfuncs[32];
// Switch-off flags per bank (recomp_nfuncs + 1 bytes; null for a bank without
// routines). Sized with the tables, so switching off never needs an allocation.
extern uint8_t *const recomp_off[32];
// SHA-1 (40 lower-case hex digits) of the dump the units were translated from.
extern const char *recomp_rom_sha1;

// Returns 1 when a native routine ran, 0 when the instruction is left to the interpreter.
int recomp_run();
// Switches off every routine whose code bytes the changed-byte map marks; a null
// map switches all routines on again. Returns the number newly switched off.
int recomp_patch(const uint8_t *map, uint32_t length);
