// This program's own file and starting a program again.
#pragma once
#include <cstddef>

// Writes the full path of the running program (zero-terminated) into out.
// Returns 1 when found and it fits, else 0 with out empty.
int plat_self_path(char *out, size_t out_size);

// Starts the program at the absolute path `path` with the argument array argv
// (argv[0] first, null-terminated) and this process's environment, without a
// shell and without waiting for it. Only standard input, output and error
// reach it. Returns 1 when it started.
int plat_spawn(const char *path, const char *const argv[]);
