// The menu's texts stay inside the window and clear of each other at every
// window size the Graphics tab offers (each window size with each aspect ratio,
// with and without the overscan crop), at the smallest window the program
// allows, at windows taller than wide and at one that a window manager let
// shrink below that smallest size: every tab without a ROM (with the touch
// controls' texts), in the launcher and in the game's menu, and every row
// selected in turn (key rows also while capturing, entry rows also while
// editing a long text). The font reports each text it draws; its letters'
// box, clipped where the drawing is clipped (the row panel clips its rows),
// must lie inside the window, must not be cut at its sides, must not meet
// another text's box, and must stand at least one character cell from any
// text beside it on its line. Every row must come whole into view when
// selected, with its label whole and its value whole or shortened with a
// visible "...", and answer the mouse there; every row of every tab, the
// paragraphs between rows too, must come whole into view as Up and Down go
// round the tab; and so must every row of a Patches tab with as many patches
// as the program takes. In the game, with the touch controls on, the
// on-screen message and the achievement toast (short and long) stay inside the
// window, clear of every
// control. The 1x pictures and those of the other shapes are written as PNG
// files to "menu-pictures" in the build folder, so that they can be looked at.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/convert.h"
#include "app/draw.h"
#include "app/palette.h"
#include "app/png.h"
#include "core/ppu.h"
#include "frontend/font.h"
#include "frontend/touchpad.h"
#include "patch/patch_list.h"
#include "platform/plat_file.h"
#include "tests/shell/shell_kit.h"

