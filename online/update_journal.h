// The journal an installation keeps in its work folder while it replaces the
// program folder's files, and what undoes or finishes an installation that
// was cut short (a crash, a power loss, a killed process) from the journal and
// the files as they stand. Updater-internal.
#pragma once
#include <string>
#include <vector>

// The places of one installation.
struct update_places {
    std::string folder;   // the program folder, ending in '/'
    std::string work;     // folder + "update", the work folder
    std::string unpacked; // work + "/package": where the package is unpacked, apart from the journal's files
    std::string root;     // unpacked + "/brenn/": the package's root folder
    std::string fresh;    // root + "brenn": the new program
    std::string backup;   // work + "/backup/": the files that were replaced
    std::string stash;    // work + "/previous.old": the ".old" program from before
    std::string copy;     // work + "/program.copy": scratch for keeping the program by a copy
    std::string journal;  // work + "/journal"
    std::string commit;   // work + "/commit": all but the program's own rename is done
    std::string mark;     // work + "/.halvreth-work": the work folder is this program's
    std::string told;     // work + "/told": the player was told that it could not be undone
};
update_places update_places_of(const std::string &folder);

struct update_journal {
    std::string version;             // the version being installed
    std::string program;             // the program file's name in the folder
    int had_old = 0;                 // program + ".old" stood before the installation
    std::string digest;              // the new program's SHA-256 (hex); empty in a journal of the first format
    std::vector<std::string> files;  // the package's files moved into the folder, in order
};

// Writes the journal, flushed to disk, as a new file, ending in a SHA-256 of
// its own content so that any damage shows. Returns 1 on success.
int update_journal_write(const update_places &p, const update_journal &j);

// The SHA-256 of the bytes, as 64 lower-case hexadecimal digits.
std::string update_sha256_hex(const void *data, size_t size);

// The SHA-256 of the regular file `path` (never through a link, never
// waiting on a pipe or a device) as hex, or empty when it cannot be read,
// with errno telling why as plat_open's does.
std::string update_file_sha256(const std::string &path);

// What became of an installation that was cut short.
enum update_recovery {
    UPDATE_RECOVERY_NONE,      // there was none (no journal)
    UPDATE_RECOVERY_UNDONE,    // the old files are back in place
    UPDATE_RECOVERY_FINISHED,  // only the program's rename was missing, and it is done now
    UPDATE_RECOVERY_COMPLETE,  // the installation had ended; only its clean-up was missing
    UPDATE_RECOVERY_CHANGED,   // it had ended, but the program has changed since: it is not the package's
    UPDATE_RECOVERY_FAILED,    // it could not be undone; the work folder stays for another try
    UPDATE_RECOVERY_DAMAGED,   // its journal is damaged: nothing is touched, the work folder stays
    UPDATE_RECOVERY_KEPT,      // something it reads is in doubt (update_kept): nothing is touched
    UPDATE_RECOVERY_FOREIGN,   // the work folder cannot be looked into (another user's): nothing is touched
};

// Why a cut installation is kept as it stands (UPDATE_RECOVERY_KEPT).
struct update_kept {
    std::string why;      // what is in doubt, with its path ("PATH is a link", "... is not a regular file")
    std::string program;  // where the previous program is kept beside another in its place; else empty
};

// Undoes or finishes the installation whose journal lies in the work folder
// and then removes the work folder; j receives the journal. Judged by the
// files as they stand: the swap counts as done only when the program file is
// the one the journal names by its digest; once the commit mark stands and
// the new program has left the work folder, a missing program or the
// previous one is undone with the copy kept as ".old", and another program
// is taken as the new one changed since (CHANGED). Without a journal nothing
// in the program folder had changed (NONE): a work folder with this program's
// mark is removed (a cut clean-up is finished), anything else is left alone.
// Recovery follows no link and reads only regular files, never waiting on a
// pipe or a device: a link or anything but a regular file where a file of the
// installation should be, or a program that cannot be read (or is too large
// to read), stops it (KEPT, with `kept` telling why). So does an undo that
// would give up the copy of the previous program kept as ".old" while the
// program in place is another one. The caller holds the program folder's lock.
update_recovery update_recover_folder(const update_places &p, update_journal *j, update_kept *kept);

// 1 when the work folder is a folder (not a link) that carries this
// program's mark: only such a one is ever removed.
int update_work_is_ours(const update_places &p);

// 1 when a work folder kept for the player (damaged, linked) has not been
// told about yet; marks it as told.
int update_tell_once(const update_places &p);

// Removes the work folder of a finished or undone installation: everything
// in it, its mark last, so that a cut removal is finished by the next start.
// Returns 1 when it is gone.
int update_work_remove(const update_places &p);

// Tests only: called before the steps of an installation (update.h's
// update_test_hold_step).
void update_before_step(const std::string &step);

// Puts the old files back after a failure or a cut: the program from the copy
// kept as ".old" where the program is gone (else that copy goes), the ".old"
// program from before, then the package's files newest first. Safe to repeat
// after a cut of its own. Returns 1 when every old file is in place again;
// 0 with nothing moved where the program in place is neither that copy's
// file nor of its bytes, which leaves the copy the only one of the previous
// program.
int update_roll_back(const update_places &p, const update_journal &j);

// The journal is no longer needed: removes the journal and then the commit
// mark ("remove the commit mark" is the step between), flushed to disk.
// Returns 1 on success.
int update_journal_forget(const update_places &p);
