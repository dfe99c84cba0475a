// Achievements: connects the running game to the RetroAchievements service
// through the achievement client (online/ach_client.h). Owns the one client of
// the process, reads the console's memory for it through nes_peek, logs the
// player in and out and keeps the login across runs, hands the loaded
// cartridge dump over for identification, runs the client once per emulated
// frame, and turns its events into toasts and one status line for the menu.
//
// Everything here runs on the main thread. The login file
// "retroachievements.txt" in the data folder holds the user name of the last
// login; the login token lives only in the user's protected secret storage
// (platform/plat_secret.h). An older file of two lines (user name, token) is
// still read: the token moves into the storage and the file is rewritten
// without it at once (also when the storage refuses it, so the token is then
// kept nowhere and the player logs in again).
#pragma once
#include <cstddef>
#include <cstdint>

// Always 1: achievements are part of this build.
int ach_available();
// Creates the client (see below); 0 when running or already running, -1 on
// failure. data_dir is the data folder ending in a separator, or null.
int ach_init(const char *data_dir);
// Destroys the client and forgets the login, load, connection and toast
// state; the requested game, the hardcore wish and the login file stay.
void ach_shutdown();

// Starts a login with user name and password (the password is not kept).
void ach_login(const char *user, const char *password);
// Logs out and forgets the stored login.
void ach_logout();
// 1 while a login token is on record.
int ach_token_saved();
int ach_logged_in();
// The logged-in user's name, else an empty text.
const char *ach_username();

// Requests achievements for a cartridge dump file (a null or empty path
// unloads); title null or empty uses the file name.
void ach_load_game(const char *path, const char *title);
// Withdraws the request and unloads the game.
void ach_unload_game();

// The console was reset.
void ach_reset();
// Evaluates one emulated frame.
void ach_frame();
// The main loop's service call: delivers finished server calls, lets the
// client send its retries, starts a waiting load and times the toasts.
void ach_pump();

void ach_set_hardcore(int flag);
// The client's hardcore flag, or the wish while there is no client (1 at start).
int ach_hardcore();
// Returns the client's request for a console reset (hardcore) and clears it.
int ach_take_reset_request();

// The status line for the menu.
const char *ach_status();
// Unlocked, core and points-unlocked counts of the loaded game; writes 0s and
// returns 0 without a client or a loaded game. Null outputs are skipped.
int ach_game_progress(uint32_t *unlocked, uint32_t *total, uint32_t *points);
// The toast on screen: copies its title and text (cut to the sizes) and its
// age in seconds and returns 1; 0 while none is showing.
int ach_toast(char *title, size_t title_size, char *text, size_t text_size, double *age);

// Tests only (nothing in the program calls these, so no setting or option of
// the player reaches them):
// the service's origin for the next ach_init instead of the library's own
// (only an "https://" origin is taken; null goes back); returns 1 when taken.
int ach_test_set_host(const char *https_origin);
// A secret store in place of the platform's (null goes back to it).
struct ach_token_store {
    int (*store)(const char *user, const char *token);
    int (*lookup)(const char *user, char *out, size_t out_size);
    int (*clear)(const char *user);
};
void ach_test_set_token_store(const ach_token_store *store);
// A monotonic millisecond clock for the toasts and retries (null: the steady clock).
void ach_test_set_clock(uint64_t (*now_ms)());
// Non-zero: the last toast of the queue stays on screen until another comes,
// so that a test sees it however late it looks.
void ach_test_keep_last_toast(int keep);
