// The file steps of replacing files in a folder so that each can be undone:
// a file about to be replaced is first kept under another name, then the new
// file is renamed over it (an atomic replacement). Keeping is a hard link, so
// the file stands throughout; on file systems without hard links (FAT and
// exFAT, where link fails with EPERM, ENOTSUP or EXDEV) it falls back to a
// rename, or to a copy where the file must stand throughout.
#pragma once

enum plat_keep_way {
    PLAT_KEEP_MOVE,  // without hard links: rename the file to the keep name
    PLAT_KEEP_COPY,  // without hard links: copy it there, so it stands throughout
};

// Keeps `path`, anything but a folder (a link is kept as the link itself),
// also under `keep`, a free name on the same file system. The fallback for a
// file system without hard links is `way`; a copy, for regular files only, is
// written to `scratch` (a free name on the same file system, never in the
// folder of path), flushed to disk with the file's mode, and then renamed to
// keep; the file is opened as plat_open does, so a pipe or device in its
// place never holds the caller. Returns 1 on success; 0 with nothing changed.
int plat_keep_file(const char *path, const char *keep, plat_keep_way way, const char *scratch);

// Gives the regular file `path` (never through a link, opened as plat_open
// does) the permission bits `mode` and flushes its contents to disk. Returns
// 1 on success; 0 for anything but a regular file, without waiting on it.
int plat_settle_file(const char *path, unsigned mode);

// Flushes a folder's entries (names made, renamed or removed in it) to disk.
// Returns 1 on success.
int plat_sync_dir(const char *path);

// Tests only: link is done by fn instead of the system's call (null: the
// system's), to stand for a file system without hard links.
void plat_swap_test_link(int (*fn)(const char *from, const char *to));
