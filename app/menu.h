// The menu: the launcher before the game starts and the in-game menu after.
// Eight tabs of rows bound to the settings; the toolkit draws them and turns
// input into results, this module keeps their texts current and acts on them.
#pragma once
#include <SDL.h>

#include "frontend/ui.h"

enum menu_tab_id : int {
    TAB_PLAY = 0, TAB_GRAPHICS = 1, TAB_AUDIO = 2, TAB_CONTROLS = 3,
    TAB_ACHIEVEMENTS = 4, TAB_ROM = 5, TAB_PATCHES = 6, TAB_UPDATES = 7,
};

// Row ids reported by the toolkit.
enum menu_row_id : int {
    ID_START = 1, ID_RESET = 2, ID_SAVE = 3, ID_LOAD = 4, ID_END_GAME = 5, ID_QUIT = 6,
    ID_CHOOSE_ROM = 7, ID_KEYS_DEFAULT = 8, ID_LOGIN = 9, ID_UPDATE = 10, ID_GRAPHICS = 11,
    ID_VOLUME = 12, ID_LATENCY = 13, ID_KEY = 14, ID_SLOT = 15, ID_HARDCORE = 16, ID_LOGIN_ENTRY = 17,
    ID_COMPARE_PATCHES = 22, ID_PATCH_ROW = 25,
};

struct menu_record {
    ui_menu ui;
    ui_tab tabs[UI_MAX_TABS];
    ui_item play[8];
    ui_item gfx_all[15];
    ui_item gfx[15];       // the Graphics rows shown
    ui_item aud[3];
    ui_item ctl[13];
    ui_item ra[7];
    ui_item rom[3];
    ui_item upd[3];
    char ra_user[64];
    char ra_pass[128];
    char install_label[96];
};

extern menu_record menu;

void build_menu();
void menu_action(ui_result result);
void draw_menu();
void start_game();
void open_menu();
// Goes to a tab with the focus on its rows and its first row selected.
void menu_show_tab(int tab);
void refresh_play_items();
void refresh_rom_items();
void refresh_gfx_info();
void refresh_ra_items();
void refresh_update_items();
// The Controls tab's help row, with the connected controllers.
void refresh_controller_help();
// A page address is handed to the browser only when the updater vouches for it.
int open_release_page(const char *url);
