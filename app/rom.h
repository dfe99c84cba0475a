// Finding and loading the cartridge dump: the check against the supported
// dump's digest, and bringing every other module in line with a new ROM.
#pragma once
#include <cstdint>

#include "app/osd.h"
#include "app/shell.h"

constexpr int ROM_NEARBY_MAX = 32;

struct rom_record {
    int ok;                              // a ROM that passed the check is loaded
    char status[240];                    // the ROM tab's status line
    char hashes[120];                    // "SHA-1 ...  MD5 ...  CRC32 ..."
    char name[256];                      // file name without folder and last extension
    char state_dir[SHELL_PATH_SIZE + 8]; // the "saves" folder
    char sav_path[SHELL_PATH_SIZE * 2];  // the battery file
    uint8_t wram_snapshot[8192];         // battery RAM as last loaded or written
    int battery_off;                     // the battery file is not written for this game in this run
    int battery_failing;                 // the last battery write failed
    char notice[OSD_TEXT_SIZE];          // a lasting battery problem, shown in the menu's status line
};

extern rom_record rom;

// 1 when the ROM loaded and passed the check; else 0 with the reason in rom.status.
int load_rom_file(const char *path);
// Tries the ROMs in the folders near the program; 1 at the first that loads.
int find_rom_nearby();
// Start-up's search: the ROM given on the command line (rom_path, null when
// none) and nothing else; else the ROM that "rom.cfg" beside the program
// names, or the remembered one, and the folders near the program when that
// one does not load. Without any, the status says "No ROM selected".
void find_rom_at_start(const char *rom_path);
// The open-file dialog; the load result, 0 when cancelled.
int choose_rom();
// The rom_name rule: the part after the last "/" or "\", cut at its last ".".
void rom_name_of(const char *path, char *out, int out_size);
// The ".nes" names of a folder, sorted without regard to case, at most max.
int rom_list_folder(const char *folder, char names[][512], int max);
