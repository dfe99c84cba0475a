// Text from outside the program (a server's answer, a package's names) on its
// way to the screen or the terminal.
#pragma once
#include <cstddef>

// Copies the printable ASCII characters (space to tilde) of in to out and
// drops every other byte, so that no control or escape sequence comes
// through; at most size - 1 characters, always terminated. A null in gives
// an empty text.
void plat_printable(char *out, size_t size, const char *in);
