// Menu contents and actions.
#include "app/menu.h"

#include <cstdio>
#include <cstring>

#include "app/config.h"
#include "app/controls.h"
#include "app/convert.h"
#include "app/display.h"
#include "app/draw.h"
#include "app/osd.h"
#include "app/rom.h"
#include "app/saves.h"
#include "app/services.h"
#include "app/shell.h"
#include "app/startup.h"
#include "core/sys.h"
#include "frontend/audio_out.h"
#include "frontend/input.h"
#include "frontend/rewind.h"
#include "frontend/touchpad.h"
#include "platform/plat_text.h"
#include "platform/plat_wipe.h"

// Builds the menu's tabs and rows and carries out what the player does in them. build_menu fills
// the rows, many of them pointing straight at fields of config, and the refresh functions rewrite
// the labels and texts that depend on the game, the display or the services. An event's result
// comes to menu_action, which hands a changed value to changed and a chosen row to activated.
// start_game and open_menu switch shell.state between play and menu. draw_menu paints the
// background, a dark veil and then the rows; main_loop presents.
menu_record menu;

// In these name lists the setting's value is the index, so an entry's place must match the meaning
// of the number in config. Inserting or moving a name shifts the values after it.
static const char *const display_names[] = {"Windowed", "Fullscreen", "Fullscreen (exclusive)"};
static const char *const size_names[] = {"1x", "2x", "3x", "4x", "5x", "6x"};
static const char *const scaling_names[] = {"Integer (exact pixels)", "Fit (fills the screen)",
                                            "Stretch (distorts)"};
// screen_aspect returns indexes into this list and refresh_gfx_info compares them with
// config.aspect, so the order here and the numbers there must change together.
static const char *const aspect_names[] = {"Square pixels 8:7", "4:3 (CRT)", "16:9 (widescreen)",
                                           "16:10 (widescreen)"};
static const char *const texture_names[] = {"Original", "Glazefold"};
static const char *const filter_names[] = {"Nearest", "Linear", "Sharp"};
static const char *const shader_names[] = {"Off", "Scanlines", "CRT", "CRT curved", "Glow"};
static const char *const strength_names[] = {"Light", "Medium", "Strong"};
static const char *const off_on[] = {"Off", "On"};
static const char *const sprite_names[] = {"8 per line (original)", "Unlimited (no flicker)"};
static const char *const runahead_names[] = {"Off", "1 frame", "2 frames", "3 frames"};
static const char *const title_names[] = {"Halvreth", "Sorimane"};
static const char *const latency_names[] = {"Low", "Normal", "Safe"};
static const char *const key_labels[CONFIG_ACTIONS] = {
    "A (confirm)", "B (cancel)", "Select", "Start", "Up", "Down", "Left", "Right",
    "Rewind (hold)", "Fast-forward (hold)"};

#define COUNT(a) (int)(sizeof(a) / sizeof((a)[0]))

static ui_item action(const char *label, int id) {
    ui_item r{};
    r.label = label;
    r.kind = UI_ACTION;
    r.id = id;
    return r;
}

static ui_item info(const char *text) {
    ui_item r{};
    r.label = "";
    r.kind = UI_INFO;
    // The text is copied, cut to the row's buffer. A null leaves it empty for a refresh function
    // to fill.
    if (text) snprintf(r.text, sizeof r.text, "%s", text);
    return r;
}

static ui_item choice(const char *label, int id, int *value, const char *const *names, int n) {
    ui_item r{};
    r.label = label;
    r.kind = UI_CHOICE;
    r.id = id;
    // The row keeps this pointer and the setting is changed through it, so the value must outlive
    // the menu. The same holds for the list of names, which is not copied.
    r.value = value;
    r.names = const_cast<const char **>(names);
    r.nnames = n;
    return r;
}

static ui_item number(const char *label, int id, int *value, int min, int max, int step, const char *suffix) {
    ui_item r{};
    r.label = label;
    r.kind = UI_NUMBER;
    r.id = id;
    r.value = value;
    r.min = min;
    r.max = max;
    r.step = step;
    r.suffix = suffix;
    return r;
}

static ui_item entry(const char *label, char *buf, int size, int masked) {
    ui_item r{};
    r.label = label;
    r.kind = UI_ENTRY;
    // Both login boxes share this id. changed does nothing for it, so typing a name or password
    // causes no config_write there.
    r.id = ID_LOGIN_ENTRY;
    r.buf = buf;
    r.bufsize = size;
    r.masked = masked;
    return r;
}

