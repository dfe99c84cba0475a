// UTF-8 checks for paths and text that cross to the system.
#pragma once
#include <cstddef>

// UTF-16 units that the n bytes at s would need; -1 when they are not
// well-formed UTF-8 (overlong forms and surrogates included).
long plat_utf16_units(const char *s, size_t n);
