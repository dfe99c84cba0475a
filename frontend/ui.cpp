// The menu widget toolkit: navigation, value changes, text entry, mouse hits,
// layout and drawing.
#include "frontend/ui.h"

#include <cstdio>
#include <cstring>

#include "frontend/font.h"
#include "frontend/input.h"

namespace {

constexpr int TRIGGER_ON = 16000;  // a trigger past this binds it while capturing
constexpr int VALUE_MAX = 95;      // bytes of a row's value text
constexpr int ENTRY_SHOWN = 94;    // bytes of an entry shown (its end when longer)
// Over a picture the panels let 8% of it through: even over pure white with no
// veil, dim text on them keeps a contrast above 4.5:1.
constexpr Uint8 OVERLAY_PANEL_ALPHA = 235;

ui_result result(uint32_t what, const ui_item *item) {
    return item ? (uint64_t)(uint32_t)item->id << 32 | what : what;
}

int min_i(int a, int b) { return a < b ? a : b; }
int max_i(int a, int b) { return a > b ? a : b; }

// Tabs that are shown and reachable.
int tab_count(const ui_menu *m) { return m->tabs && m->ntabs > 0 ? min_i(m->ntabs, UI_MAX_TABS) : 0; }

ui_tab *cur_tab(const ui_menu *m) {
    int n = tab_count(m);
    return m->tab >= 0 && m->tab < n ? &m->tabs[m->tab] : nullptr;
}

int row_count(const ui_tab *t) { return t && t->items && t->count > 0 ? t->count : 0; }

ui_item *sel_item(ui_menu *m) {
    ui_tab *t = cur_tab(m);
    int n = row_count(t);
    return n && t->sel >= 0 && t->sel < n ? &t->items[t->sel] : nullptr;
}

bool selectable(const ui_item &item) { return item.kind != UI_INFO; }

// Callers rebuild rows and tabs between events: bring the current tab and the
// selected row back into range before anything indexes them.
void normalise(ui_menu *m) {
    int n = tab_count(m);
    if (n) m->tab = m->tab < 0 ? 0 : min_i(m->tab, n - 1);
    ui_tab *t = cur_tab(m);
    int rows = row_count(t);
    if (rows) t->sel = t->sel < 0 ? 0 : min_i(t->sel, rows - 1);
    else if (t) t->sel = 0;
}

void wipe_backup(ui_menu *m) {
    // The entry may hold a password: leave no copy of it behind.
    volatile char *p = m->edit_backup;
    for (size_t i = 0; i < sizeof m->edit_backup; i++) p[i] = 0;
}

void end_edit(ui_menu *m) {
    SDL_StopTextInput();
    m->mode = UI_MODE_NORMAL;
    wipe_backup(m);
}

void select_first(ui_tab *t) {
    if (!t) return;
    t->sel = 0;
    int n = row_count(t);
    for (int i = 0; i < n; i++) {
        if (selectable(t->items[i])) {
            t->sel = i;
            return;
        }
    }
}

// Steps the selection to the next (dir 1) or previous (dir -1) selectable row,
// wrapping; unchanged when every row is an info row.
void move_sel(ui_tab *t, int dir) {
    int n = row_count(t);
    int s = t ? t->sel : 0;
    for (int tries = 0; tries < n; tries++) {
        s = ((s + dir) % n + n) % n;
        if (selectable(t->items[s])) {
            t->sel = s;
            return;
        }
    }
}

// The first (dir -1) or last (dir 1) selectable row of the tab, -1 for none.
int end_row(const ui_tab *t, int dir) {
    int n = row_count(t), found = -1;
    for (int i = 0; i < n; i++) {
        if (!selectable(t->items[i])) continue;
        if (dir > 0 || found < 0) found = i;
    }
    return found;
}

// Up on the first selectable row and Down on the last first take the list to
// its top or bottom (by the figures of the last drawing of this very view),
// where text may stand that no selection brings into view. False when the
// list is already there: the selection moves on, wrapping.
bool scroll_to_end(ui_menu *m, int dir) {
    ui_tab *t = cur_tab(m);
    if (!t || m->scroll_tab != m->tab || m->scroll_sel != t->sel || t->sel != end_row(t, dir)) return false;
    const int target = dir > 0 ? m->scroll_max : 0;
    if (m->scroll == target) return false;
    m->scroll = target;
    m->scroll_held = 1;
    m->rows_moved |= UI_MOVED_BY_KEYS;
    return true;
}

// Whether the list is held (by a key or the wheel) where the selected row is
// not whole in view, by the last drawing of this very view.
bool sel_out_of_view(const ui_menu *m) {
    const ui_tab *t = cur_tab(m);
    return t && m->scroll_held && m->scroll_tab == m->tab && m->scroll_sel == t->sel && t->sel >= 0 &&
           t->sel < UI_MAX_ROWS && m->item_rects[t->sel].w <= 0;
}

// Moves to the next or previous tab; at either end the current tab's first
// selectable row is selected again.
void move_tab(ui_menu *m, int dir) {
    int n = tab_count(m);
    if (m->tab + dir >= 0 && m->tab + dir < n) m->tab += dir;
    select_first(cur_tab(m));
    m->rows_moved |= UI_MOVED_BY_KEYS;
}

// The rows get the focus; an info row under the selection gives way to the first
// selectable row.
void focus_rows(ui_menu *m) {
    m->focus = UI_FOCUS_ROWS;
    ui_item *item = sel_item(m);
    if (item && !selectable(*item)) select_first(cur_tab(m));
}

// Length of an entry buffer, terminating it when the caller left no terminator.
int entry_length(ui_item *item) {
    if (!item->buf || item->bufsize < 1) return 0;
    int len = (int)strnlen(item->buf, item->bufsize);
    if (len > item->bufsize - 1) {
        len = item->bufsize - 1;
        item->buf[len] = 0;
    }
    return len;
}

ui_result change(ui_item *item, int delta) {
    if (item->kind == UI_CHOICE && item->value && item->nnames > 0) {
        // Non-negative modulo, so a value out of range comes back into it.
        int64_t n = item->nnames;
        *item->value = (int)((((int64_t)*item->value + delta) % n + n) % n);
        return result(UI_CHANGED, item);
    }
    if (item->kind == UI_NUMBER && item->value) {
        int64_t old = *item->value;
        int64_t v = old + (int64_t)delta * (item->step ? item->step : 1);
        if (v < item->min) v = item->min;
        if (v > item->max) v = item->max;
        if (v != old) {
            *item->value = (int)v;
            return result(UI_CHANGED, item);
        }
    }
    return UI_NONE;
}

ui_result activate(ui_menu *m, ui_item *item) {
    switch (item->kind) {
    case UI_ACTION: return result(UI_ACTIVATED, item);
    case UI_CHOICE: return change(item, +1);
    case UI_KEY: m->mode = UI_MODE_CAPTURE; return UI_NONE;
    case UI_ENTRY:
        if (item->buf && item->bufsize > 1) {
            int len = min_i(entry_length(item), (int)sizeof m->edit_backup - 1);
            memcpy(m->edit_backup, item->buf, len);
            m->edit_backup[len] = 0;
            m->mode = UI_MODE_EDIT;
            SDL_StartTextInput();
        }
        return UI_NONE;
    default: return UI_NONE;
    }
}

// Appends typed or pasted text to an entry, skipping control bytes (so the line
// breaks and tabs of a paste are dropped) and stopping when the buffer is full.
// A UTF-8 character goes in whole or not at all, so the buffer never ends in a
// cut character.
int text_append(ui_item *item, const char *text) {
    int len = entry_length(item);
    if (!item->buf || item->bufsize < 2 || !text) return len;
    const unsigned char *p = (const unsigned char *)text;
    while (*p) {
        unsigned c = *p;
        if (c < 32 || c == 127) {
            p++;
            continue;
        }
        int n = 1;
        if (c >= 0xC0 && c < 0xF8) {
            int want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            while (n < want && (p[n] & 0xC0) == 0x80) n++;
        }
        if (len + n > item->bufsize - 1) break;
        memcpy(item->buf + len, p, n);
        len += n;
        p += n;
    }
    item->buf[len] = 0;
    return len;
}

// A key while an entry row is being edited.
ui_result text_key(ui_menu *m, ui_item *item, SDL_Keycode key, Uint16 modifiers) {
    int len = entry_length(item);
    switch (key) {
    case SDLK_ESCAPE:
        if (item->buf && item->bufsize > 0) snprintf(item->buf, item->bufsize, "%s", m->edit_backup);
        end_edit(m);
        return UI_NONE;
    case SDLK_BACKSPACE:
        // Drop the last UTF-8 character: its continuation bytes, then its lead byte.
        while (len > 0 && ((unsigned char)item->buf[len - 1] & 0xC0) == 0x80) len--;
        if (len > 0) len--;
        if (item->buf && item->bufsize > 0) item->buf[len] = 0;
        return UI_NONE;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        end_edit(m);
        return result(UI_CHANGED, item);
    case SDLK_v:
        if (modifiers & KMOD_CTRL) {
            char *clip = SDL_GetClipboardText();
            if (clip) {
                text_append(item, clip);
                SDL_free(clip);
            }
        }
        return UI_NONE;
    default: return UI_NONE;
    }
}

bool is_enter(SDL_Keycode key) { return key == SDLK_RETURN || key == SDLK_KP_ENTER; }
bool is_back(SDL_Keycode key) { return key == SDLK_ESCAPE || key == SDLK_BACKSPACE || key == SDLK_AC_BACK; }

// Escape, Backspace, AC Back in normal mode: rows -> tab column -> close.
ui_result go_back(ui_menu *m) {
    if (m->focus == UI_FOCUS_ROWS) {
        m->focus = UI_FOCUS_TABS;
        return UI_NONE;
    }
    return UI_CLOSE;
}

ui_result key_action(ui_menu *m, SDL_Keycode key) {
    ui_item *item = sel_item(m);
    if (!item) {  // a tab without rows, or no tabs at all
        if (m->mode == UI_MODE_EDIT) {
            end_edit(m);
            return UI_NONE;
        }
        if (m->focus == UI_FOCUS_TABS) {
            if (key == SDLK_DOWN) move_tab(m, +1);
            else if (key == SDLK_UP) move_tab(m, -1);
            else if (key == SDLK_SPACE || key == SDLK_RIGHT || is_enter(key)) m->focus = UI_FOCUS_ROWS;
        }
        return is_back(key) ? go_back(m) : UI_NONE;
    }
    if (m->mode == UI_MODE_EDIT) {
        if (item->kind == UI_ENTRY) return text_key(m, item, key, 0);
        end_edit(m);
        return UI_NONE;
    }
    if (m->mode == UI_MODE_CAPTURE && item->kind == UI_KEY) {
        m->mode = UI_MODE_NORMAL;
        if (key == SDLK_ESCAPE || !item->value) return UI_NONE;
        *item->value = key;
        return result(UI_CHANGED, item);
    }
    bool rows = m->focus == UI_FOCUS_ROWS;
    // A key that would act on the selected row while the list is held where
    // that row cannot be seen brings the row back into view instead.
    const bool acts = key == SDLK_RIGHT || is_enter(key) || key == SDLK_SPACE ||
                      (key == SDLK_LEFT && (item->kind == UI_CHOICE || item->kind == UI_NUMBER));
    if (rows && acts && sel_out_of_view(m)) {
        m->scroll_held = 0;
        m->rows_moved |= UI_MOVED_BY_KEYS;
        return UI_NONE;
    }
    switch (key) {
    case SDLK_RIGHT:
        if (!rows) {
            focus_rows(m);
            return UI_NONE;
        }
        return change(item, +1);
    case SDLK_LEFT:
        if (rows && (item->kind == UI_CHOICE || item->kind == UI_NUMBER)) return change(item, -1);
        m->focus = UI_FOCUS_TABS;
        return UI_NONE;
    case SDLK_DOWN:
    case SDLK_UP: {
        const int dir = key == SDLK_DOWN ? +1 : -1;
        if (!rows) {
            move_tab(m, dir);
        } else if (!scroll_to_end(m, dir)) {
            move_sel(cur_tab(m), dir);
            m->scroll_held = 0;  // the row moved to comes into view, even when it is the same
            m->rows_moved |= UI_MOVED_BY_KEYS;
        }
        return UI_NONE;
    }
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE:
        if (!rows) {
            focus_rows(m);
            return UI_NONE;
        }
        return activate(m, item);
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE:
    case SDLK_AC_BACK: return go_back(m);
    default: return UI_NONE;
    }
}

bool inside(const SDL_Rect &r, int x, int y) {
    return r.w > 0 && x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// ---- the pointer ----

// The last of the first UI_MAX_ROWS selectable rows of the tab whose
// rectangle of the last drawing holds the point, -1 for none.
int row_at(const ui_menu *m, const ui_tab *t, int x, int y) {
    int n = min_i(row_count(t), UI_MAX_ROWS), found = -1;
    for (int i = 0; i < n; i++)
        if (selectable(t->items[i]) && inside(m->item_rects[i], x, y)) found = i;
    return found;
}

// The last tab whose rectangle holds the point, -1 for none.
int tab_at(const ui_menu *m, int x, int y) {
    int n = tab_count(m), found = -1;
    for (int i = 0; i < n; i++)
        if (inside(m->tab_rects[i], x, y)) found = i;
    return found;
}

// What a click at a point acts on by the hit rectangles of the last drawing:
// a tab, or a row of the tab drawn then and the part of it.
enum row_part : int { PART_ROW, PART_LESS, PART_MORE };
struct pointer_target {
    int tab = -1;
    int rows_tab = -1, row = -1;  // the row and its tab; -1: none
    int part = PART_ROW;
    bool operator==(const pointer_target &) const = default;
};

// The part of a row (whose rectangle holds the point) that the point is on.
row_part part_at(const ui_menu *m, int row, int x, int y) {
    if (inside(m->less_rects[row], x, y)) return PART_LESS;
    if (inside(m->more_rects[row], x, y)) return PART_MORE;
    return PART_ROW;
}

pointer_target target_at(const ui_menu *m, int x, int y) {
    pointer_target p;
    p.tab = tab_at(m, x, y);
    const int drawn = m->scroll_tab;  // the tab whose rows the rectangles are
    if (drawn >= 0 && drawn < tab_count(m)) p.row = row_at(m, &m->tabs[drawn], x, y);
    if (p.row < 0) return p;
    p.rows_tab = drawn;
    p.part = part_at(m, p.row, x, y);
    return p;
}

// Whether the rows stand where the last drawing put them: the same tab and
// selected row, and the list not moved since by a key or the wheel.
bool rows_as_drawn(const ui_menu *m, const ui_tab *t) {
    return !m->rows_moved && m->scroll_tab == m->tab && m->scroll_sel == t->sel;
}

// What a click or notch at the pointer acts on now, kept in hover_tab and
// hover_item (and so highlighted): nothing while the pointer is away, no tab
// while it is adrift, and no row while the rows no longer stand as drawn or
// the pointer drifted further than to another part of the same row.
void aim(ui_menu *m) {
    m->hover_tab = m->hover_item = -1;
    if (!m->pointer_in) return;
    if (m->pointer_adrift == UI_ADRIFT_NONE) m->hover_tab = tab_at(m, m->pointer_x, m->pointer_y);
    const ui_tab *t = cur_tab(m);
    if (t && rows_as_drawn(m, t) && m->pointer_adrift <= UI_ADRIFT_PART)
        m->hover_item = row_at(m, t, m->pointer_x, m->pointer_y);
}

// How far a drawing moved what stands under the still pointer, from what it
// stood on in the last drawing to what it stands on now.
ui_adrift drift(const pointer_target &before, const pointer_target &now, int rows_moved) {
    if (now == before) return UI_ADRIFT_NONE;
    if (rows_moved & UI_MOVED_BY_WHEEL) return UI_ADRIFT_SCROLLED;
    if (rows_moved & UI_MOVED_BY_KEYS) return UI_ADRIFT_NONE;  // the player acts on the rows the keys brought
    const bool same_row = now.row >= 0 && now.row == before.row && now.rows_tab == before.rows_tab;
    return same_row ? UI_ADRIFT_PART : UI_ADRIFT_LAID_OUT;
}

// The pointer is at (x, y) as a mouse event says. Moved to another place, it
// is no longer adrift: the player points at what is drawn there.
void point_at(ui_menu *m, int x, int y) {
    if (!m->pointer_in || x != m->pointer_x || y != m->pointer_y) m->pointer_adrift = UI_ADRIFT_NONE;
    m->pointer_x = x;
    m->pointer_y = y;
    m->pointer_in = 1;
    aim(m);
}

ui_result mouse_down(ui_menu *m, int x, int y) {
    point_at(m, x, y);
    if (m->mode == UI_MODE_CAPTURE || m->mode == UI_MODE_EDIT) {
        // The click only ends the mode; an edited entry keeps what was typed.
        end_edit(m);
        return UI_NONE;
    }
    if (m->hover_tab >= 0) {
        m->tab = m->hover_tab;
        m->focus = UI_FOCUS_TABS;
        select_first(cur_tab(m));
        return UI_NONE;
    }
    // A still pointer that drifted off what it was put on clicks nothing,
    // not even the row a notch still turns.
    const int i = m->pointer_adrift == UI_ADRIFT_NONE ? m->hover_item : -1;
    if (i < 0) return UI_NONE;
    ui_tab *t = cur_tab(m);
    if (t->sel != i) {
        // The rows stand as drawn until the next drawing, which may bring
        // the row chosen into view as a key would.
        t->sel = m->scroll_sel = i;
        m->scroll_held = 0;
    }
    m->focus = UI_FOCUS_ROWS;
    ui_item *item = &t->items[i];
    switch (part_at(m, i, x, y)) {
    case PART_LESS: return change(item, -1);
    case PART_MORE: return change(item, +1);
    default: return activate(m, item);
    }
}

// Over a choice or number a notch changes it; anywhere else it scrolls the
// list (by the figures of its last drawing), which then stays there. A notch
// with no vertical amount (a sideways swipe, a tilted wheel) does neither.
// Rows the wheel scrolled under the still pointer are not aimed at: the
// notches that follow go on scrolling.
ui_result mouse_wheel(ui_menu *m, const SDL_MouseWheelEvent &wheel) {
    point_at(m, wheel.mouseX, wheel.mouseY);
    ui_tab *t = cur_tab(m);
    if (!t || wheel.y == 0 || m->pointer_adrift == UI_ADRIFT_LAID_OUT) return UI_NONE;
    const int i = m->hover_item;
    if (i >= 0) {
        ui_item *item = &t->items[i];
        if (item->kind == UI_CHOICE || item->kind == UI_NUMBER) {
            t->sel = i;
            m->focus = UI_FOCUS_ROWS;
            // The list holds still, so the row stays under the pointer for
            // the next notch.
            m->scroll_sel = i;
            m->scroll_held = 1;
            return change(item, wheel.y > 0 ? +1 : -1);
        }
    }
    if (m->scroll_tab != m->tab || m->scroll_sel != t->sel) return UI_NONE;
    const int notches = wheel.y > 0 ? min_i(wheel.y, 100) : max_i(wheel.y, -100);
    const int to = min_i(max_i(m->scroll - notches * m->scroll_step, 0), m->scroll_max);
    if (to != m->scroll) {
        m->scroll = to;
        m->scroll_held = 1;
        m->rows_moved |= UI_MOVED_BY_WHEEL;
    }
    return UI_NONE;
}

ui_result controller_button(ui_menu *m, int button) {
    if (m->mode == UI_MODE_CAPTURE) {
        m->mode = UI_MODE_NORMAL;
        ui_item *item = sel_item(m);
        if (!item || item->kind != UI_KEY || !item->pad || button < 0 || button > 20) return UI_NONE;
        *item->pad = button;
        return result(UI_CHANGED, item);
    }
    if (m->mode == UI_MODE_EDIT) {
        if (button == SDL_CONTROLLER_BUTTON_A) return key_action(m, SDLK_RETURN);
        if (button == SDL_CONTROLLER_BUTTON_B) return key_action(m, SDLK_ESCAPE);
        return UI_NONE;
    }
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return key_action(m, SDLK_RETURN);
    case SDL_CONTROLLER_BUTTON_B: return key_action(m, SDLK_ESCAPE);
    case SDL_CONTROLLER_BUTTON_START: return UI_CLOSE;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return key_action(m, SDLK_UP);
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return key_action(m, SDLK_DOWN);
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return key_action(m, SDLK_LEFT);
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return key_action(m, SDLK_RIGHT);
    default: return UI_NONE;
    }
}

ui_result controller_axis(ui_menu *m, int axis, int value) {
    if (m->mode != UI_MODE_CAPTURE || value <= TRIGGER_ON) return UI_NONE;
    if (axis != SDL_CONTROLLER_AXIS_TRIGGERLEFT && axis != SDL_CONTROLLER_AXIS_TRIGGERRIGHT) return UI_NONE;
    m->mode = UI_MODE_NORMAL;
    ui_item *item = sel_item(m);
    if (!item || item->kind != UI_KEY || !item->pad) return UI_NONE;
    *item->pad = axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? PAD_LT : PAD_RT;
    return result(UI_CHANGED, item);
}

bool plain_joystick(SDL_JoystickID id) { return SDL_GameControllerFromInstanceID(id) == nullptr; }

ui_result key_down(ui_menu *m, const SDL_KeyboardEvent &k) {
    SDL_Keycode key = k.keysym.sym;
    if (m->mode == UI_MODE_CAPTURE) return k.repeat ? UI_NONE : key_action(m, key);
    if (m->mode == UI_MODE_EDIT) {
        ui_item *item = sel_item(m);
        if (item && item->kind == UI_ENTRY) return text_key(m, item, key, k.keysym.mod);
        end_edit(m);
        return UI_NONE;
    }
    // Arrows repeat; the keys that confirm or leave do not.
    if (k.repeat && (is_back(key) || is_enter(key) || key == SDLK_SPACE)) return UI_NONE;
    return key_action(m, key);
}

// ---- drawing ----

void fill(SDL_Renderer *r, int x, int y, int w, int h, Uint8 cr, Uint8 cg, Uint8 cb, Uint8 ca) {
    SDL_Rect rect = {x, y, w, h};
    SDL_SetRenderDrawColor(r, cr, cg, cb, ca);
    SDL_RenderFillRect(r, &rect);
}

void fill_colour(SDL_Renderer *r, int x, int y, int w, int h, uint32_t colour) {
    fill(r, x, y, w, h, colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF, colour >> 24);
}

// The boxes of the texts drawn in the row panel, clipped to it, so that the
// scroll marks can keep clear of them.
struct ink_boxes {
    static constexpr int MAX = 160;
    SDL_Rect clip;
    SDL_Rect boxes[MAX];
    int n = 0;
    bool overflow = false;