void refresh_controller_help() {
    snprintf(menu.ctl[CONTROLS_HELP].text, sizeof menu.ctl[CONTROLS_HELP].text,
             "Enter on a row, then press the new key or pad button. Pad: %.60s (its left stick is a d-pad too).",
             input_controller_summary());
}

// Rows are stored by their enum index, so the order of these statements does not set the order on
// the screen. touchpad_enabled is read at this time: the key notes and the footer chosen by it are
// not rewritten by the refresh functions in this file.
void build_menu() {
    menu_record &m = menu;
    m.play[PLAY_START] = action("Start game", ID_START);
    m.play[PLAY_RESET] = action("Reset game", ID_RESET);
    m.play[PLAY_SAVE] = action("Save state  (F5)", ID_SAVE);
    m.play[PLAY_LOAD] = action("Load state  (F8)", ID_LOAD);
    m.play[PLAY_SLOT] = number("Save state slot", ID_SLOT, &config.state_slot, 1, 9, 1, "");
    m.play[PLAY_SLOT_STATUS] = info(nullptr);
    m.play[PLAY_END_GAME] = action("End game", ID_END_GAME);
    m.play[PLAY_QUIT] = action("Quit", ID_QUIT);

    m.gfx_all[GFX_DISPLAY_MODE] =
        choice("Display mode", ID_GRAPHICS, &config.display_mode, display_names, COUNT(display_names));
    m.gfx_all[GFX_RESOLUTION] =
        choice("Resolution", ID_GRAPHICS, &config.res_idx, display_res.name_ptrs, display_res.n);
    m.gfx_all[GFX_WINDOW_SIZE] =
        choice("Window size", ID_GRAPHICS, &config_window_size_idx, size_names, COUNT(size_names));
    m.gfx_all[GFX_SCALING] = choice("Scaling", ID_GRAPHICS, &config.scaling, scaling_names, COUNT(scaling_names));
    m.gfx_all[GFX_ASPECT] = choice("Aspect ratio", ID_GRAPHICS, &config.aspect, aspect_names, COUNT(aspect_names));
    m.gfx_all[GFX_TEXTURES] = choice("Textures", ID_GRAPHICS, &config.textures, texture_names, COUNT(texture_names));
    m.gfx_all[GFX_FILTER] = choice("Filter", ID_GRAPHICS, &config.filter, filter_names, COUNT(filter_names));
    m.gfx_all[GFX_SHADER] = choice("Shader", ID_GRAPHICS, &config.shader, shader_names, COUNT(shader_names));
    m.gfx_all[GFX_SHADER_STRENGTH] = choice("Shader strength", ID_GRAPHICS, &config.shader_strength, strength_names,
                          COUNT(strength_names));
    m.gfx_all[GFX_OVERSCAN] = choice("Overscan crop", ID_GRAPHICS, &config.overscan, off_on, 2);
    m.gfx_all[GFX_SPRITE_LIMIT] =
        choice("Sprite limit", ID_GRAPHICS, &config.no_sprite_limit, sprite_names, COUNT(sprite_names));
    m.gfx_all[GFX_LOW_LATENCY] = choice("Low-latency sync", ID_GRAPHICS, &config.low_latency, off_on, 2);
    m.gfx_all[GFX_RUNAHEAD] = choice("Run-ahead", ID_GRAPHICS, &config.runahead, runahead_names, COUNT(runahead_names));
    m.gfx_all[GFX_TITLE] = choice("Title screen", ID_GRAPHICS, &config.title_sorimane, title_names, COUNT(title_names));
    m.gfx_all[GFX_PICTURE_INFO] = info(nullptr);

    m.aud[AUDIO_VOLUME] = number("Volume", ID_VOLUME, &config.volume, 0, 100, 5, "%");
    m.aud[AUDIO_LATENCY] = choice("Latency", ID_LATENCY, &config.audio_latency, latency_names, COUNT(latency_names));
    m.aud[AUDIO_NOTE] = info("48 kHz with the NES mixer and output filters; use Safe latency if sound stutters.");

    // Each key row edits two settings, the key through value and the pad button through pad.
    // key_labels must follow the order of config.keys and config.pads: entry 0, A, uses keys[0]
    // and pads[0].
    for (int i = 0; i < CONFIG_ACTIONS; i++) {
        ui_item &r = m.ctl[CONTROLS_FIRST_KEY + i];
        r = ui_item{};
        r.label = key_labels[i];
        r.kind = UI_KEY;
        r.id = ID_KEY;
        r.value = &config.keys[i];
        r.pad = &config.pads[i];
    }
    m.ctl[CONTROLS_DEFAULTS] = action("Reset to defaults", ID_KEYS_DEFAULT);
    m.ctl[CONTROLS_HELP] = info(nullptr);
    refresh_controller_help();
    m.ctl[CONTROLS_KEYS_NOTE] = info(touchpad_enabled()
                         ? "On the screen: d-pad, B, A, Select, Start, and MENU for this menu (Back works too). "
                           "A controller can be used as well: the screen's controls step aside until you touch "
                           "it again."
                         : "Menu: Start + Select together, Esc, Guide or LB. Fast-forward within 1.5 s after a "
                           "rewind goes forward again to where it began. P pause, F5 / F8 save / load, F6 / F7 "
                           "slot, F11 fullscreen, F12 screenshot, Ctrl+R reset.");

    m.ra[RA_INTRO] = info("Unlock RetroAchievements while you play: each one pops up in game. You need a free account "
                   "at retroachievements.org to log in. Only a session token is kept here, never the password.");
    m.ra[RA_USER] = entry("User name", m.ra_user, sizeof m.ra_user, 0);
    m.ra[RA_PASSWORD] = entry("Password", m.ra_pass, sizeof m.ra_pass, 1);
    m.ra[RA_LOGIN] = action("Log in", ID_LOGIN);
    m.ra[RA_HARDCORE] = choice("Hardcore mode", ID_HARDCORE, &config.ra_hardcore, off_on, 2);
    m.ra[RA_STATUS] = info(nullptr);
    m.ra[RA_HARDCORE_NOTE] =
        info("Hardcore mode: no save state loading and no rewind, so unlocks count on the hardcore boards. "
             "Switching it resets the game.");

    m.rom[ROM_INTRO] =
        info("This program contains no game data. It needs your own Halvreth (USA) cartridge dump (.nes) "
             "to run.");
    m.rom[ROM_CHOOSE] = action("Choose ROM file...", ID_CHOOSE_ROM);
    m.rom[ROM_STATUS] = info(nullptr);

    m.upd[UPDATES_VERSION] = info(nullptr);
    m.upd[UPDATES_BUTTON] = action("Check for updates", ID_UPDATE);
    m.upd[UPDATES_MESSAGE] = info(nullptr);

    const char *names[UI_MAX_TABS] = {"Play", "Graphics", "Audio", "Controls", "Achievements", "ROM",
                                      "Patches", "Updates"};
    // The Patches tab gets its rows from the patch list.
    ui_item *items[UI_MAX_TABS] = {m.play, m.gfx, m.aud, m.ctl, m.ra, m.rom, nullptr, m.upd};
    // Graphics begins with 0 rows; refresh_gfx_info, called below, counts the rows it shows and
    // writes the number into the tab.
    int counts[UI_MAX_TABS] = {PLAY_ROWS, 0, AUDIO_ROWS, CONTROLS_ROWS, RA_ROWS, ROM_ROWS, 0, UPDATES_ROWS};
    // The first row selected: the rows above the ROM and Updates buttons and
    // the Patches tab's first patch row are information.
    int first[UI_MAX_TABS] = {PLAY_START, 0, AUDIO_VOLUME, CONTROLS_FIRST_KEY, RA_INTRO, ROM_CHOOSE, 1, UPDATES_BUTTON};
    for (int i = 0; i < UI_MAX_TABS; i++) m.tabs[i] = ui_tab{names[i], items[i], counts[i], first[i]};

    m.ui = ui_menu{};
    m.ui.tabs = m.tabs;
    m.ui.ntabs = UI_MAX_TABS;
    m.ui.title = "SORIMANE";
    m.ui.subtitle = "native port";
    m.ui.footer = touchpad_enabled() ? "Tap to choose.   In game: MENU at the top opens this menu"
                                     : "Arrows / Enter / Esc to navigate   Drop a .nes file here to load it";
    m.ui.hover_tab = m.ui.hover_item = -1;
    m.ui.focus = UI_FOCUS_ROWS;
    // The refresh functions write into m.tabs and m.ui.status, so they run after both were set up;
    // setting them up later would wipe those results.
    refresh_gfx_info();
    refresh_rom_items();
    refresh_ra_items();
    refresh_update_items();
    svc_call(services.patch.refresh_patch_items);
}