namespace {

struct drawn_text {
    SDL_Rect box;     // its letters (with shadow or outline), as far as they show, in layout pixels
    bool cut_at_side; // the clip rectangle cut it on the left or right
    bool whole;       // nothing of it was clipped
    int scale;
    float view;       // the renderer's scale: output pixels per layout pixel
    std::string text;
};

std::vector<drawn_text> texts;

void watch(SDL_Renderer *renderer, int x, int y, int scale, int edge, const char *text) {
    std::string t = text;
    size_t first = t.find_first_not_of(' ');
    if (first == std::string::npos) return;
    size_t last = t.find_last_not_of(' ');
    SDL_Rect box = {x + (int)first * 6 * scale, y, (int)(last + 1 - first) * 6 * scale - scale, 7 * scale};
    if (edge == FONT_SHADOW) {
        box.w += scale;
        box.h += scale;
    } else if (edge == FONT_OUTLINE) {
        box = SDL_Rect{box.x - scale, box.y - scale, box.w + 2 * scale, box.h + 2 * scale};
    }
    bool cut = false, whole = true;
    if (SDL_RenderIsClipEnabled(renderer)) {
        SDL_Rect clip, seen;
        SDL_RenderGetClipRect(renderer, &clip);
        if (!SDL_IntersectRect(&box, &clip, &seen)) return; // not drawn at all
        cut = seen.x != box.x || seen.w != box.w;
        whole = SDL_RectEquals(&seen, &box);
        box = seen;
    }
    float sx = 1, sy = 1;
    SDL_RenderGetScale(renderer, &sx, &sy);
    EXPECT_EQ(sx, sy) << "\"" << t << "\" drawn out of shape";
    texts.push_back(drawn_text{box, cut, whole, scale, sx, t.substr(first, last + 1 - first)});
}

std::string show(const drawn_text &t) {
    char buf[96];
    snprintf(buf, sizeof buf, " at %d,%d %dx%d", t.box.x, t.box.y, t.box.w, t.box.h);
    return "\"" + t.text + "\"" + buf;
}

// The "<" and ">" around a value belong to it, and the scroll marks stand
// in the row panel's margin: only their letters must stay clear of others.
bool opens_value(const drawn_text &t) { return t.text == "<"; }
bool closes_value(const drawn_text &t) { return t.text == ">"; }
bool scroll_mark(const drawn_text &t) { return t.text == "^" || t.text == "v"; }

// Whether two texts beside each other on a line stand less than a character
// cell (6 x scale pixels) apart.
bool too_close(const drawn_text &a, const drawn_text &b) {
    if (a.box.y >= b.box.y + b.box.h || b.box.y >= a.box.y + a.box.h) return false; // not on one line
    const drawn_text &left = a.box.x <= b.box.x ? a : b, &right = a.box.x <= b.box.x ? b : a;
    if (scroll_mark(left) || scroll_mark(right) || opens_value(left) || closes_value(right)) return false;
    const int gap = right.box.x - (left.box.x + left.box.w);
    return gap < 6 * std::max(a.scale, b.scale);
}

// Fails for a text outside the window or cut at its side, for two texts that
// meet, and for two texts on a line less than a character cell apart. Returns
// the number of faults.
int expect_clear(int w, int h, const std::string &what) {
    int faults = 0;
    for (size_t i = 0; i < texts.size() && faults < 8; i++) {
        const drawn_text &a = texts[i];
        const float f = a.view;
        if (a.box.x * f < 0 || a.box.y * f < 0 || (a.box.x + a.box.w) * f > w + 0.01f ||
            (a.box.y + a.box.h) * f > h + 0.01f) {
            ADD_FAILURE() << what << ": " << show(a) << " leaves the " << w << "x" << h << " window";
            faults++;
        }
        if (a.cut_at_side) {
            ADD_FAILURE() << what << ": " << show(a) << " is cut at its side";
            faults++;
        }
        for (size_t j = i + 1; j < texts.size(); j++) {
            if (SDL_HasIntersection(&a.box, &texts[j].box)) {
                ADD_FAILURE() << what << ": " << show(a) << " meets " << show(texts[j]);
                faults++;
            } else if (too_close(a, texts[j])) {
                ADD_FAILURE() << what << ": " << show(a) << " is less than a character cell from " << show(texts[j]);
                faults++;
            }
        }
    }
    return faults;
}

// Runs of spaces as one.
std::string words(const std::string &s) {
    std::string out;
    for (char c : s)
        if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The texts drawn inside the rectangle, in drawing order, one space apart.
// (r in output pixels, as the menu's hit rectangles are.)
std::string texts_in(const SDL_Rect &r) {
    std::string out;
    for (const drawn_text &t : texts) {
        const float f = t.view;
        int x0 = (int)(t.box.x * f), y0 = (int)(t.box.y * f);
        SDL_Rect box = {x0, y0, (int)((t.box.x + t.box.w) * f) - x0, (int)((t.box.y + t.box.h) * f) - y0}, in;
        if (SDL_IntersectRect(&box, &r, &in) && SDL_RectEquals(&in, &box)) out += (out.empty() ? "" : " ") + t.text;
    }
    return words(out);
}

// The text without its spaces.
std::string letters(const std::string &s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

// One window: a window size (1-6) with an aspect ratio and the overscan crop,
// or (size 0) a window of w x h pixels.
struct window_case {
    int size, aspect, overscan;
    int w = 0, h = 0;
};

std::string case_name(const testing::TestParamInfo<window_case> &info) {
    const window_case &c = info.param;
    if (!c.size && c.w == DISPLAY_MIN_W && c.h == DISPLAY_MIN_H) return "Smallest";
    if (!c.size) {
        std::string shape = std::to_string(c.w) + "x" + std::to_string(c.h);
        return c.w < DISPLAY_MIN_W || c.h < DISPLAY_MIN_H ? "BelowTheSmallest" + shape : "Shape" + shape;
    }
    const char *aspects[] = {"Square", "Crt", "Wide16x9", "Wide16x10"};
    return std::to_string(c.size) + "x" + aspects[c.aspect] + (c.overscan ? "Cropped" : "Full");
}

std::vector<window_case> every_window() {
    // The smallest window, windows taller than wide (a resolution of that
    // shape, a window dragged to it, a phone's screen), a common resolution,
    // and one below the smallest size, where no window manager kept the
    // window from shrinking.
    std::vector<window_case> all = {{0, 0, 0, DISPLAY_MIN_W, DISPLAY_MIN_H}, {0, 0, 0, 256, 480},
                                    {0, 0, 0, 256, 600},                     {0, 0, 0, 480, 854},
                                    {0, 0, 0, 256, 1080},                    {0, 0, 0, 1280, 720},
                                    {0, 0, 0, 200, 150}};
    for (int size = 1; size <= 6; size++)
        for (int aspect = 0; aspect < 4; aspect++)
            for (int overscan = 0; overscan < 2; overscan++) all.push_back({size, aspect, overscan});
    return all;
}

// The short message the program shows most, and the longest one it may show.
const char SHORT_MESSAGE[] = "State saved to slot 1";
const std::string LONG_MESSAGE = "Could not write " + std::string(60, 'x') +
                                 "/a folder with a long name/and another one below it/saves/cart.state1, "
                                 "so the state of slot 1 was not saved and the old one is kept as it was";

// The text as shown reads whole, or as its start followed by "...".
bool whole_or_shortened(const std::string &shown, const std::string &whole) {
    return shown == whole || (shown.size() > 3 && shown.compare(shown.size() - 3, 3, "...") == 0 &&
                              whole.compare(0, shown.size() - 3, shown, 0, shown.size() - 3) == 0);
}

// An achievement's text as long as the service may send one.
const char LONG_TOAST[] = "The Longest Title That Anyone Ever Gave To A Small Deed In A Long Game, Told In Full (+25)";

class MenuLayout : public Shell, public testing::WithParamInterface<window_case> {
protected:
    int w = 0, h = 0;
    bool pictures = false;

    void SetUp() override {
        Shell::SetUp();
        services_install(); // the tabs filled as the program fills them
        nes_palette_build(palette); // as start-up builds it
        const window_case &c = GetParam();
        if (c.size) {
            config.window_size = c.size;
            config.aspect = c.aspect;
            config.overscan = c.overscan;
            config_window_size_idx = c.size - 1;
            window_size_for_config(&w, &h);
        } else {
            w = c.w;
            h = c.h;
        }
        pictures = c.size <= 1;
        use_output(w, h); // at the window's size
        build_res_list(0); // the resolutions of the (dummy) display, as start-up lists them
        build_menu();
        font_set_observer(watch);
    }
    void TearDown() override {
        font_set_observer(nullptr);
        touchpad_enable(0);
        scan_patches(); // the built-in patches again, after the test's list
        draw_shutdown(); // the game's textures go before their renderer
        font_quit();
        services = shell_services{};
        Shell::TearDown();
    }

    // The whole menu with its background, or (rows) the toolkit's drawing
    // alone: the same texts in the same places, without the game's picture,
    // into a one-pixel viewport (the places are the window's, and the many
    // drawings of the rows cost next to no pixels).
    void draw(const std::string &what, bool rows = false) {
        texts.clear();
        if (rows) {
            if (menu.ui.tab == TAB_GRAPHICS) refresh_gfx_info();
            if (menu.ui.tab == TAB_ACHIEVEMENTS) refresh_ra_items();
            SDL_Rect pixel = {0, 0, 1, 1};
            SDL_RenderSetViewport(shell.renderer, &pixel);
            ui_draw(shell.renderer, &menu.ui, w, h);
            SDL_RenderSetViewport(shell.renderer, nullptr);
        } else {
            draw_menu();
        }
        expect_clear(w, h, what);
    }

    void write_picture(const std::string &name) {
        std::vector<uint32_t> px((size_t)w * h);
        ASSERT_EQ(SDL_RenderReadPixels(shell.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), w * 4), 0);
        const std::string folder = std::string(HALVRETH_BUILD_DIR) + "/menu-pictures";
        ASSERT_TRUE(plat_make_dir(folder.c_str()));
        char file[160];
        snprintf(file, sizeof file, "%s/%dx%d-%s.png", folder.c_str(), w, h, name.c_str());
        EXPECT_EQ(png_write_rgb32(file, px.data(), w, h), 0) << file;
    }

    void every_tab(const std::string &state) {
        for (int tab = 0; tab < UI_MAX_TABS; tab++) {
            menu_show_tab(tab);
            std::string what = state + ", tab " + menu.tabs[tab].name;
            draw(what);
            if (pictures) {
                std::string name = state + "-" + std::to_string(tab);
                name.erase(std::remove(name.begin(), name.end(), ','), name.end());
                std::replace(name.begin(), name.end(), ' ', '-');
                write_picture(name);
            }
        }
    }

    // Selects each row of the tab in turn: it comes whole into view with its
    // label whole and its value whole or shortened with a mark, and the mouse
    // finds it there.
    void every_row(int tab, const std::string &state) {
        menu_show_tab(tab);
        ui_tab &t = menu.tabs[tab];
        for (int i = 0; i < t.count; i++) {
            ui_item &item = t.items[i];
            if (item.kind == UI_INFO) continue;
            std::string what = state + ", tab " + t.name + ", row \"" + (item.label ? item.label : "") + "\"";
            ASSERT_LT(i, UI_MAX_ROWS) << what << ": never measured, drawn or clickable";
            t.sel = i;
            draw(what, true);
            const SDL_Rect row = menu.ui.item_rects[i];
            ASSERT_GT(row.w, 0) << what << ": not whole in view when selected";
            point_at(row.x + row.w / 2, row.y + row.h / 2);
            EXPECT_EQ(menu.ui.hover_item, i) << what << ": the mouse does not find it";
            point_at(-1, -1);
            std::string shown = texts_in(row);
            std::string label = words(item.label ? item.label : "");
            EXPECT_EQ(shown.compare(0, label.size(), label), 0) << what << ": the label reads \"" << shown << "\"";
            if (item.kind == UI_CHOICE && item.names && item.nnames > 0) {
                int v = *item.value >= 0 && *item.value < item.nnames ? *item.value : 0;
                std::string name = words(item.names[v]);
                // After the label: the value, then its "<" and ">".
                std::string value = words(shown.substr(std::min(label.size(), shown.size())));
                if (value.size() >= 3 && value.compare(value.size() - 3, 3, "< >") == 0)
                    value = words(value.substr(0, value.size() - 3));
                size_t mark = value.rfind("...");
                bool whole = value == name;
                bool shortened = mark != std::string::npos && mark + 3 == value.size() && mark > 0 &&
                                 name.compare(0, mark, value, 0, mark) == 0;
                EXPECT_TRUE(whole || shortened) << what << ": the value reads \"" << value << "\"";
            }
            if (item.kind == UI_KEY) {
                menu.ui.mode = UI_MODE_CAPTURE;
                draw(what + ", capturing", true);
                menu.ui.mode = UI_MODE_NORMAL;
            }
            if (item.kind == UI_ENTRY && item.buf) {
                std::string typed(item.bufsize - 1, 'W');
                snprintf(item.buf, item.bufsize, "%s", typed.c_str());
                menu.ui.mode = UI_MODE_EDIT;
                draw(what + ", editing", true);
                std::string end = texts_in(menu.ui.item_rects[i]);
                const char *cursor = item.masked ? "*_" : "W_"; // the end of the text, and the cursor
                EXPECT_NE(end.find(cursor), std::string::npos) << what << ": the entry reads \"" << end << "\"";
                menu.ui.mode = UI_MODE_NORMAL;
                item.buf[0] = 0;
            }
        }
    }

    void point_at(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        ui_handle_event(&menu.ui, &e);
    }
    void press(SDL_Keycode key) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = key;
        menu_action(ui_handle_event(&menu.ui, &e));
    }

    // Goes round the tab with Down, and again with Up, from its first
    // selectable row: every row, every paragraph between rows too, comes
    // whole into view on the way.
    void every_text_by_keys(int tab, const std::string &state) {
        menu_show_tab(tab);
        const ui_tab &t = menu.tabs[tab];
        const std::string what = state + ", tab " + t.name;
        std::vector<bool> seen(t.count);
        auto look = [&](const std::string &after) {
            draw(what + after, true);
            for (int i = 0; i < std::min(t.count, UI_MAX_ROWS); i++) seen[i] = seen[i] || menu.ui.item_rects[i].w > 0;
        };
        look("");
        const int presses = 2 * t.count + 2; // round the tab, with a stop at its top or bottom on the way
        for (int k = 0; k < presses; k++) {
            press(SDLK_DOWN);
            look(", Down " + std::to_string(k + 1));
        }
        for (int k = 0; k < presses; k++) {
            press(SDLK_UP);
            look(", Up " + std::to_string(k + 1));
        }
        for (int i = 0; i < t.count; i++) {
            const ui_item &item = t.items[i];
            EXPECT_TRUE(seen[i]) << what << ": row " << i << " \""
                                 << (item.kind == UI_INFO ? std::string(item.text, strnlen(item.text, 60))
                                                          : std::string(item.label ? item.label : ""))
                                 << "\" never whole in view";
        }
    }

    // As many patches as the program takes, each with the longest label the
    // list makes, in place of the built-in ones.
    void thirty_two_patches() {
        ASSERT_GT(hacks_count(), 0);
        n_patch_entries = 0;
        for (int i = 0; i < PATCH_ENTRIES_MAX; i++) {
            patch_entry &e = patch_entries[n_patch_entries++];
            e = patch_entry{};
            e.hack = hacks_get(i % hacks_count());
            e.kind = e.hack->kind;
            e.contained_in = -1;
            snprintf(e.key, sizeof e.key, "builtin:extra%d", i + 1);
            snprintf(e.label, sizeof e.label, "Extra Patch Number %02d, Long One by Author of Patch %02d", i + 1, i + 1);
        }
        refresh_patch_items();
        ASSERT_EQ(menu.tabs[TAB_PATCHES].count, PATCH_ENTRIES_MAX + 3); // the intro, Compare and the status
    }

    // The picture's pixels.
    std::vector<uint32_t> pixels() {
        std::vector<uint32_t> px((size_t)w * h);
        EXPECT_EQ(SDL_RenderReadPixels(shell.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), w * 4), 0);
        return px;
    }
    std::vector<uint32_t> game(bool overlays) {
        SDL_SetRenderDrawColor(shell.renderer, 0, 0, 0, 255);
        SDL_RenderClear(shell.renderer);
        draw_game_ex(shell.renderer, 0);
        if (overlays) osd_draw_overlays(shell.renderer, 1);
        return pixels();
    }