    // The text's letters at (x, y): its cells without the trailing spacing.
    void add(int x, int y, int scale, const char *text) {
        int len = (int)strlen(text);
        if (!len) return;
        SDL_Rect box = {x, y, len * 6 * scale - scale, 7 * scale}, seen;
        if (!SDL_IntersectRect(&box, &clip, &seen)) return;
        if (n < MAX) boxes[n++] = seen;
        else overflow = true;
    }
    bool hits(const SDL_Rect &r) const {
        if (overflow) return true;
        for (int i = 0; i < n; i++)
            if (SDL_HasIntersection(&boxes[i], &r)) return true;
        return false;
    }
};

void draw_text(SDL_Renderer *r, int x, int y, int scale, uint32_t colour, const char *text, ink_boxes *boxes) {
    font_draw(r, x, y, scale, colour, 0, text);
    if (boxes) boxes->add(x, y, scale, text);
}

// Word wrap: returns the number of lines; draws them in the colour only when
// draw is non-zero (and records their boxes when asked).
int wrap_text(SDL_Renderer *renderer, int x, int y, int max_width, int scale, const char *text, int draw,
              uint32_t colour = C_DIM, ink_boxes *boxes = nullptr) {
    if (!draw) return font_wrap(text, max_width, scale, nullptr, 0);
    font_line lines[sizeof(ui_item::text)];
    const int n = font_wrap(text, max_width, scale, lines, (int)(sizeof lines / sizeof *lines));
    for (int i = 0; i < n && i < (int)(sizeof lines / sizeof *lines); i++) {
        char line[400];
        int len = min_i(lines[i].len, (int)sizeof line - 1);
        memcpy(line, text + lines[i].start, len);
        line[len] = 0;
        draw_text(renderer, x, y + i * 9 * scale, scale, colour, line, boxes);
    }
    return n;
}

// An info row's paragraph, terminated even when the caller filled the whole field.
const char *info_text(const ui_item &item, char (&out)[sizeof(ui_item::text) + 1]) {
    size_t len = strnlen(item.text, sizeof item.text);
    memcpy(out, item.text, len);
    out[len] = 0;
    return out;
}

// The value text of a row (empty for actions).
void value_text(const ui_menu *m, ui_item *item, bool sel_row, char (&v)[VALUE_MAX + 1]) {
    v[0] = 0;
    int value = item->value ? *item->value : 0;
    switch (item->kind) {
    case UI_CHOICE: {
        if (!item->names || item->nnames <= 0) break;
        const char *name = item->names[value >= 0 && value < item->nnames ? value : 0];
        snprintf(v, sizeof v, "%s", name ? name : "");
        break;
    }
    case UI_NUMBER: snprintf(v, sizeof v, "%d%s", value, item->suffix ? item->suffix : ""); break;
    case UI_KEY:
        if (m->mode == UI_MODE_CAPTURE && sel_row)
            snprintf(v, sizeof v, "%s", item->pad ? "press a key or pad button..." : "press a key...");
        else if (item->pad)
            snprintf(v, sizeof v, "%s  /  pad %s", SDL_GetKeyName(value), input_pad_name(*item->pad));
        else
            snprintf(v, sizeof v, "%s", SDL_GetKeyName(value));
        break;
    case UI_ENTRY: {
        int len = entry_length(item);
        if (len == 0) {
            snprintf(v, sizeof v, "%s", item->placeholder ? item->placeholder : "(none)");
        } else if (item->masked) {
            int stars = min_i(len, ENTRY_SHOWN);
            memset(v, '*', stars);
            v[stars] = 0;
        } else {
            const char *shown = item->buf + (len > ENTRY_SHOWN ? len - ENTRY_SHOWN : 0);
            snprintf(v, sizeof v, "%s", shown);
        }
        if (m->mode == UI_MODE_EDIT && sel_row) {
            size_t n = strlen(v);
            if (n < VALUE_MAX) {
                v[n] = '_';
                v[n + 1] = 0;
            }
        }
        break;
    }
    default: break;
    }
}

// The right end of the values' column: a ">" stands there, and a value ends
// 2s left of it.
int values_right(const SDL_Rect &L, int s) { return L.x + L.w - 8 * s - 6 * s; }

// Where a row's texts go. Label and value share one line as the layout puts
// them wherever they fit there; otherwise the label is wrapped over the row's
// width and the value gets a line of its own below it, shortened with a mark
// when even that line is too narrow.
struct row_place {
    bool one_line;
    bool has_value;            // a value, or at least the "<" and ">" of a choice or number
    int label_lines;           // lines of the wrapped label (when not one_line)
    int height;
    char value[VALUE_MAX + 1]; // the value as shown (empty: none)
};

void place_row(const ui_menu *m, ui_item *item, bool sel_row, int s, const SDL_Rect &L, row_place *p) {
    const int M = 8 * s, R = values_right(L, s), left = L.x + M, right = L.x + L.w - M;
    char v[VALUE_MAX + 1];
    value_text(m, item, sel_row, v);
    if (item->kind == UI_ACTION) v[0] = 0;
    const bool editing = m->mode == UI_MODE_EDIT && sel_row;
    const bool placeholder = item->kind == UI_ENTRY && !editing && entry_length(item) == 0;
    const int lead = item->kind == UI_CHOICE || item->kind == UI_NUMBER ? 8 * s : 0;  // the "<"
    const int value_end = placeholder ? right : R - 2 * s;
    const char *label = item->label ? item->label : "";
    const int label_end = left + font_width(label, s);
    const int value_left = value_end - font_width(v, s) - lead;
    p->has_value = v[0] || lead;
    // Label and value share the line only with an empty cell between their
    // letters (a cell's last column is blank), so that they never read as one.
    p->one_line = label_end <= right && (!p->has_value || value_left - (label_end - s) >= 6 * s);
    if (p->one_line) {
        snprintf(p->value, sizeof p->value, "%s", v);
        p->label_lines = 0;
        p->height = 12 * s;
        return;
    }
    p->label_lines = wrap_text(nullptr, 0, 0, right - left, s, label, 0);
    // An entry keeps the end of its text, where the typing goes on.
    font_fit(v, value_end - lead - left, s, item->kind == UI_ENTRY, p->value, sizeof p->value);
    int lines = max_i(1, p->label_lines + (p->has_value ? 1 : 0));
    p->height = 12 * s + (lines - 1) * 9 * s;
}

// Heights of the first rows (info rows wrapped to the width) and their total
// with the gaps and margins.
int measure_rows(ui_menu *m, const ui_tab *t, int nm, int s, int ss, const SDL_Rect &L, row_place *places,
                 int *heights) {
    char info[sizeof(ui_item::text) + 1];
    int total = 4 * s;
    for (int i = 0; i < nm; i++) {
        ui_item &item = t->items[i];
        if (item.kind == UI_INFO) {
            heights[i] = wrap_text(nullptr, 0, 0, L.w - 16 * s, ss, info_text(item, info), 0) * 9 * ss + 2 * s;
        } else {
            place_row(m, &item, i == t->sel, s, L, &places[i]);
            heights[i] = places[i].height;
        }
        total += heights[i] + s;
    }
    return total;
}

// How far the rows scroll up this frame, kept in the menu for the next. A new
// tab starts at its top. While the player holds the list where a key or the
// wheel put it, it stays there (within range); otherwise the selected row is
// brought into view: the first selectable row with as much above it as fits,
// the last with as much below it as fits without scrolling off the top
// itself, any other with the least movement.
int keep_scroll(ui_menu *m, const ui_tab *t, int nm, int s, const int *heights, int excess, int H) {
    if (m->scroll_tab != m->tab) {
        m->scroll = 0;
        m->scroll_held = 0;
    } else if (m->scroll_sel != t->sel) {
        m->scroll_held = 0;
    }
    m->scroll_tab = m->tab;
    m->scroll_sel = t->sel;
    excess = max_i(excess, 0);
    int scroll = m->scroll;
    if (!m->scroll_held) {
        if (t->sel >= nm) {
            scroll = excess;
        } else {
            int top = 4 * s;
            for (int i = 0; i < t->sel; i++) top += heights[i] + s;
            const int bottom = top + heights[t->sel];
            if (t->sel == end_row(t, 1)) scroll = top - s;
            else if (t->sel == end_row(t, -1)) scroll = bottom + 4 * s - H;
            else if (bottom + 4 * s - H > scroll) scroll = bottom + 4 * s - H;
            else if (top - 4 * s < scroll) scroll = top - 4 * s;
        }
    }
    m->scroll = min_i(max_i(scroll, 0), excess);
    m->scroll_max = excess;
    return m->scroll;
}

// Where everything of one drawing stands, in the pixels it is laid out in.
struct menu_layout {
    int s, ss, M;
    int tw, H;                     // the tab column's width; the panels' height
    SDL_Rect L;                    // the row panel
    SDL_Rect tabs[UI_MAX_TABS];    // width 0: no such tab
    int nrows;                     // rows measured: the first UI_MAX_ROWS of the tab
    int total, excess, scroll;     // the content's height, how far it could and does scroll
    int tops[UI_MAX_ROWS], heights[UI_MAX_ROWS];
    row_place places[UI_MAX_ROWS];  // of the selectable rows
    // Hit rectangles: a row whole in the panel, and the "<" and ">" of such
    // a choice or number row; width 0: none.
    SDL_Rect items[UI_MAX_ROWS], less[UI_MAX_ROWS], more[UI_MAX_ROWS];
};

// The top of the line a row's value stands on: the label's on a one-line
// row, else the one below it.
int value_line(const row_place &p, int top, int s) { return top + (p.one_line ? 0 : p.label_lines * 9 * s); }

// Where a value ending at the values' column begins.
int value_left(const row_place &p, const SDL_Rect &L, int s) {
    return values_right(L, s) - 2 * s - font_width(p.value, s);
}

// The current tab's rows: their heights, the scroll kept for them, their
// tops and their hit rectangles (a row partly out of the panel is drawn but
// cannot be clicked).
void lay_out_rows(ui_menu *m, menu_layout *lo) {
    m->rows_moved = 0;
    ui_tab *t = cur_tab(m);
    const int n = row_count(t), s = lo->s;
    const SDL_Rect L = lo->L;
    if (!n || L.w <= 0 || L.h <= 0) {
        m->scroll = m->scroll_max = m->scroll_held = 0;
        m->scroll_tab = m->tab;
        return;
    }
    lo->nrows = min_i(n, UI_MAX_ROWS);
    lo->total = measure_rows(m, t, lo->nrows, s, lo->ss, L, lo->places, lo->heights);
    lo->excess = lo->total - L.h;
    lo->scroll = keep_scroll(m, t, lo->nrows, s, lo->heights, lo->excess, L.h);
    m->scroll_step = 3 * 9 * lo->ss;  // three lines of the paragraphs
    int y = L.y + 4 * s - lo->scroll;
    for (int i = 0; i < lo->nrows; i++) {
        const int top = y, ht = lo->heights[i];
        lo->tops[i] = top;
        y += ht + s;
        if (top < L.y || top + ht > L.y + L.h) continue;
        lo->items[i] = SDL_Rect{L.x, top, L.w, ht};
        const int kind = t->items[i].kind;
        if (kind != UI_CHOICE && kind != UI_NUMBER) continue;
        const row_place &p = lo->places[i];
        const int line = value_line(p, top, s);
        lo->less[i] = SDL_Rect{value_left(p, L, s) - 8 * s - s, line, 8 * s, 12 * s};
        lo->more[i] = SDL_Rect{values_right(L, s) - s, line, 8 * s, 12 * s};
    }
}

// The whole menu laid out for an output of w x h.
void lay_out(ui_menu *m, int w, int h, menu_layout *lo) {
    const int s = ui_scale(w, h);
    lo->s = s;
    lo->ss = max_i(1, s - 1);
    lo->M = 8 * s;
    lo->H = max_i(h - 68 * s, 12 * s);
    lo->tw = min_i(102 * s, w / 3);
    lo->L = SDL_Rect{lo->tw + 16 * s, 36 * s, w - (lo->tw + 16 * s) - lo->M, lo->H};
    const int n = tab_count(m);
    for (int i = 0; i < n; i++) lo->tabs[i] = SDL_Rect{lo->M, 40 * s + 13 * s * i, lo->tw, 12 * s};
    lay_out_rows(m, lo);
}

// Hands the hit rectangles to the mouse handling in output pixels: those of
// a menu laid out at a size f times the output's are scaled by f.
void publish_hit_rects(ui_menu *m, const menu_layout &lo, double f) {
    auto out = [f](const SDL_Rect &r) {
        if (r.w <= 0 || f == 1.0) return r;
        int x0 = (int)(r.x * f), y0 = (int)(r.y * f), x1 = (int)((r.x + r.w) * f), y1 = (int)((r.y + r.h) * f);
        return SDL_Rect{x0, y0, max_i(1, x1 - x0), max_i(1, y1 - y0)};
    };
    for (int i = 0; i < UI_MAX_TABS; i++) m->tab_rects[i] = out(lo.tabs[i]);
    for (int i = 0; i < UI_MAX_ROWS; i++) {
        m->item_rects[i] = out(lo.items[i]);
        m->less_rects[i] = out(lo.less[i]);
        m->more_rects[i] = out(lo.more[i]);
    }
}

void draw_tabs(SDL_Renderer *r, const ui_menu *m, const menu_layout &lo) {
    const int s = lo.s, M = lo.M;
    const int n = tab_count(m);
    for (int i = 0; i < n; i++) {
        const SDL_Rect &tab = lo.tabs[i];
        uint32_t colour = C_DIM;
        if (i == m->tab) {
            if (m->focus == UI_FOCUS_TABS) fill(r, tab.x, tab.y, tab.w, tab.h, 31, 42, 51, 255);
            else fill(r, tab.x, tab.y, tab.w, tab.h, 26, 35, 43, 255);
            fill_colour(r, tab.x, tab.y, 2 * s, tab.h, C_ACCENT);
            colour = C_TEXT;
        } else if (i == m->hover_tab) {
            fill(r, tab.x, tab.y, tab.w, tab.h, 26, 35, 43, 255);
        }
        if (!m->tabs[i].name) continue;
        char name[64];
        font_fit(m->tabs[i].name, M + tab.w - 16 * s, s, false, name, sizeof name);
        font_draw(r, 16 * s, tab.y + 2 * s, s, colour, 0, name);
    }
}

// One selectable row at `top`: highlight, label, value and the arrows of a
// choice or number.
void draw_row(SDL_Renderer *r, const ui_menu *m, int i, int top, int s, const SDL_Rect &L, const row_place &p,
              ink_boxes *boxes) {
    const int M = 8 * s, R = values_right(L, s);
    ui_item *item = &cur_tab(m)->items[i];
    bool sel_row = i == cur_tab(m)->sel;
    bool lit = m->focus == UI_FOCUS_ROWS && sel_row;
    uint32_t colour = C_DIM;
    if (lit) {
        fill(r, L.x, top, L.w, p.height, 31, 42, 51, 255);
        fill_colour(r, L.x, top, 2 * s, p.height, C_ACCENT);
        colour = C_TEXT;
    } else if (i == m->hover_item) {
        fill(r, L.x, top, L.w, p.height, 26, 35, 43, 255);
    }
    if (p.one_line && item->label) draw_text(r, L.x + M, top + 2 * s, s, colour, item->label, boxes);
    if (!p.one_line) wrap_text(r, L.x + M, top + 2 * s, L.w - 2 * M, s, item->label, 1, colour, boxes);
    if (!p.has_value) return;

    const int line = value_line(p, top, s);
    bool editing = m->mode == UI_MODE_EDIT && sel_row;
    if (item->kind == UI_ENTRY && !editing && entry_length(item) == 0) {
        draw_text(r, L.x + L.w - M - font_width(p.value, s), line + 2 * s, s, C_DIM, p.value, boxes);
        return;
    }
    const int x = value_left(p, L, s);
    draw_text(r, x, line + 2 * s, s, colour, p.value, boxes);
    if (item->kind == UI_CHOICE || item->kind == UI_NUMBER) {
        uint32_t sign = lit ? C_ACCENT : C_DIM;
        draw_text(r, x - 8 * s, line + 2 * s, s, sign, "<", boxes);
        draw_text(r, R, line + 2 * s, s, sign, ">", boxes);
    }
}

void draw_rows(SDL_Renderer *r, const ui_menu *m, const menu_layout &lo) {
    if (!lo.nrows) return;
    const ui_tab *t = cur_tab(m);
    const int s = lo.s, ss = lo.ss, M = lo.M, H = lo.H;
    const SDL_Rect L = lo.L;
    // Rows are clipped to the panel, but for its top line: there the panel
    // meets the see-through gap under the header, and the letters of a row cut
    // there keep a line of panel above them.
    const SDL_Rect clip = {L.x, L.y + s, L.w, L.h - s};
    char info[sizeof(ui_item::text) + 1];
    ink_boxes boxes;
    boxes.clip = clip;
    SDL_RenderSetClipRect(r, &clip);
    for (int i = 0; i < lo.nrows; i++) {
        const int top = lo.tops[i], ht = lo.heights[i];
        if (top + ht <= L.y || top >= L.y + H) continue;
        if (t->items[i].kind == UI_INFO)
            wrap_text(r, L.x + M, top + s, L.w - 16 * s, ss, info_text(t->items[i], info), 1, C_DIM, &boxes);
        else
            draw_row(r, m, i, top, s, L, lo.places[i], &boxes);
    }
    SDL_RenderSetClipRect(r, nullptr);

    if (lo.total > H) {
        // A mark that would stand on a row's text moves into the panel's right
        // margin, which no row text reaches.
        auto mark_x = [&](int my) {
            int mx = L.x + L.w - M - 6 * ss;
            return boxes.hits(SDL_Rect{mx, my, 5 * ss, 7 * ss}) ? L.x + L.w - M + (M - 5 * ss) / 2 : mx;
        };
        if (lo.scroll > 0) font_draw(r, mark_x(L.y + s), L.y + s, ss, C_ACCENT, 0, "^");
        int down_y = L.y + H - 8 * ss - s;
        if (lo.scroll < lo.excess) font_draw(r, mark_x(down_y), down_y, ss, C_ACCENT, 0, "v");
    }
}

// Paints the menu as laid out for an output of w x h.
void paint(SDL_Renderer *renderer, const ui_menu *menu, int w, int h, const menu_layout &lo) {
    const int s = lo.s, ss = lo.ss, M = lo.M;
    const Uint8 panel = menu->overlay ? OVERLAY_PANEL_ALPHA : 255;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    if (!menu->overlay) {
        fill(renderer, 0, 0, w, h, 14, 18, 22, 255);
    } else {
        // Title, subtitle, status line and footer stand outside the panels:
        // solid bars above the header rule and below the panels keep them
        // readable over any picture.
        fill(renderer, 0, 0, w, 28 * s, 14, 18, 22, 255);
        int bottom = max_i(h - 32 * s, 0);
        fill(renderer, 0, bottom, w, h - bottom, 14, 18, 22, 255);
    }
    // Texts that would run past the window or into each other are shortened.
    char line[400];
    int title_end = M;
    if (menu->title) {
        font_fit(menu->title, w - 2 * M, 2 * s, false, line, sizeof line);
        font_draw(renderer, M, M, 2 * s, C_ACCENT, 1, line);
        title_end = M + font_width(line, 2 * s);
    }
    if (menu->subtitle) {
        int sw = font_width(menu->subtitle, s);
        if (w - M - sw >= title_end) snprintf(line, sizeof line, "%s", menu->subtitle);
        else font_fit(menu->subtitle, w - M - title_end - 6 * s, s, false, line, sizeof line);
        font_draw(renderer, w - M - font_width(line, s), 16 * s, s, C_DIM, 0, line);
    }
    fill(renderer, M, 28 * s, w - 16 * s, s / 2 + 1, 46, 58, 68, 255);

    fill(renderer, M, 36 * s, lo.tw, lo.H, 22, 28, 34, panel);
    draw_tabs(renderer, menu, lo);
    fill(renderer, lo.L.x, lo.L.y, lo.L.w, lo.L.h, 22, 28, 34, panel);
    draw_rows(renderer, menu, lo);

    char status[sizeof menu->status + 1];
    size_t len = strnlen(menu->status, sizeof menu->status);
    memcpy(status, menu->status, len);
    status[len] = 0;
    if (status[0]) {
        font_fit(status, w - 2 * M, s, false, line, sizeof line);
        font_draw(renderer, M, h - 28 * s, s, C_TEXT, 0, line);
    }
    if (menu->footer) {
        font_fit(menu->footer, w - 2 * M, ss, false, line, sizeof line);
        font_draw(renderer, M, h - 16 * s, ss, C_DIM, 0, line);
    }
}

ui_result handle_event(ui_menu *menu, const SDL_Event *event) {
    switch (event->type) {
    case SDL_KEYDOWN: return key_down(menu, event->key);
    case SDL_TEXTINPUT: {
        ui_item *item = sel_item(menu);
        if (menu->mode == UI_MODE_EDIT && item && item->kind == UI_ENTRY) text_append(item, event->text.text);
        return UI_NONE;
    }
    case SDL_MOUSEMOTION: point_at(menu, event->motion.x, event->motion.y); return UI_NONE;
    case SDL_MOUSEBUTTONDOWN:
        if (event->button.button != SDL_BUTTON_LEFT) return UI_NONE;
        return mouse_down(menu, event->button.x, event->button.y);
    case SDL_MOUSEWHEEL: return mouse_wheel(menu, event->wheel);
    case SDL_WINDOWEVENT:
        // The pointer left the window: nothing is under it until it is back.
        if (event->window.event == SDL_WINDOWEVENT_LEAVE) {
            menu->pointer_in = 0;
            menu->pointer_adrift = UI_ADRIFT_NONE;
        }
        return UI_NONE;
    case SDL_JOYHATMOTION: {
        if (!plain_joystick(event->jhat.which)) return UI_NONE;
        Uint8 v = event->jhat.value;
        if (v & SDL_HAT_UP) return key_action(menu, SDLK_UP);
        if (v & SDL_HAT_DOWN) return key_action(menu, SDLK_DOWN);
        if (v & SDL_HAT_LEFT) return key_action(menu, SDLK_LEFT);
        if (v & SDL_HAT_RIGHT) return key_action(menu, SDLK_RIGHT);
        return UI_NONE;
    }
    case SDL_JOYBUTTONDOWN:
        if (!plain_joystick(event->jbutton.which)) return UI_NONE;
        if (event->jbutton.button == 0) return key_action(menu, SDLK_RETURN);
        if (event->jbutton.button == 1) return key_action(menu, SDLK_ESCAPE);
        if (event->jbutton.button == 7) return UI_CLOSE;
        return UI_NONE;
    case SDL_CONTROLLERBUTTONDOWN: return controller_button(menu, event->cbutton.button);
    case SDL_CONTROLLERAXISMOTION: return controller_axis(menu, event->caxis.axis, event->caxis.value);
    default: return UI_NONE;
    }
}

}  // namespace

