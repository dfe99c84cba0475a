// Pieces of start-up that stand on their own: the choice of the data folder
// and the listing of the input devices.
#pragma once
#include <cstddef>

// The data folder: base_dir when a file can be created there (base_writable),
// else the preference folder (pref, which may be null), else base_dir.
// Writes it to out; returns 1 when it is base_dir.
int startup_choose_data_dir(const char *base_dir, int base_writable, const char *pref, char *out, size_t out_size);

// "--list-controllers": the input devices into the file at path, or standard
// output when there is none or it does not open.
void list_controllers(const char *path);