void menu_show_tab(int tab) {
    menu.ui.tab = tab;
    menu.ui.focus = UI_FOCUS_ROWS;
    ui_select_first(&menu.ui);
}

void refresh_play_items() {
    menu.play[PLAY_START].label = shell.game_started ? "Resume game" : "Start game";
    char *text = menu.play[PLAY_SLOT_STATUS].text;
    size_t size = sizeof menu.play[PLAY_SLOT_STATUS].text;
    if (!rom.ok) {
        snprintf(text, size, "Save states need a loaded ROM.");
        return;
    }
    const char *hint = "   In game F6 / F7 change the slot.";
    char when[SLOT_TIME_SIZE];
    switch (slot_look(config.state_slot, when, sizeof when)) {
    case SLOT_SAVED: snprintf(text, size, "Slot %d: saved %s.%s", config.state_slot, when, hint); break;
    case SLOT_UNREADABLE: snprintf(text, size, "Slot %d cannot be read.%s", config.state_slot, hint); break;
    default: snprintf(text, size, "Slot %d: empty.%s", config.state_slot, hint); break;
    }
}

void refresh_rom_items() {
    char *text = menu.rom[ROM_STATUS].text;
    size_t size = sizeof menu.rom[ROM_STATUS].text;
    if (rom.ok)
        snprintf(text, size, "Current: %.80s (remembered for next time)\n%.150s\n%.118s", rom.name, rom.status,
                 rom.hashes);
    else
        snprintf(text, size, "Current: none\n%.230s", rom.status);
    refresh_play_items();
    // A lasting problem with the player's files stands in the status line
    // while it lasts.
    const char *notice = rom.notice[0] ? rom.notice : config_notice[0] ? config_notice : data_lock_notice;
    // The first text that is not empty wins: the ROM notice, the settings notice, the data lock
    // notice, then the ROM's own status or the call to choose a dump. A message that an action put
    // into the status line is replaced here at the next refresh.
    snprintf(menu.ui.status, sizeof menu.ui.status, "%s",
             notice[0] ? notice
             : rom.ok  ? rom.status
                       : "No valid ROM loaded - open the ROM tab to choose your cartridge dump");
}

