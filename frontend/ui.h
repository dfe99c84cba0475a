// The menu widget toolkit: a tabbed list of rows (actions, choices, numbers, key
// bindings, information paragraphs, text entries) driven by keyboard, mouse,
// joysticks and controllers, and drawn with the bitmap font. The toolkit keeps no
// state of its own: everything lives in the ui_menu record the caller owns.
#pragma once
#include <SDL.h>

#include <cstdint>

// The kind of a row.
enum ui_kind : int {
    UI_ACTION = 0,  // a button; activating it reports the row's id
    UI_CHOICE = 1,  // a value cycling through a list of names, wrapping at both ends
    UI_NUMBER = 2,  // an integer between min and max, changed by step; clamps
    UI_KEY = 3,     // a key binding (SDL keycode), optionally with a pad_code
    UI_INFO = 4,    // a word-wrapped paragraph; never selectable
    UI_ENTRY = 5,   // a one-line text field
};

// One row.
struct ui_item {
    const char *label;
    int kind;              // a ui_kind
    int id;                // reported in the high half of ui_result
    int *value;            // choice, number or key value; null: shown as 0, never changed
    const char **names;    // the names of a choice row
    int nnames;
    int min, max, step;    // a number row's range and step (0 means 1)
    const char *suffix;    // unit shown after a number (null: none)
    char text[400];        // an info row's paragraph ("\n" starts a new one)
    int *pad;              // a key row's controller binding (pad_code); null: none taken
    char *buf;             // an entry row's buffer: at most 256 bytes, so that
    int bufsize;           //   Escape can restore it from edit_backup whole
    int masked;            // non-zero: the entry shows asterisks
    const char *placeholder;  // shown when an entry is empty (null: "(none)")
};

struct ui_tab {
    const char *name;
    ui_item *items;
    int count;
    int sel;  // the selected row
};

constexpr int UI_MAX_TABS = 8;   // tabs shown and reachable
constexpr int UI_MAX_ROWS = 48;  // rows measured, drawn and clickable per tab

// The smallest output the menu is laid out for. A smaller one gets the menu
// laid out at this size (or wider or taller, to keep the output's shape) and
// drawn scaled down into it, so that no text runs into another.
constexpr int UI_MIN_W = 256;
constexpr int UI_MIN_H = 224;

// What keys do in the menu: move and change (normal), take the next key or
// button as a binding (capture), or type into an entry (edit).
enum ui_mode : int { UI_MODE_NORMAL = 0, UI_MODE_CAPTURE = 1, UI_MODE_EDIT = 2 };
// Where the selection is: the column of tabs or the rows of the current tab.
enum ui_focus : int { UI_FOCUS_TABS = 0, UI_FOCUS_ROWS = 1 };

struct ui_menu {
    ui_tab *tabs;
    int ntabs;
    int tab;                 // the current tab
    int focus;               // a ui_focus
    int mode;                // a ui_mode
    char edit_backup[256];   // the entry's text when editing began; wiped when it ends
    const char *title, *subtitle, *footer;  // null: not drawn
    char status[240];        // empty: not drawn
    int overlay;             // drawn over a picture: no clear, near-opaque panels, solid title and footer bars
    SDL_Rect tab_rects[UI_MAX_TABS];  // hit rectangles written by ui_draw; width 0: absent
    SDL_Rect item_rects[UI_MAX_ROWS];
    SDL_Rect less_rects[UI_MAX_ROWS];
    SDL_Rect more_rects[UI_MAX_ROWS];
    // What the pointer acts on now, -1 for none: the tab a click takes, and
    // the row a wheel notch (and, unless the pointer is adrift, a click)
    // acts on. Worked out anew after every event and every drawing; the row
    // highlighted is this one.
    int hover_tab, hover_item;
    // How far the rows are scrolled up, in output pixels. ui_draw keeps the
    // selected row in view and writes the scroll, how far it can go and the
    // pixels of one wheel notch, for the tab shown; Up on the first
    // selectable row, Down on the last and the wheel away from a value move
    // it, and the list then stays there (scroll_held) until the selection or
    // the tab changes.
    int scroll, scroll_max, scroll_step;
    int scroll_tab, scroll_sel;  // the tab and row the scroll was kept for
    int scroll_held;
    // What has moved the list (or taken another tab) since ui_draw wrote the
    // hit rectangles, ui_moved bits, 0 for nothing: until the next drawing
    // they no longer tell which row is under the pointer, and no click or
    // notch changes one. After keys the pointer then acts on the row drawn
    // under it; after the wheel, see pointer_adrift.
    int rows_moved;
    // Where the last mouse event put the pointer (pointer_in 0: not over the
    // window, or not known since the caller forgot it).
    int pointer_x, pointer_y, pointer_in;
    // A ui_adrift: how far the drawings since the pointer last moved have
    // put something else under it than what the player pointed at. It only
    // grows, until the pointer moves to another place or leaves the window.
    int pointer_adrift;
};

