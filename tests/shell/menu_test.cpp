// The menu's actions with counting stand-ins for the services, the picture
// hints of the Graphics tab and its rows.
#include "tests/shell/shell_kit.h"

#include <map>

namespace {

std::map<std::string, int> calls;
int pending_patch;
int logged_in;
update_status update_now;

void count(const char *name) { calls[name]++; }

// Clears the tally and the answers first, so that a test starts from nothing pending, nobody
// logged in and a blank update status, whatever ran before it.
void install_fakes() {
    calls.clear();
    pending_patch = 0;
    logged_in = 0;
    update_now = update_status{};
    services.patch.patch_pending = [] { return pending_patch; };
    services.patch.patch_switch = [](int) { count("patch_switch"); };
    services.patch.patches_and_achievements = [] { count("patches_and_achievements"); };
    services.patch.refresh_patch_items = [] { count("refresh_patch_items"); };
    services.patch.compare_patches = [] { count("compare_patches"); };
    services.patch.patch_row_changed = [] { count("patch_row_changed"); };
    services.ach.ach_reset = [] { count("ach_reset"); };
    // Counted under two names, so that a test sees which way hardcore was switched and not just
    // that it was.
    services.ach.ach_set_hardcore = [](int on) { count(on ? "hardcore_on" : "hardcore_off"); };
    services.ach.ach_logged_in = [] { return logged_in; };
    services.ach.ach_login = [](const char *, const char *) { count("login"); };
    services.ach.ach_logout = [] { count("logout"); };
    // Hands out a copy of update_now: a test steers the button by setting update_now before it
    // refreshes the row or presses it.
    services.update.update_poll = [](update_status *out) {
        *out = update_now;
        return 1;
    };
    services.update.update_check = [] { count("update_check"); };
    services.update.update_install = [] { count("update_install"); };
    // Refuses whatever page it is asked about; the count shows that the page was put to the
    // service.
    services.update.update_page_allowed = [](const char *) {
        count("page_checked");
        return 0;
    };
}

// A result carries the row's id above bit 32 and the event in the low bits. The cast comes before
// the shift because shifting a 32-bit int by 32 places is undefined.
ui_result act(int id) { return (ui_result)id << 32 | UI_ACTIVATED; }
ui_result changed(int id) { return (ui_result)id << 32 | UI_CHANGED; }

// One continuous walk through the menu: the steps build on the shell state, the config and the
// tally that earlier ones leave, so their order matters.
TEST_F(Shell, MenuActions) {
    install_fakes();
    ASSERT_EQ(load_rom_file(cart_path().c_str()), 1);

    // Close does not start a game that was never started.
    menu_action(UI_CLOSE);
    EXPECT_EQ(shell.state, SHELL_MENU);
    menu_action(act(ID_START));
    EXPECT_EQ(shell.state, SHELL_PLAYING);
    EXPECT_EQ(shell.game_started, 1);
    open_menu();
    menu_action(UI_CLOSE); // now it resumes
    EXPECT_EQ(shell.state, SHELL_PLAYING);

    // End game: the launcher again, and Close no longer resumes.
    open_menu();
    menu_action(act(ID_END_GAME));
    EXPECT_EQ(shell.state, SHELL_MENU);
    EXPECT_EQ(shell.game_started, 0);
    menu_action(UI_CLOSE);
    EXPECT_EQ(shell.state, SHELL_MENU);

    // Reset starts play; with a patch waiting it goes in with a power-on.
    calls.clear();
    // With the tally just cleared, the counts of exactly 1 below belong to this reset alone.
    pending_patch = 1;
    menu_action(act(ID_RESET));
    EXPECT_EQ(shell.state, SHELL_PLAYING);
    EXPECT_EQ(calls["patch_switch"], 1);
    EXPECT_EQ(calls["patches_and_achievements"], 1);
    EXPECT_EQ(calls["ach_reset"], 1);
    pending_patch = 0;

    // Settings rows save the file at once.
    open_menu();
    // With the old file gone, finding the value afterwards proves that this very action wrote it.
    unlink((dir / "brenn.ini").c_str());
    // menu_action is only told that a row changed, so the test puts the new value in place itself,
    // before the report.
    config.volume = 55;
    menu_action(changed(ID_VOLUME));
    EXPECT_NE(read_text(dir / "brenn.ini").find("volume=55"), std::string::npos);
    unlink((dir / "brenn.ini").c_str());
    config.keys[0] = SDLK_k;
    menu_action(changed(ID_KEY));
    // The line breaks on both sides make this match a whole line, not the tail of a longer key
    // name that ends in "a".
    EXPECT_NE(read_text(dir / "brenn.ini").find("\na=K\n"), std::string::npos);

    // Hardcore on: the service is told, the history and chord ring are emptied.
    controls.chord_count = 4;
    config.ra_hardcore = 1;
    menu_action(changed(ID_HARDCORE));
    EXPECT_EQ(calls["hardcore_on"], 1);
    // It stood at 4 before the action, so 0 can only come from the emptying.
    EXPECT_EQ(controls.chord_count, 0);

    menu_action(act(ID_COMPARE_PATCHES));
    EXPECT_EQ(calls["compare_patches"], 1);
    menu_action(changed(ID_PATCH_ROW));
    EXPECT_EQ(calls["patch_row_changed"], 1);

    menu_action(act(ID_QUIT));
    EXPECT_EQ(shell.running, 0);
}

TEST_F(Shell, TheMenuOpenedFromPlayHighlightsNoRowUntilThePointerMoves) {
    // The menu sees no mouse motion during play: the place its pointer had
    // then tells nothing of where the pointer is now.
    install_fakes();
    use_output(640, 480);
    ASSERT_EQ(load_rom_file(cart_path().c_str()), 1);
    // item_rects holds the places of the last drawing, so the tab must be shown and drawn before
    // the row's place is read.
    menu_show_tab(TAB_PLAY);
    draw_menu();
    const SDL_Rect start = menu.ui.item_rects[PLAY_START];
    ASSERT_GT(start.w, 0);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = start.x + 20;
    e.motion.y = start.y + start.h / 2;
    loop_handle_event(e);
    EXPECT_EQ(menu.ui.hover_item, PLAY_START);
    menu_action(act(ID_START));
    ASSERT_EQ(shell.state, SHELL_PLAYING);
    open_menu();
    draw_menu();
    // The same tab is drawn at the same size, so the old pointer place would still fall on the
    // Start row if it were kept.
    EXPECT_EQ(menu.ui.hover_item, -1);
    // One pixel is enough, and it leaves the pointer inside the same row.
    e.motion.x += 1;
    loop_handle_event(e);
    EXPECT_EQ(menu.ui.hover_item, PLAY_START);
    font_quit();
}

TEST_F(Shell, LoginWipesThePasswordEveryTime) {
    install_fakes();
    // A null call means that neither login nor logout may reach the service; status_set tells
    // whether the hint to fill in both fields is due.
    struct row { const char *user, *pass; int logged_in; const char *call; bool status_set; };
    const row rows[] = {
        {"ann", "secret", 0, "login", false},
        {"", "secret", 0, nullptr, true},
        {"ann", "", 0, nullptr, true},
        {"ann", "secret", 1, "logout", false},
    };
    for (const row &r : rows) {
        calls.clear();
        logged_in = r.logged_in;
        // Emptied for each row, so that a hint left by an earlier one is not taken for this one's.
        menu.ui.status[0] = 0;
        snprintf(menu.ra_user, sizeof menu.ra_user, "%s", r.user);
        memset(menu.ra_pass, 'x', sizeof menu.ra_pass); // every byte must be wiped, not just the first
        // Overwrites only the start of the buffer: "secret" takes 7 bytes with its terminator, and
        // the x's stay behind it.
        snprintf(menu.ra_pass, sizeof menu.ra_pass, "%s", r.pass);
        menu_action(act(ID_LOGIN));
        for (size_t i = 0; i < sizeof menu.ra_pass; i++) ASSERT_EQ(menu.ra_pass[i], 0) << i;
        if (r.call) {
            EXPECT_EQ(calls[r.call], 1) << r.call;
        }
        // The sum catches the wrong service being called beside the right one, and any call at all
        // where none is due.
        EXPECT_EQ(calls["login"] + calls["logout"], r.call ? 1 : 0);
        EXPECT_EQ(std::string(menu.ui.status) == "Enter your RetroAchievements user name and password first",
                  r.status_set);
    }
}

TEST_F(Shell, UpdateButtonByState) {
    install_fakes();
    struct row { int state, can_install; const char *label, *call; };
    const row rows[] = {
        {UPDATE_IDLE, 0, "Check for updates", "update_check"},
        {UPDATE_CURRENT, 0, "Check for updates", "update_check"},
        {UPDATE_ERROR, 0, "Check for updates", "update_check"},
        {UPDATE_AVAILABLE, 1, "Install version 9.9.9[2J", "update_install"}, // the escape byte is not shown
        {UPDATE_AVAILABLE, 0, "Open the download page", "page_checked"},
        {UPDATE_CHECKING, 0, "Checking...", "update_check"},
    };
    for (const row &r : rows) {
        calls.clear();
        update_now = update_status{};
        update_now.state = r.state;
        update_now.can_install = r.can_install;
        snprintf(update_now.version, sizeof update_now.version, "9.9.9\x1b[2J");
        snprintf(update_now.page, sizeof update_now.page, "https://elsewhere.example/x");
        // The label is made from what update_poll hands out, so the refresh has to follow the
        // changes to update_now.
        refresh_update_items();
        EXPECT_STREQ(menu.upd[UPDATES_BUTTON].label, r.label);
        menu_action(act(ID_UPDATE));
        EXPECT_EQ(calls[r.call], 1) << r.state;
    }
    // A page the updater does not vouch for is not opened.
    EXPECT_EQ(open_release_page("file:///etc/passwd"), 0);
    // Installed: "Restart now" ends the loop and asks for the restart.
    update_now.state = UPDATE_INSTALLED;
    // No refresh comes between the new state and the press, so the action has to pick up the state
    // itself.
    menu_action(act(ID_UPDATE));
    EXPECT_EQ(shell.running, 0);
    EXPECT_EQ(shell.restart_after_quit, 1);
}

TEST_F(Shell, GraphicsRowsAndPictureHints) {
    // The expected numbers follow from 240 picture lines, or 224 with overscan set. Fit in
    // 1920x1080 at 4:3: 1080 / 224 gives 4.8x, and 1080 x 4/3 is 1440 wide. Integer in 640x480:
    // 480 / 224 is 2.14, rounded down to 2, so 448 high and 597 wide. Without the crop, 600 / 240
    // gives 2.5x. A res_w of 0 means that no resolution is chosen.
    struct row { int w, h, mode, res_w, res_h, scaling, aspect, overscan; const char *text; };
    const row rows[] = {
        {1920, 1080, 1, 0, 0, 1, 1, 1,
         "Picture 1440x1080 in the 1920x1080 screen (4.8x).\nBars at the sides: the picture is taller than the "
         "screen. The 16:9 (widescreen) aspect matches its shape."},
        {640, 480, 0, 0, 0, 0, 1, 1,
         "Picture 597x448 in the 640x480 window (2.0x).\nBorders: Integer only uses whole multiples. Fit uses the "
         "whole height."},
        {896, 700, 0, 0, 0, 0, 1, 1,
         "Picture 896x672 in the 896x700 window (3.0x).\nInteger rounds down to a whole multiple. Fit fills the "
         "window."},
        {800, 600, 0, 0, 0, 1, 1, 0, "Picture 800x600 in the 800x600 window (2.5x)."},
        {800, 600, 0, 0, 0, 1, 2, 1,
         "Picture 800x450 in the 800x600 window (2.0x).\nBars above and below: the picture is wider than the "
         "window. The 4:3 (CRT) aspect matches its shape."},
        {1280, 720, 1, 1280, 720, 2, 1, 1, "Picture 1280x720 in the 1280x720 render size (3.2x)."},
        // Exclusive mode on the dummy display, whose only mode is 1024x768.
        {1024, 768, 2, 1000, 700, 1, 1, 1,
         "Picture 1024x768 in the 1024x768 display mode (3.4x).\nThis display has no 1000x700 mode, so its 1024x768 "
         "mode is used. Fullscreen (not exclusive) renders at the chosen size instead."},
        {1024, 768, 2, 1024, 768, 1, 1, 1, "Picture 1024x768 in the 1024x768 display mode (3.4x)."},
    };
    // Stays at 320x240 throughout, while the sizes in the hints follow the surface that the
    // renderer draws on.
    shell.window = SDL_CreateWindow("hints", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
    ASSERT_NE(shell.window, nullptr) << SDL_GetError();
    for (const row &r : rows) {
        // The renderer goes before its surface, since a software renderer keeps drawing into the
        // surface it was made for.
        SDL_DestroyRenderer(shell.renderer);
        SDL_FreeSurface(surface);
        surface = SDL_CreateRGBSurfaceWithFormat(0, r.w, r.h, 32, SDL_PIXELFORMAT_ARGB8888);
        shell.renderer = SDL_CreateSoftwareRenderer(surface);
        config.display_mode = r.mode;
        config.res_w = r.res_w;
        config.res_h = r.res_h;
        config.scaling = r.scaling;
        config.aspect = r.aspect;
        config.overscan = r.overscan;
        refresh_gfx_info();
        // gfx_all keeps a row at its fixed index even when the shown list, gfx, leaves one out, so
        // the hint is found here in both cases.
        EXPECT_STREQ(menu.gfx_all[GFX_PICTURE_INFO].text, r.text);
        // The window size row is left out while a resolution is chosen.
        EXPECT_EQ(menu.tabs[TAB_GRAPHICS].count, r.res_w > 0 ? GFX_ROWS - 1 : GFX_ROWS);
    }
    SDL_DestroyWindow(shell.window);
    shell.window = nullptr;
    // Choosing auto again brings the row back; a selection beyond the rows moves to the last.
    menu.tabs[TAB_GRAPHICS].sel = GFX_ROWS - 1;
    config.res_w = 1280;
    refresh_gfx_info();
    // With one row left out, GFX_ROWS - 1 rows remain and the last index is GFX_ROWS - 2.
    EXPECT_EQ(menu.tabs[TAB_GRAPHICS].sel, GFX_ROWS - 2);
    // The rows after the missing one move up by one, so its slot now holds the row that followed
    // it.
    EXPECT_STREQ(menu.gfx[GFX_WINDOW_SIZE].label, "Scaling");
    config.res_w = 0;
    refresh_gfx_info();
    EXPECT_STREQ(menu.gfx[GFX_WINDOW_SIZE].label, "Window size");
}

} // namespace