// The shape of a screen: the aspect row's entry that fits it best.
static int screen_aspect(int w, int h) {
    // Examples: 1920x1080 gives 1.78 and entry 2 (16:9), 1920x1200 gives 1.6 and entry 3 (16:10),
    // 1024x768 gives 1.33 and entry 1 (4:3). Entry 0 is never returned. h must not be 0; the
    // caller tests that.
    double r = (double)w / h;
    return r > 1.7 ? 2 : r > 1.55 ? 3 : 1;
}

void refresh_gfx_info() {
    menu_record &m = menu;
    m.gfx_all[GFX_RESOLUTION].names = display_res.name_ptrs;
    m.gfx_all[GFX_RESOLUTION].nnames = display_res.n;
    if (shell.renderer) {
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(shell.renderer, &ow, &oh);
        // w and h are the size the picture is fitted into: the renderer's output, except in plain
        // fullscreen with a chosen resolution. On a 3840x2160 screen with 1920x1080 chosen, the
        // text speaks of 1920x1080.
        int w = ow, h = oh;
        const char *place = "window";
        if (config.display_mode == DISPLAY_EXCLUSIVE) {
            place = "display mode";
        } else if (config.display_mode == DISPLAY_FULLSCREEN && config.res_w > 0) {
            w = config.res_w;
            h = config.res_h;
            place = "render size";
        } else if (config.display_mode == DISPLAY_FULLSCREEN) {
            place = "screen";
        }
        const convert_view view = convert_view_of(config, w, h);
        SDL_Rect src = convert_source_rect(view);
        SDL_Rect dst = convert_dest_rect(view, src.w, src.h);
        char hint[300] = "";
        bool exclusive_missing = false;
        if (config.display_mode == DISPLAY_EXCLUSIVE && config.res_w > 0 && shell.window) {
            SDL_DisplayMode want{}, closest{};
            int display = SDL_GetWindowDisplayIndex(shell.window);
            // Starting from the desktop mode keeps its pixel format and refresh rate in the
            // request; only the size is replaced. If the window's display cannot be told, display
            // 0 is asked.
            SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &want);
            want.w = config.res_w;
            want.h = config.res_h;
            if (!SDL_GetClosestDisplayMode(display < 0 ? 0 : display, &want, &closest) ||
                closest.w != config.res_w || closest.h != config.res_h) {
                exclusive_missing = true;
                snprintf(hint, sizeof hint,
                         "\nThis display has no %dx%d mode, so its %dx%d mode is used. Fullscreen (not exclusive) "
                         "renders at the chosen size instead.",
                         config.res_w, config.res_h, w, h);
            }
        }
        // One pixel of rounding does not count as a bar: at w 1920 a picture 1919 wide has none,
        // one 1918 wide has.
        bool side = dst.w < w - 1, above = dst.h < h - 1;
        if (!exclusive_missing && h > 0 && (side || above)) {
            // One hint is picked, the first that fits: bars on both axes under Integer scaling,
            // then an aspect unlike the screen's, then Integer rounding. Bars at the sides mean
            // that the picture is narrower than its place, which the text calls taller.
            int shape = screen_aspect(w, h);
            if (side && above && config.scaling == SCALING_INTEGER)
                snprintf(hint, sizeof hint, "\nBorders: Integer only uses whole multiples. Fit uses the whole height.");
            else if (config.aspect != shape)
                snprintf(hint, sizeof hint, "\n%s: the picture is %s than the %s. The %s aspect matches its shape.",
                         side ? "Bars at the sides" : "Bars above and below", side ? "taller" : "wider", place,
                         aspect_names[shape]);
            else if (config.scaling == SCALING_INTEGER)
                snprintf(hint, sizeof hint, "\nInteger rounds down to a whole multiple. Fit fills the %s.", place);
        }
        if (!hint[0] && convert_integer_fill(view))
            snprintf(hint, sizeof hint, "\nThe map fills the screen wherever you walk about; other scenes keep their bars.");
        // The picture can reach past the edges, so the text gives the part that shows: dst.y -12
        // with dst.h 1104 on 1080 lines gives 0 to 1080. The scale below still uses the full 1104,
        // which for 240 source lines is 4.6x.
        int x0 = dst.x > 0 ? dst.x : 0, y0 = dst.y > 0 ? dst.y : 0;
        int x1 = dst.x + dst.w < w ? dst.x + dst.w : w, y1 = dst.y + dst.h < h ? dst.y + dst.h : h;
        double scale = src.h > 0 ? (double)dst.h / src.h : 0;
        ui_item &info_row = m.gfx_all[GFX_PICTURE_INFO];
        snprintf(info_row.text, sizeof info_row.text, "Picture %dx%d in the %dx%d %s (%.1fx).%s%s",
                 x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0, w, h, place, scale, hint, "");
    }
    int n = 0;
    // The shown rows are copies taken after the info text was written, so a change to gfx_all
    // appears only after this loop. The window size row is left out while a resolution is chosen
    // and the rows behind it move up by one; GFX_ indexes therefore fit gfx_all, not gfx.
    for (int i = 0; i < GFX_ROWS; i++) {
        if (i == GFX_WINDOW_SIZE && config.res_w > 0) continue;
        m.gfx[n++] = m.gfx_all[i];
    }
    m.tabs[TAB_GRAPHICS].count = n;
    if (m.tabs[TAB_GRAPHICS].sel >= n) m.tabs[TAB_GRAPHICS].sel = n - 1;
}

