// Running helper programs: found only in absolute PATH entries, started with an
// argument array (never through a shell), their standard output captured with a
// bound.
#pragma once
#include <cstddef>

// Looks for an executable regular file `name` (a plain file name, no '/') in the
// entries of PATH, in order, skipping every entry that is empty or not an
// absolute path (those would mean the current folder). Writes the full path to
// out (zero-terminated). Returns 1 when found, 0 otherwise or when it does not fit.
int plat_find_program(const char *name, char *out, size_t out_size);

struct plat_run_result {
    int exited;           // 1 when the program ended normally (not by a signal)
    int exit_code;        // its exit status when it ended normally
    size_t out_len;       // bytes of standard output kept in out
    int truncated;        // 1 when it wrote more than out could hold
};

// Runs the program at the absolute path `path` with the argument array argv
// (argv[0] first, null-terminated) and the environment of this process.
// Standard input reads /dev/null; standard error is inherited; no other open
// descriptor reaches the child. Standard output is captured into out, at most
// out_size - 1 bytes, and zero-terminated; the reading stops at the bound (the
// pipe is then closed, so a program that keeps writing gets a broken pipe).
// Waits for the program to end. Returns 1 when it was started and waited for
// (its outcome in *res), 0 when it could not be started.
int plat_run_capture(const char *path, const char *const argv[], char *out, size_t out_size,
                     plat_run_result *res);
