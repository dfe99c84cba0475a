// Folder trees the updater works in: a private work folder, its removal
// without following links, and where a path lies.
#pragma once
#include <cstddef>
#include <cstdio>

// Creates the folder `path` with mode 0700. Fails (returns 0) when anything
// of that name exists already; 1 when the new folder stands.
int plat_make_private_dir(const char *path);

// Removes `path` and, for a folder, everything in it at any depth (a loop,
// not recursion, holding one open folder at a time). Links
// are removed themselves and never followed, also when `path` itself is one;
// a folder of the tree that its owner may not read or write is given those
// rights first. Returns 1 when nothing of that name is left.
int plat_remove_tree(const char *path);

// 1 when `path` resolves (links followed) to a place strictly inside the
// folder `folder` (resolved too); 0 otherwise or when either does not exist.
int plat_is_inside(const char *path, const char *folder);

// The system's folder for temporary files: TMPDIR when it is an absolute
// path, else "/tmp".
const char *plat_temp_dir();

// Creates the file `path` for writing, with mode 0755 when executable is 1,
// else 0644 (the umask does not change it). Fails when anything of that name
// exists, a link included. Returns null on failure.
FILE *plat_create_new(const char *path, int executable);

// Calls visit(name, kind, user) for each entry of `folder` except "." and
// "..": kind 1 for a regular file, 2 for a folder, 0 for anything else (links
// included, never followed). Returns 0 when the folder cannot be read.
enum { PLAT_ENTRY_OTHER = 0, PLAT_ENTRY_FILE = 1, PLAT_ENTRY_FOLDER = 2 };
int plat_list_dir(const char *folder, void (*visit)(const char *name, int kind, void *user), void *user);
