// Pieces of start-up that stand on their own: the choice of the data folder,
// the main loop's state buffers and the listing of the input devices.
#pragma once
#include <cstddef>
#include <cstdio>

// The data folder: base_dir when a file can be created there (base_writable),
// else the preference folder (pref, which may be null), else base_dir.
// Writes it to out; returns 1 when it is base_dir.
int startup_choose_data_dir(const char *base_dir, int base_writable, const char *pref, char *out, size_t out_size);

// Start-up's folders: the program's folder (shell.base_dir, "./" when SDL
// knows none) and the data folder by the rule above (shell.data_dir), with
// SDL's preference folder as the other choice; the settings file goes there.
void startup_data_folder();

// The main loop's state buffers for state images of state_size bytes: the
// run-ahead buffer, the rewind buffer with a history ring of at least min_ring
// bytes, and the chord undo's ring. A buffer that cannot be had turns off the
// one feature it serves for this run, with one line on log naming it; the
// program runs on. alloc stands in for malloc (tests make it fail).
void startup_state_buffers(size_t state_size, size_t min_ring, void *(*alloc)(size_t), FILE *log);

// 1 when the line has the form of a device listing's first line.
bool list_controllers_first_line(const char *line);

// "--list-controllers": the input devices into the file at path, or standard
// output when there is none or it cannot be written; an existing file only
// when it is an earlier device listing (`listing_write`). Returns the exit code.
int list_controllers(const char *path);
