// File calls on UTF-8 paths.
#pragma once
#include <cstddef>
#include <cstdio>
#include <ctime>

// Opens a file by its UTF-8 path, with fopen's modes. Refuses paths longer than
// 4095 UTF-16 units and folders, and for reading anything but a regular file:
// the open never blocks, so a named pipe or a device cannot hold the program.
// Returns null on failure with errno ENOENT when nothing is at the path; any
// other errno means something is there that cannot be opened (EISDIR for a
// folder, EINVAL for a pipe, device or socket opened for reading).
FILE *plat_fopen(const char *path, const char *mode);

// Opens `path` with open(2)'s `flags` (`mode` for a file O_CREAT makes)
// without ever waiting in the open itself, so that a named pipe or a device
// cannot hold the caller; the descriptor is close-on-exec and blocking again
// for what follows. Refuses a folder (EISDIR) and, opened for reading,
// anything but a regular file (EINVAL: a pipe, a device or a socket).
// Returns -1 on failure with errno: ENOENT when nothing is at the path, ELOOP
// for a link opened with O_NOFOLLOW.
int plat_open(const char *path, int flags, unsigned mode);

// The name every other module opens its files by.
inline FILE *nes_fopen(const char *path, const char *mode) { return plat_fopen(path, mode); }

// Writes `size` bytes to `path` through a temporary file that is flushed to
// disk and then renamed over the old file. A symbolic link stays: the file at
// the end of its chain is replaced, the temporary file made in that file's
// folder. The temporary name is short (".brenn-" and 15 characters, the first
// eight telling the target), so a name that fits the folder always works, and
// temporary files of the same target left by a writer that was stopped are
// removed first. A new file gets the mode of any new file (0666 less the
// umask); a replaced one keeps its mode. A file the user may not write is not
// replaced (EACCES). Returns 1 on success; on failure the previous file is
// left as it was, errno tells why and 0 is returned.
int plat_write_file_atomic(const char *path, const void *data, size_t size);

// The file that a write to `path` replaces: the end of its chain of symbolic
// links (which need not exist), in its folder's own name, into `out`. Returns
// 1, or 0 on a loop or when it does not fit.
int plat_final_path(const char *path, char *out, size_t out_size);

// Writes `size` bytes to `path`, which must not exist yet, through a temporary
// file in the same folder that is flushed to disk and then given the final name
// only while that name is still free: an existing file is never replaced, and
// a cut leaves no part of the file under that name (as plat_rename_noreplace,
// also where the file system lacks the no-replace rename and hard links).
// Returns 1 on success; 0 on failure, with errno EEXIST when the name is taken.
int plat_write_file_new(const char *path, const void *data, size_t size);

// Test variants of the program stop a write here, between the finished
// temporary file and its rename, to show what a kill at that moment leaves.
// Null (the default) for none.
void plat_set_rename_hook(void (*hook)(const char *temp, const char *target));

// Test variants of the program make a write fail here, as a full disk would:
// after the temporary file of `plat_write_file_atomic` is written, a non-zero
// result of `fault` for the target is the errno the write fails with. Null
// (the default) for none.
void plat_set_write_fault(int (*fault)(const char *target));

// Creates the folder `path` (its parent must exist), with 0777 less the
// umask, as files are made with 0666 less it. Returns 1 when the folder
// exists afterwards (also when it existed before), else 0 with errno telling
// why (ENOTDIR when something else has the name).
int plat_make_dir(const char *path);

// 1 when `path` names an existing regular file.
int plat_is_regular_file(const char *path);

// Renames `from` (a file or a folder) to `to` only while `to` does not exist.
// Where the file system has no no-replace rename and no hard links (FAT and
// exFAT through FUSE), the name is checked and renamed while holding the lock
// of `to`'s folder (plat_lock_dir's), waiting for it a few seconds at most.
// Returns 1 on success; 0 on failure, with errno EEXIST when `to` exists.
// plat_write_file_new gives its file the final name the same way.
int plat_rename_noreplace(const char *from, const char *to);

// The same, for a caller that holds the lock of `to`'s folder already: `held`
// is its handle from plat_lock_dir.
int plat_rename_noreplace_held(const char *from, const char *to, int held);

// Tests only: on 1, the no-replace rename fails with EINVAL and a hard link
// with EPERM in the calls above, as on FAT and exFAT through FUSE (exfat-fuse,
// fusefat); 0 restores the system's calls.
void plat_file_test_fuse(int on);

// Size of a regular file, or -1 when there is none.
long long plat_file_size(const char *path);

// 1 when a file can be created in the folder `dir` (ending in a separator).
// Tries a fresh, exclusively created name and removes it again: no existing
// file is touched and no link is followed.
int plat_dir_writable(const char *dir);
