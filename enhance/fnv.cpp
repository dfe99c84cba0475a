// 64-bit FNV-1a.
#include "enhance/fnv.h"

// Folds each byte in before multiplying modulo 2^64; zero size returns `h` unchanged.
uint64_t fnv1a64(const void *data, size_t size, uint64_t h) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < size; i++) {
        h ^= p[i];
        h *= FNV64_PRIME;
    }
    return h;
}
