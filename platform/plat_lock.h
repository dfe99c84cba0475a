// Keeping a folder's changes to one process at a time: an advisory lock that
// the system releases when the holder ends, however it ends (a crash or a
// kill included), so a lock is never left behind. Where the file system has
// no no-replace rename, plat_file's no-replace rename and write also take the
// lock of the target's folder, for their check and rename.
#pragma once

// Takes the lock of the folder `path` without waiting. Returns a handle for
// plat_unlock_dir, or -1 with errno EWOULDBLOCK when another holder has it
// (another process, or another handle of this one), or another errno when
// the folder cannot be opened.
int plat_lock_dir(const char *path);

// Gives the lock back. A handle of -1 does nothing.
void plat_unlock_dir(int handle);
