// The program's self-test "--state-patch-test", run from the command line
// like the shell's own (app/selftest.h): live patches and save states
// together, with the ROM and the built-in patches, on a scratch save folder.
#pragma once

// Runs the scripted checks and up to `pairs` pairs of selections (saved under
// one, loaded under the other). state_path: a starting state, or null.
// Returns 1 when any check or pair failed, else 0.
int state_patch_selftest(const char *state_path, int pairs);

// Puts a selection (bit i: entry i on, for i < m) in force while playing: 1
// in force, 0 still pending after all waits, 2 it needs a restart.
int state_patch_select(unsigned mask, int m);
