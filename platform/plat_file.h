// File calls on UTF-8 paths.
#pragma once
#include <cstddef>
#include <cstdio>
#include <ctime>

// Opens a file by its UTF-8 path. Refuses invalid UTF-8, paths longer than 4095
// UTF-16 units, and directories. Returns null on failure.
FILE *plat_fopen(const char *path, const char *mode);

// Writes `size` bytes to `path` through a temporary file in the same folder that
// is flushed to disk and then renamed over the old file. Returns 1 on success;
// on failure the previous file is left as it was and 0 is returned.
int plat_write_file_atomic(const char *path, const void *data, size_t size);

// Writes `size` bytes to `path`, which must not exist yet, through a temporary
// file in the same folder that is flushed to disk and then given the final name
// only while that name is still free: an existing file is never replaced.
// Returns 1 on success; 0 on failure, with errno EEXIST when the name is taken.
int plat_write_file_new(const char *path, const void *data, size_t size);

// Creates the folder `path` (its parent must exist). Returns 1 when the folder
// exists afterwards (also when it existed before), else 0.
int plat_make_dir(const char *path);

// 1 when `path` names an existing regular file.
int plat_is_regular_file(const char *path);

// Renames `from` to `to` only while `to` does not exist. Returns 1 on success.
int plat_rename_noreplace(const char *from, const char *to);

// Size of a regular file, or -1 when there is none.
long long plat_file_size(const char *path);

// Modification time of a regular file into *out; returns 1, or 0 when there is none.
int plat_file_mtime(const char *path, time_t *out);

// 1 when a file can be created in the folder `dir` (ending in a separator).
// Tries a fresh, exclusively created name and removes it again: no existing
// file is touched and no link is followed.
int plat_dir_writable(const char *dir);
