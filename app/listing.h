// The listings of "--list-controllers" and "--list-modes" into a named file:
// a listing never takes the place of a file that is not an earlier listing.
#pragma once
#include <cstddef>

// Writes `text` to `path`, or to standard output when `path` is null. A new
// file is created (never over a name that was taken meanwhile); an existing
// file is replaced only when its first line has the form of this kind of
// listing (`is_listing`), or when it is empty and `empty_ok` (a listing can
// be empty). Anything else is refused with one line on standard error that
// names `option`, and the result is 1. A file that cannot be created or
// replaced gives the listing on standard output, after a line on standard
// error that names the file and why. Returns the exit code.
int listing_write(const char *option, const char *path, const char *text, size_t len,
                  bool (*is_listing)(const char *first_line), bool empty_ok);