void refresh_ra_items() {
    menu_record &m = menu;
    m.ra[RA_LOGIN].label = svc_call(services.ach.ach_logged_in) ? "Log out" : "Log in";
    m.ra[RA_PASSWORD].placeholder = svc_call(services.ach.ach_token_saved) ? "(token saved)" : nullptr;
    const char *user = svc_call(services.ach.ach_username);
    // Fills the box only while it is empty, so a name being typed is not overwritten, although
    // draw_menu calls this for each picture of the tab.
    if (!m.ra_user[0] && user && *user) snprintf(m.ra_user, sizeof m.ra_user, "%s", user);
    const char *status = svc_call(services.ach.ach_status);
    if (!status) status = "Achievements are not part of this build.";
    int unlocked = 0, total = 0, points = 0;
    if (svc_call(services.ach.ach_game_progress, &unlocked, &total, &points))
        snprintf(m.ra[RA_STATUS].text, sizeof m.ra[RA_STATUS].text, "%.200s\n%d of %d achievements unlocked, %d points",
                 status, unlocked, total, points);
    else
        snprintf(m.ra[RA_STATUS].text, sizeof m.ra[RA_STATUS].text, "%.300s", status);
}

void refresh_update_items() {
    menu_record &m = menu;
    update_status st{};
    // have tells whether st was filled. Without an answer the button is labelled as for
    // UPDATE_IDLE and the message stays empty.
    int have = svc_call(services.update.update_poll, &st);
    const char *version = svc_call(services.update.update_version);
    const char *edition = svc_call(services.update.update_edition);
    if (version)
        snprintf(m.upd[UPDATES_VERSION].text, sizeof m.upd[UPDATES_VERSION].text,
                 "This is version %s (%s). New versions are published on GitHub; checking asks it for the newest "
                 "release.",
                 version, edition ? edition : "");
    else
        snprintf(m.upd[UPDATES_VERSION].text, sizeof m.upd[UPDATES_VERSION].text, "This build does not update itself.");
    char offered[32];
    // Text from the network: printable ASCII only.
    plat_printable(offered, sizeof offered, st.version);
    switch (have ? st.state : UPDATE_IDLE) {
    case UPDATE_CHECKING: m.upd[UPDATES_BUTTON].label = "Checking..."; break;
    case UPDATE_AVAILABLE:
        if (st.can_install) {
            // The label is built in the menu record because offered ends with this function, while
            // the row's label is still needed for drawing.
            snprintf(m.install_label, sizeof m.install_label, "Install version %s", offered);
            m.upd[UPDATES_BUTTON].label = m.install_label;
        } else {
            m.upd[UPDATES_BUTTON].label = "Open the download page";
        }
        break;
    case UPDATE_INSTALLING: m.upd[UPDATES_BUTTON].label = "Installing..."; break;
    case UPDATE_INSTALLED: m.upd[UPDATES_BUTTON].label = "Restart now"; break;
    default: m.upd[UPDATES_BUTTON].label = "Check for updates"; break;
    }
    plat_printable(m.upd[UPDATES_MESSAGE].text, sizeof m.upd[UPDATES_MESSAGE].text, have ? st.message : "");
}