int ui_scale(int w, int h) {
    const int by_height = h < 240 ? 1 : h < 1680 ? h / 240 : 6;
    return max_i(1, min_i(by_height, w / 256));
}

void ui_select_first(ui_menu *menu) {
    if (!menu) return;
    normalise(menu);
    select_first(cur_tab(menu));
}

ui_result ui_handle_event(ui_menu *menu, const SDL_Event *event) {
    if (!menu || !event) return UI_NONE;
    normalise(menu);
    if (menu->mode != UI_MODE_EDIT && menu->edit_backup[0]) wipe_backup(menu);
    const ui_result r = handle_event(menu, event);
    aim(menu);  // keys and clicks may have moved the rows or taken another tab
    return r;
}

void ui_draw(SDL_Renderer *renderer, ui_menu *menu, int w, int h) {
    if (!renderer || !menu) return;
    normalise(menu);
    if (menu->mode != UI_MODE_EDIT && menu->edit_backup[0]) wipe_backup(menu);
    // Below the smallest output the menu is laid out at the smallest size of
    // the output's shape and drawn scaled down by f: the window manager let
    // the window shrink below its minimum.
    int lw = w, lh = h;
    double f = 1.0;
    if (w > 0 && h > 0 && (w < UI_MIN_W || h < UI_MIN_H)) {
        const bool narrow = (int64_t)w * UI_MIN_H < (int64_t)h * UI_MIN_W;  // narrower than the smallest shape
        lw = narrow ? UI_MIN_W : (int)((int64_t)w * UI_MIN_H / h);
        lh = narrow ? (int)((int64_t)h * UI_MIN_W / w) : UI_MIN_H;
        f = narrow ? (double)w / UI_MIN_W : (double)h / UI_MIN_H;
    }
    const pointer_target before = target_at(menu, menu->pointer_x, menu->pointer_y);
    const int rows_moved = menu->rows_moved;
    menu_layout lo{};
    lay_out(menu, lw, lh, &lo);
    publish_hit_rects(menu, lo, f);
    // The menu may now show another tab, row or part of a row under the
    // still pointer than the one the player pointed at.
    if (menu->pointer_in) {
        const ui_adrift now = drift(before, target_at(menu, menu->pointer_x, menu->pointer_y), rows_moved);
        menu->pointer_adrift = max_i(menu->pointer_adrift, now);
    }
    aim(menu);
    if (f == 1.0) {
        paint(renderer, menu, lw, lh, lo);
        return;
    }
    float sx = 1, sy = 1;
    SDL_RenderGetScale(renderer, &sx, &sy);
    SDL_RenderSetScale(renderer, (float)(sx * f), (float)(sy * f));
    paint(renderer, menu, lw, lh, lo);
    SDL_RenderSetScale(renderer, sx, sy);
}
