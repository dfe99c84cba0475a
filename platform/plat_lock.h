// Keeping a folder's changes to one process at a time: an advisory lock that
// the system releases when the holder ends, however it ends (a crash or a
// kill included), so a lock is never left behind. Handles are never passed on
// to programs this one starts. Where the file system has no no-replace
// rename, plat_file's no-replace rename and write also take the lock of the
// target's folder, for their check and rename.
#pragma once

// Takes the lock of the folder `path`, waiting up to wait_ms milliseconds
// for another holder to let it go (0: not at all). Returns a handle for
// plat_unlock_dir, or -1 with errno EWOULDBLOCK when another holder kept it
// (another process, or another handle of this one), or another errno when
// the folder cannot be opened or locked.
int plat_lock_dir(const char *path, int wait_ms = 0);

// Takes the lock of the file `path`, created when missing, waiting up to
// wait_ms milliseconds for another holder to let it go. A lock of its own,
// apart from the folder's lock above. The file is opened for writing where
// it may be (an exclusive lock on NFS needs that), else for reading (a file
// of another user's); only a regular file is locked, a symbolic link is not
// followed, and the open never blocks. Returns a handle for plat_unlock_dir,
// or -1 with errno EWOULDBLOCK when another holder kept it, or another errno
// when the file cannot be opened or locked: ELOOP for a link, EISDIR for a
// folder, EINVAL for anything else that is no regular file.
int plat_lock_file(const char *path, int wait_ms);

// Gives a lock of either kind back. A handle of -1 does nothing.
void plat_unlock_dir(int handle);
