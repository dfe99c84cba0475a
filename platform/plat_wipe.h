// Clearing memory that held a secret (a password, a login token) before it is
// freed or reused.
#pragma once
#include <cstddef>

// Sets size bytes at p to zero in a way the compiler may not leave out, even
// when the memory is freed right after. A null p does nothing.
void plat_wipe(void *p, size_t size);
