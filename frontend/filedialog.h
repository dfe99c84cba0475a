// Open-file dialog for choosing the cartridge dump. On this system it is the
// desktop's own chooser program (zenity, else kdialog), run modal on the main
// thread.
#pragma once
#include <cstddef>

struct SDL_Window;

// Non-zero: the dialog also offers IPS patch files. 1 until the patch list has
// been scanned after the first successful ROM load, which sets it to 0.
extern int file_dialog_patches;

// 1 when a chooser program is installed in an absolute PATH entry and a display
// (X11 or Wayland) is there to show it on; else 0, and the caller tells the
// player to drop the file onto the window instead.
int file_dialog_available();

// Shows the dialog and waits for the player. Returns 1 when an existing regular
// file was chosen and its path (UTF-8, zero-terminated) was written to out
// within out_size bytes; 0 when the player cancelled, the dialog failed, or its
// answer was not a usable path. The dialog is not attached to the window (the
// choosers offer no dependable way to do that), so window may be null.
int file_dialog_open(SDL_Window *window, char *out, size_t out_size);