// What moved the rows since the last drawing (ui_menu::rows_moved).
enum ui_moved : int { UI_MOVED_BY_KEYS = 1, UI_MOVED_BY_WHEEL = 2 };

// What a still pointer acts on once drawings put something else under it,
// least first (ui_menu::pointer_adrift).
enum ui_adrift : int {
    UI_ADRIFT_NONE = 0,  // what is drawn under it
    // Another part of the same row ("<", ">" or the rest) came under it, as
    // when a new value moves the arrows: a notch still turns that row, a
    // click does nothing (so a double click on an arrow never steps the
    // value back).
    UI_ADRIFT_PART = 1,
    // The wheel scrolled another row, or none, under it: no click or notch
    // changes a row, and notches go on scrolling the list.
    UI_ADRIFT_SCROLLED = 2,
    // Laid out anew for anything but the player's keys or wheel (a new
    // output size and scale, rows that took new heights, a tab or row the
    // caller chose) with another tab or row under it: nothing acts.
    UI_ADRIFT_LAID_OUT = 3,
};

// What an event did: the low 32 bits say what happened, the high 32 bits hold
// the id of the row concerned (0 when none).
typedef uint64_t ui_result;

constexpr uint32_t UI_NONE = 0;       // nothing for the caller
constexpr uint32_t UI_ACTIVATED = 1;  // an action row was activated
constexpr uint32_t UI_CHANGED = 2;    // a value changed (an entry: editing was confirmed)
constexpr uint32_t UI_CLOSE = 3;      // the player asked to leave the menu

inline uint32_t ui_result_what(ui_result r) { return (uint32_t)r; }
inline int ui_result_id(ui_result r) { return (int)(uint32_t)(r >> 32); }

// Colour words of the menu (0xAABBGGRR).
constexpr uint32_t C_DIM = 0xFFA3978A;     // 138,151,163
constexpr uint32_t C_TEXT = 0xFFF2EEE8;    // 232,238,242
constexpr uint32_t C_ACCENT = 0xFFA2C435;  // 53,196,162

// Applies one SDL event to the menu.
ui_result ui_handle_event(ui_menu *menu, const SDL_Event *event);

// Draws the menu for an output of w x h pixels and records the hit rectangles
// that the next mouse events use. No text runs past the output or into
// another: a row too narrow for its label and value takes the value to a line
// below, and a text too long for its place is wrapped or ends in "...".
void ui_draw(SDL_Renderer *renderer, ui_menu *menu, int w, int h);

// Selects the current tab's first row that is not an info row (row 0 when none).
void ui_select_first(ui_menu *menu);

// The drawing scale of the menu and of everything drawn over the game for an
// output of w x h pixels: from the height 1 below 240 lines, h / 240 below
// 1680, else 6; and no more than w / 256 (at least 1), so that a window
// taller than wide reads as the offered window sizes of its width do.
int ui_scale(int w, int h);
