/*
 * Zeroes a caller's buffer with explicit_bzero, skipping null or empty ones.
 */
#include "platform/plat_wipe.h"

#include <cstring>

void plat_wipe(void *p, size_t size) {
    if (p && size) explicit_bzero(p, size);
}