    // The game with an overlay that show() puts up: its texts inside the
    // window and clear of the others, and no pixel of any control covered.
    // Gives the texts drawn, but the touch labels, in drawing order.
    std::vector<std::string> overlay_clear(const std::function<void()> &show, const std::string &what,
                                           const std::string &picture) {
        // A grey scene: the controls' dark rims differ from it as much as their
        // light faces do.
        memset(ppu.fb, 0x10, sizeof ppu.fb);
        osd_until = 0;
        texts.clear();
        const std::vector<uint32_t> bare = game(false), controls = game(true);
        texts.clear();
        show();
        const std::vector<uint32_t> shown = game(true);
        osd_until = 0;
        osd_overlay.ach_toast = nullptr;
        expect_clear(w, h, what);
        if (pictures) write_picture(picture);
        int covered = 0;
        for (size_t i = 0; i < shown.size(); i++) {
            if (controls[i] == bare[i] || shown[i] == controls[i]) continue;
            if (covered++ < 4) ADD_FAILURE() << what << ": a control is covered at " << i % w << "," << i / w;
        }
        std::vector<std::string> read;
        for (const drawn_text &t : texts)
            if (t.text != "B" && t.text != "A" && t.text != "SELECT" && t.text != "START" && t.text != "MENU")
                read.push_back(t.text);
        return read;
    }

