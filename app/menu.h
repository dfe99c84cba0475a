// The menu: the launcher before the game starts and the in-game menu after.
// Eight tabs of rows bound to the settings; the toolkit draws them and turns
// input into results, this module keeps their texts current and acts on them.
#pragma once
#include <SDL.h>

#include "app/config.h"
#include "frontend/ui.h"

enum menu_tab_id : int {
    TAB_PLAY = 0, TAB_GRAPHICS = 1, TAB_AUDIO = 2, TAB_CONTROLS = 3,
    TAB_ACHIEVEMENTS = 4, TAB_ROM = 5, TAB_PATCHES = 6, TAB_UPDATES = 7,
};

// Row ids reported by the toolkit (the patch list gives its rows the two
// patch ids).
enum menu_row_id : int {
    ID_START = 1, ID_RESET = 2, ID_SAVE = 3, ID_LOAD = 4, ID_END_GAME = 5, ID_QUIT = 6,
    ID_CHOOSE_ROM = 7, ID_KEYS_DEFAULT = 8, ID_LOGIN = 9, ID_UPDATE = 10, ID_GRAPHICS = 11,
    ID_VOLUME = 12, ID_LATENCY = 13, ID_KEY = 14, ID_SLOT = 15, ID_HARDCORE = 16, ID_LOGIN_ENTRY = 17,
    ID_COMPARE_PATCHES = 22, ID_PATCH_ROW = 25,
};

// The rows of each tab, by their place in it; *_ROWS counts them.
enum menu_play_row : int {
    PLAY_START, PLAY_RESET, PLAY_SAVE, PLAY_LOAD, PLAY_SLOT, PLAY_SLOT_STATUS, PLAY_END_GAME, PLAY_QUIT,
    PLAY_ROWS,
};
enum menu_gfx_row : int {
    GFX_DISPLAY_MODE, GFX_RESOLUTION, GFX_WINDOW_SIZE, GFX_SCALING, GFX_ASPECT, GFX_TEXTURES, GFX_FILTER,
    GFX_SHADER, GFX_SHADER_STRENGTH, GFX_OVERSCAN, GFX_SPRITE_LIMIT, GFX_LOW_LATENCY, GFX_RUNAHEAD, GFX_TITLE,
    GFX_PICTURE_INFO,
    GFX_ROWS,
};
enum menu_audio_row : int { AUDIO_VOLUME, AUDIO_LATENCY, AUDIO_NOTE, AUDIO_ROWS };
// One key row per action of the settings, then the rest.
enum menu_controls_row : int {
    CONTROLS_FIRST_KEY = 0, CONTROLS_DEFAULTS = CONFIG_ACTIONS, CONTROLS_HELP, CONTROLS_KEYS_NOTE,
    CONTROLS_ROWS,
};
enum menu_ra_row : int {
    RA_INTRO, RA_USER, RA_PASSWORD, RA_LOGIN, RA_HARDCORE, RA_STATUS, RA_HARDCORE_NOTE,
    RA_ROWS,
};
enum menu_rom_row : int { ROM_INTRO, ROM_CHOOSE, ROM_STATUS, ROM_ROWS };
enum menu_updates_row : int { UPDATES_VERSION, UPDATES_BUTTON, UPDATES_MESSAGE, UPDATES_ROWS };

struct menu_record {
    ui_menu ui;
    ui_tab tabs[UI_MAX_TABS];
    ui_item play[PLAY_ROWS];
    ui_item gfx_all[GFX_ROWS];
    ui_item gfx[GFX_ROWS];       // the Graphics rows shown
    ui_item aud[AUDIO_ROWS];
    ui_item ctl[CONTROLS_ROWS];
    ui_item ra[RA_ROWS];
    ui_item rom[ROM_ROWS];
    ui_item upd[UPDATES_ROWS];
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
