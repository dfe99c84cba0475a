// The menu's texts stay inside the window and clear of each other at every
// window size the Graphics tab offers (each window size with each aspect ratio,
// with and without the overscan crop) and at the smallest window the program
// allows: every tab without a ROM (with the touch controls' texts), in the
// launcher and in the game's menu, and every row selected in turn (key rows
// also while capturing, entry rows also while editing a long text). The font reports each text it draws; its letters'
// box, clipped where the drawing is clipped (the row panel clips its rows),
// must lie inside the window, must not be cut at its sides, and must not meet
// another text's box. Every row must come whole into view when selected, with
// its label whole and its value whole or shortened with a visible "...".
// The 1x pictures and those of the smallest window are written as PNG files
// to "menu-pictures" in the build folder, so that they can be looked at.
#include <algorithm>
#include <string>
#include <vector>

#include "app/draw.h"
#include "app/png.h"
#include "frontend/font.h"
#include "frontend/touchpad.h"
#include "platform/plat_file.h"
#include "tests/shell/shell_kit.h"

namespace {

struct drawn_text {
    SDL_Rect box;     // its letters (with shadow or outline), as far as they show
    bool cut_at_side; // the clip rectangle cut it on the left or right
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
    bool cut = false;
    if (SDL_RenderIsClipEnabled(renderer)) {
        SDL_Rect clip, seen;
        SDL_RenderGetClipRect(renderer, &clip);
        if (!SDL_IntersectRect(&box, &clip, &seen)) return; // not drawn at all
        cut = seen.x != box.x || seen.w != box.w;
        box = seen;
    }
    texts.push_back(drawn_text{box, cut, t.substr(first, last + 1 - first)});
}

std::string show(const drawn_text &t) {
    char buf[96];
    snprintf(buf, sizeof buf, " at %d,%d %dx%d", t.box.x, t.box.y, t.box.w, t.box.h);
    return "\"" + t.text + "\"" + buf;
}

// Fails for a text outside the window or cut at its side, and for two texts
// that meet. Returns the number of faults.
int expect_clear(int w, int h, const std::string &what) {
    int faults = 0;
    const SDL_Rect window = {0, 0, w, h};
    for (size_t i = 0; i < texts.size() && faults < 8; i++) {
        const drawn_text &a = texts[i];
        SDL_Rect in;
        if (!SDL_IntersectRect(&a.box, &window, &in) || !SDL_RectEquals(&in, &a.box)) {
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
std::string texts_in(const SDL_Rect &r) {
    std::string out;
    for (const drawn_text &t : texts) {
        SDL_Rect in;
        if (SDL_IntersectRect(&t.box, &r, &in) && SDL_RectEquals(&in, &t.box)) out += (out.empty() ? "" : " ") + t.text;
    }
    return words(out);
}

// One window: a window size (1-6) with an aspect ratio and the overscan crop,
// or (size 0) the smallest window.
struct window_case {
    int size, aspect, overscan;
};

std::string case_name(const testing::TestParamInfo<window_case> &info) {
    const window_case &c = info.param;
    if (!c.size) return "Smallest";
    const char *aspects[] = {"Square", "Crt", "Wide16x9", "Wide16x10"};
    return std::to_string(c.size) + "x" + aspects[c.aspect] + (c.overscan ? "Cropped" : "Full");
}

std::vector<window_case> every_window() {
    std::vector<window_case> all = {{0, 0, 0}};
    for (int size = 1; size <= 6; size++)
        for (int aspect = 0; aspect < 4; aspect++)
            for (int overscan = 0; overscan < 2; overscan++) all.push_back({size, aspect, overscan});
    return all;
}

class MenuLayout : public Shell, public testing::WithParamInterface<window_case> {
protected:
    int w = 0, h = 0;
    bool pictures = false;

    void SetUp() override {
        Shell::SetUp();
        services_install(); // the tabs filled as the program fills them
        const window_case &c = GetParam();
        if (c.size) {
            config.window_size = c.size;
            config.aspect = c.aspect;
            config.overscan = c.overscan;
            config_window_size_idx = c.size - 1;
            window_size_for_config(&w, &h);
        } else {
            w = DISPLAY_MIN_W;
            h = DISPLAY_MIN_H;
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
    // label whole and its value whole or shortened with a mark.
    void every_row(int tab, const std::string &state) {
        menu_show_tab(tab);
        ui_tab &t = menu.tabs[tab];
        for (int i = 0; i < std::min(t.count, UI_MAX_ROWS); i++) {
            ui_item &item = t.items[i];
            if (item.kind == UI_INFO) continue;
            t.sel = i;
            std::string what = state + ", tab " + t.name + ", row \"" + (item.label ? item.label : "") + "\"";
            draw(what, true);
            const SDL_Rect row = menu.ui.item_rects[i];
            ASSERT_GT(row.w, 0) << what << ": not whole in view when selected";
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
};

TEST_P(MenuLayout, EveryTextInsideTheWindowAndClearOfTheOthers) {
    // Without a ROM with the touch controls on (their footer and help).
    touchpad_enable(1);
    build_menu();
    every_tab("no ROM, touch");
    touchpad_enable(0);
    build_menu();
    ASSERT_EQ(load_rom_file(cart_path().c_str()), 1) << rom.status;
    nes_run_frame();
    every_tab("launcher");
    start_game();
    for (int f = 0; f < 30; f++) nes_run_frame();
    open_menu();
    every_tab("in game");
    for (int tab = 0; tab < UI_MAX_TABS; tab++) every_row(tab, "in game");
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, MenuLayout, testing::ValuesIn(every_window()), case_name);

} // namespace