    // The game with the message over it, reading whole or ending in "...".
    void message_clear(const std::string &message, const std::string &what, const std::string &picture) {
        const std::vector<std::string> lines = overlay_clear([&] { osd("%s", message.c_str()); }, what, picture);
        std::string read;
        for (const std::string &line : lines) read += (read.empty() ? "" : " ") + line;
        // Wrapped lines may break a word that is wider than a line: the
        // letters count. The message holds at most 199 of the text's.
        read = letters(read);
        EXPECT_TRUE(whole_or_shortened(read, letters(message.substr(0, OSD_TEXT_SIZE - 1))))
            << what << ": the message reads \"" << read << "\"";
    }

    // The game with an achievement toast over it (and the message, when one
    // is given): its title and text each reading whole or ending in "...".
    void toast_clear(const char *title, const char *text, const std::string &what, const std::string &picture,
                     const char *message = nullptr) {
        static const char *toast_title, *toast_text;
        toast_title = title;
        toast_text = text;
        std::vector<std::string> read = overlay_clear(
            [&] {
                osd_overlay.ach_toast = [](char *t, size_t ts, char *x, size_t xs, double *age) {
                    snprintf(t, ts, "%s", toast_title);
                    snprintf(x, xs, "%s", toast_text);
                    if (age) *age = 1; // in place, past its slide
                    return 1;
                };
                if (message) osd("%s", message);
            },
            what, picture);
        // The toast is drawn last.
        ASSERT_GE(read.size(), 2u) << what;
        read.erase(read.begin(), read.end() - 2);
        EXPECT_TRUE(whole_or_shortened(read[0], title)) << what << ": the toast's title reads \"" << read[0] << "\"";
        EXPECT_TRUE(whole_or_shortened(read[1], text)) << what << ": the toast's text reads \"" << read[1] << "\"";
    }
};