int open_release_page(const char *url) {
    // The address must pass update_page_allowed before the system is asked to open it. The result
    // is 1 when SDL took the request, else 0.
    if (!url || !svc_call(services.update.update_page_allowed, url)) {
        osd("The download page address was refused");
        return 0;
    }
    return SDL_OpenURL(url) == 0;
}

// A waiting patch switch goes in with a power-on; otherwise `otherwise` runs.
static void power_in_pending_patches(void (*otherwise)()) {
    // The switch goes in before the power-on so that the machine starts with the new patches;
    // achievements and patch rows are brought up to date after it.
    if (svc_call(services.patch.patch_pending)) {
        svc_call(services.patch.patch_switch, 1);
        shell_power_on();
        svc_call(services.patch.patches_and_achievements);
        svc_call(services.patch.refresh_patch_items);
    } else {
        otherwise();
    }
}

static void keys_to_defaults() {
    const app_config &d = config_defaults();
    memcpy(config.keys, d.keys, sizeof config.keys);
    memcpy(config.pads, d.pads, sizeof config.pads);
    config_write();
}

static void login_action() {
    menu_record &m = menu;
    // The button logs out or in by the present state, the same test that sets its label. The
    // password box is wiped on each path, also when a field was missing; at login that comes after
    // the call that is given it. The user name stays.
    if (svc_call(services.ach.ach_logged_in)) {
        svc_call(services.ach.ach_logout);
        plat_wipe(m.ra_pass, sizeof m.ra_pass);
    } else if (m.ra_user[0] && m.ra_pass[0]) {
        svc_call(services.ach.ach_login, (const char *)m.ra_user, (const char *)m.ra_pass);
        plat_wipe(m.ra_pass, sizeof m.ra_pass);
    } else {
        plat_wipe(m.ra_pass, sizeof m.ra_pass);
        snprintf(m.ui.status, sizeof m.ui.status, "Enter your RetroAchievements user name and password first");
    }
}

