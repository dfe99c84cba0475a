// The player's progress: the cartridge's battery RAM mirrored into
// "saves/<rom>.sav", and save states in nine slots "saves/<rom>.state1"-"9".
// Every write goes through a temporary file and a rename: a failed write says
// so and leaves the previous file as it was.
#pragma once
#include <cstddef>

constexpr int SLOT_TIME_SIZE = 40;

// Writes battery RAM when forced or when the bytes the game keeps its saves in
// changed since the last load or write.
void battery_check(int force);
// A problem with the battery file found when the ROM is loaded: shown on
// screen, kept in the menu's status line while the ROM stays loaded, and
// printed on standard error. battery_stop also turns the battery writes off
// for this game in this run, so that nothing is written over the file.
void battery_notice(const char *format, ...) __attribute__((format(printf, 1, 2)));
void battery_stop(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Saves the chosen slot once the game has started; before that it only says
// that the game must be started.
void state_save();
// Loads the chosen slot; 1 when a state was loaded.
int state_load();
void select_slot(int n);
enum slot_kind { SLOT_EMPTY, SLOT_SAVED, SLOT_UNREADABLE };
// What is at a slot's file: nothing, a saved state (its time, "%Y-%m-%d
// %H:%M", into out), or something a load cannot read (a folder, a file the
// user may not read).
slot_kind slot_look(int slot, char *out, size_t out_size);
// The path of a slot's file.
int slot_path(int slot, char *out, size_t out_size);
// Moves an older single state file of the ROM to slot 1 when slot 1 is free.
void move_old_state_file();
