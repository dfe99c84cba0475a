// Replacing files of a folder so that a failure can put every old file back:
// each file that is replaced is first kept as a hard link in a backup folder,
// then the new file is renamed over it (an atomic replacement).
#pragma once
#include <string>
#include <vector>

struct plat_swap {
    std::string folder;   // destination folder, ending in '/'
    std::string backup;   // backup folder (same file system), ending in '/'
    struct done_entry {
        std::string name;
        int had_old;      // 1 when a file of that name was replaced (kept in backup)
    };
    std::vector<done_entry> done;
};

// Starts a replacement into `folder` with backups in `backup_folder` (which
// must exist and be empty).
void plat_swap_begin(plat_swap *s, const char *folder, const char *backup_folder);

// Moves the file `src` to folder + name, keeping a file already there in the
// backup folder first. Returns 1 on success; 0 with nothing changed.
int plat_swap_put(plat_swap *s, const char *src, const char *name);

// Puts back every file that plat_swap_put replaced and removes those it added,
// newest first.
void plat_swap_undo(plat_swap *s);

// Replaces the program file `exe` by `fresh`: removes exe + ".old", keeps the
// program as exe + ".old" (a hard link, so a program file stands at every
// moment) and renames `fresh` over `exe`. Returns 1 on success, 0 when the
// program could not be kept aside, -1 when the new one could not be moved into
// place (the program file is then the one that was there, and ".old" is gone).
int plat_swap_program(const char *exe, const char *fresh);