static void update_action() {
    update_status st{};
    int have = svc_call(services.update.update_poll, &st);
    int state = have ? st.state : UPDATE_IDLE;
    if (state == UPDATE_AVAILABLE) {
        if (st.can_install)
            svc_call(services.update.update_install);
        else
            open_release_page(st.page);
    } else if (state == UPDATE_INSTALLED) {
        shell.restart_after_quit = 1;
        shell.running = 0;
    } else {
        svc_call(services.update.update_check);
    }
    refresh_update_items();
}

// The menu does not draw the on-screen message: what a row's action says goes
// into the status line as well, until the next refresh of the ROM rows.
static int said_in_status(int (*action)()) {
    // Cleared first, so that a text found afterwards comes from this action; if the action says
    // nothing, its message does not touch the status line.
    osd_text[0] = 0;
    osd_until = 0;
    int result = action();
    if (osd_text[0]) snprintf(menu.ui.status, sizeof menu.ui.status, "%s", osd_text);
    return result;
}

static void activated(int id) {
    switch (id) {
    case ID_START: start_game(); break;
    case ID_RESET:
        if (!rom.ok) break;
        power_in_pending_patches(nes_reset);
        svc_call(services.ach.ach_reset);
        history_reset();
        // Set before start_game, which would otherwise take this for a first start and power the
        // machine on again.
        shell.game_started = 1;
        start_game();
        break;
    case ID_SAVE:
        if (!rom.ok) break;
        said_in_status([] {
            state_save();
            return 0;
        });
        break;
    case ID_LOAD:
        if (said_in_status(state_load)) start_game();
        break;
    case ID_END_GAME:
        if (!rom.ok) break;
        battery_check(1);
        power_in_pending_patches(shell_power_on);
        svc_call(services.ach.ach_reset);
        history_reset();
        // With this at 0 the row reads "Start game" again, the machine runs behind the menu once
        // more and the next start powers on. It must come before refresh_rom_items, which sets
        // that label.
        shell.game_started = 0;
        refresh_rom_items();
        ui_select_first(&menu.ui);
        break;
    case ID_QUIT: shell.running = 0; break;
    case ID_CHOOSE_ROM: choose_rom(); break;
    case ID_KEYS_DEFAULT: keys_to_defaults(); break;
    case ID_LOGIN: login_action(); break;
    case ID_UPDATE: update_action(); break;
    case ID_COMPARE_PATCHES: svc_call(services.patch.compare_patches); break;
    default: break;
    }
}

// The row has already stored the new value; this makes it take effect. Graphics and slot changes
// are left to apply_graphics and select_slot, while most other ids write the settings here.
static void changed(int id) {
    switch (id) {
    case ID_GRAPHICS: apply_graphics(); break;
    case ID_LATENCY:
        audio_out_set_preset(config.audio_latency);
        config_write();
        break;
    case ID_SLOT: select_slot(config.state_slot); break;
    case ID_HARDCORE:
        svc_call(services.ach.ach_set_hardcore, (int)config.ra_hardcore);
        if (config.ra_hardcore) history_reset();
        config_write();
        break;
    case ID_LOGIN_ENTRY: break;
    case ID_PATCH_ROW:
        svc_call(services.patch.patch_row_changed);
        config_write();
        break;
    default: config_write(); break;
    }
}

void menu_action(ui_result result) {
    // Taken before the action, to notice whether saving the settings went from working to failing
    // or back during it. If it was failing before and differs now, saving works again.
    int failing = config_writes_failing();
    switch (ui_result_what(result)) {
    case UI_CLOSE:
        // Closing the menu leads back only into a started game; otherwise the menu stays, since
        // there is nothing to return to.
        if (rom.ok && shell.game_started) start_game();
        break;
    case UI_CHANGED: changed(ui_result_id(result)); break;
    case UI_ACTIVATED: activated(ui_result_id(result)); break;
    default: break;
    }
    // The menu does not draw the on-screen message: that the settings stopped
    // (or started again) being saved goes into the status line at once.
    if (config_writes_failing() != failing)
        snprintf(menu.ui.status, sizeof menu.ui.status, "%s", failing ? CONFIG_SAVED_AGAIN : config_notice);
}