TEST_P(MenuLayout, EveryTextInsideTheWindowAndClearOfTheOthers) {
    // Without a ROM with the touch controls on (their footer and help).
    touchpad_enable(1);
    build_menu();
    every_tab("no ROM, touch");
    for (int tab = 0; tab < UI_MAX_TABS; tab++) every_text_by_keys(tab, "no ROM, touch");
    touchpad_enable(0);
    build_menu();
    ASSERT_EQ(load_rom_file(cart_path().c_str()), 1) << rom.status;
    nes_run_frame();
    every_tab("launcher");
    for (int tab = 0; tab < UI_MAX_TABS; tab++) every_text_by_keys(tab, "launcher");
    start_game();
    for (int f = 0; f < 30; f++) nes_run_frame();
    open_menu();
    every_tab("in game");
    for (int tab = 0; tab < UI_MAX_TABS; tab++) {
        every_row(tab, "in game");
        every_text_by_keys(tab, "in game");
    }
    // The most patches the program takes.
    thirty_two_patches();
    every_row(TAB_PATCHES, "32 patches");
    every_text_by_keys(TAB_PATCHES, "32 patches");
    menu_show_tab(TAB_PATCHES);
    draw("32 patches");
    if (pictures) write_picture("32-patches");

    // The message over the game, with the touch controls and without. (A
    // window below the smallest size is set back to it by the display; the
    // menu, drawn scaled down meanwhile, is all that is checked there.)
    if (w < DISPLAY_MIN_W || h < DISPLAY_MIN_H) return;
    start_game();
    for (bool touch : {true, false}) {
        touchpad_enable(touch);
        const std::string how = touch ? "touch" : "no touch";
        const std::string file = touch ? "touch" : "no-touch";
        message_clear(SHORT_MESSAGE, "short message, " + how, "message-short-" + file);
        message_clear(LONG_MESSAGE, "long message, " + how, "message-long-" + file);
        toast_clear("Achievement Unlocked", "First Steps (+5)", "short toast, " + how, "toast-short-" + file);
        toast_clear("Achievement Unlocked", LONG_TOAST, "long toast, " + how, "toast-long-" + file);
        toast_clear("Achievement Unlocked", "First Steps (+5)", "toast and long message, " + how,
                    "toast-message-" + file, LONG_MESSAGE.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, MenuLayout, testing::ValuesIn(every_window()), case_name);

} // namespace
