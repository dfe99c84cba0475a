// Starting a child process the one way this program does: no shell, this
// process's environment, only the descriptors the caller arranges below 3,
// no blocked signals and every signal at its default action.
#pragma once
#include <spawn.h>

// Adds the close of descriptors 3 and up to `fa` (the caller's own actions
// come first) and starts `path` with argv. Returns posix_spawn's result.
int plat_start_child(const char *path, const char *const argv[], posix_spawn_file_actions_t *fa, pid_t *pid);