void start_game() {
    if (!rom.ok) {
        menu_show_tab(TAB_ROM);
        return;
    }
    // Only a first start powers the machine on and clears the history. A resumed game skips this
    // block and goes on from where the menu stopped it.
    if (!shell.game_started) {
        if (svc_call(services.patch.patch_pending)) {
            svc_call(services.patch.patch_switch, 1);
            svc_call(services.patch.patches_and_achievements);
            svc_call(services.patch.refresh_patch_items);
        }
        shell_power_on();
        svc_call(services.ach.ach_reset);
        history_reset();
    }
    shell.game_started = 1;
    shell.state = SHELL_PLAYING;
    // The button that chose the row may still be down. A, B, Select and Start held now are put
    // into suppress_mask, directions are not: with Start and Right held the mask is NES_START
    // alone. A pad_override of 0 or more takes the place of the real devices.
    nes_buttons held = controls.pad_override >= 0 ? (nes_buttons)controls.pad_override
                                             : (nes_buttons)(input_read(config.keys, config.pads) | touchpad_buttons());
    controls.suppress_mask = held & (NES_A | NES_B | NES_SELECT | NES_START);
    audio_out_clear();
}

// Comes up on the Play tab whatever was open before, so a caller that wants another tab chooses it
// afterwards. Touches still held are released, and sound left from the game is cleared.
void open_menu() {
    shell.state = SHELL_MENU;
    touchpad_release_all();
    menu.ui.mode = UI_MODE_NORMAL;
    // The menu saw no pointer motion during play: where the pointer is, the
    // next mouse event tells.
    menu.ui.pointer_in = 0;
    menu_show_tab(TAB_PLAY);
    refresh_rom_items();
    audio_out_clear();
}

static void fill(SDL_Renderer *r, int x, int y, int w, int h, Uint8 cr, Uint8 cg, Uint8 cb, Uint8 ca) {
    SDL_SetRenderDrawColor(r, cr, cg, cb, ca);
    SDL_Rect rect = {x, y, w, h};
    SDL_RenderFillRect(r, &rect);
}

// The launcher picture scaled to cover the whole output, keeping its shape.
static void draw_cover(SDL_Renderer *r, int ow, int oh) {
    // The picture is first fitted to the width and, if that leaves it too low, to the height; what
    // sticks out is cut evenly. A 1024x768 picture on 1920x1080 becomes 1920x1440 at y -180. On
    // 800x1000 it would be just 600 high, so it becomes 1333x1000 at x -266. bg_h must not be 0,
    // which draw_menu tests.
    double shape = (double)shell.bg_w / shell.bg_h;
    int h = (int)(ow / shape + 0.5);
    SDL_Rect dst;
    if (h < oh) {
        int w = (int)(oh * (double)shell.bg_w / shell.bg_h + 0.5);
        dst = SDL_Rect{(ow - w) / 2, 0, w, oh};
    } else {
        dst = SDL_Rect{0, (oh - h) / 2, ow, h};
    }
    SDL_RenderCopy(r, shell.bg_tex, nullptr, &dst);
}

void draw_menu() {
    SDL_Renderer *r = shell.renderer;
    if (!r) return;
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(r, &ow, &oh);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r, 14, 18, 22, 255);
    SDL_RenderClear(r);
    // -1 means that no picture lies behind the menu; then no veil is drawn and ui.overlay is 0.
    int veil = -1;
    bool have_bg = shell.bg_tex && shell.bg_w > 0 && shell.bg_h > 0;
    if (rom.ok) {
        if (menu.ui.tab == TAB_GRAPHICS) {
            // This tab shows the game with the player's settings under a thin veil of 50 out of
            // 255, about a fifth dark, so that a change can be seen at once. The other tabs use
            // 105 before a game starts and 185, about 73 percent, once it has.
            draw_game_ex(r, 0);
            veil = 50;
        } else if (have_bg) {
            draw_cover(r, ow, oh);
            veil = shell.game_started ? 185 : 105;
        } else {
            draw_game_ex(r, shell.game_started ? 0 : 1);
            veil = shell.game_started ? 185 : 105;
        }
    } else if (have_bg) {
        draw_cover(r, ow, oh);
        veil = 105;
    }
    if (veil >= 0) {
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
        fill(r, 0, 0, ow, oh, 8, 12, 16, (Uint8)veil);
    }
    menu.ui.overlay = veil >= 0;
    // These two tabs show values that can change without a key press, so their rows are renewed
    // for each picture, before ui_draw reads them.
    if (menu.ui.tab == TAB_ACHIEVEMENTS) refresh_ra_items();
    if (menu.ui.tab == TAB_GRAPHICS) refresh_gfx_info();
    ui_draw(r, &menu.ui, ow, oh);
    osd_draw_overlays(r, 0);
}
