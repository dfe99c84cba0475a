// Shared by the unpacking fuzz target and its stand-alone driver.
#pragma once
#include <cstddef>
#include <cstdint>

#include "online/unpack.h"

extern const unpack_limits UNPACK_FUZZ_LIMITS;
// Inputs that unpacked whole so far (the others were refused).
extern long unpack_fuzz_accepted;

// The sandbox folder, made on first use and removed at exit: the target
// unpacks into its folder "work", and the folder "outside" beside it holds a
// file that must stay as it is.
const char *unpack_fuzz_sandbox();

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
