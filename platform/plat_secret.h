// The user's protected secret storage (the desktop's Secret Service over
// D-Bus, through libsecret): holds the achievement service's login token,
// filed under the user name. Nothing here ever falls back to a file: where no
// service answers, nothing is kept. The calls block the caller while the
// service works (an unlock prompt may show).
#pragma once
#include <cstddef>

// Files token under user, replacing an earlier one. Returns 1 when the service
// took it, else 0.
int plat_secret_store(const char *user, const char *token);

// Copies the token filed under user into out (NUL-terminated) and returns 1;
// returns 0, with out empty, when there is none, it does not fit, or no
// service answers.
int plat_secret_lookup(const char *user, char *out, size_t out_size);

// Removes the token filed under user. Returns 1 when the service answered
// (whether or not there was one), else 0.
int plat_secret_clear(const char *user);
