// Menu toolkit: value changes, navigation tables, binding capture, text entry
// with the clipboard, mouse hits, bounds against stale indices, and the drawn
// layout read back from a software renderer.
#include "frontend/ui.h"

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontend/font.h"
#include "sdl_test_env.h"

namespace {

// ---- events ----

SDL_Event key(SDL_Keycode sym, Uint16 mod = 0, int repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = (Uint8)repeat;
    return e;
}
SDL_Event text(const char *s) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    snprintf(e.text.text, sizeof e.text.text, "%s", s);
    return e;
}
SDL_Event motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
SDL_Event click(int x, int y, int button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = (Uint8)button;
    e.button.x = x;
    e.button.y = y;
    return e;
}
// `notches` of the wheel (above 0: away from the player) with the pointer at (x, y).
SDL_Event wheel(int notches, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = notches;
    e.wheel.mouseX = x;
    e.wheel.mouseY = y;
    return e;
}
// Whether a hit rectangle of the menu holds the point (width 0: absent).
bool inside_rect(const SDL_Rect &r, int x, int y) {
    const SDL_Point p = {x, y};
    return SDL_PointInRect(&p, &r);
}
const SDL_JoystickID NO_CONTROLLER = 4242;  // an id that is no open game controller
SDL_Event hat(Uint8 value, SDL_JoystickID which = NO_CONTROLLER) {
    SDL_Event e{};
    e.type = SDL_JOYHATMOTION;
    e.jhat.which = which;
    e.jhat.value = value;
    return e;
}
SDL_Event jbutton(int button, SDL_JoystickID which = NO_CONTROLLER) {
    SDL_Event e{};
    e.type = SDL_JOYBUTTONDOWN;
    e.jbutton.which = which;
    e.jbutton.button = (Uint8)button;
    return e;
}
SDL_Event cbutton(int button) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = (Uint8)button;
    return e;
}
SDL_Event caxis(int axis, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = (Uint8)axis;
    e.caxis.value = (Sint16)value;
    return e;
}

// ---- the menu under test ----

ui_item row(int kind, const char *label, int id = 0) {
    ui_item it{};
    it.kind = kind;
    it.label = label;
    it.id = id;
    return it;
}
ui_item info(const char *t) {
    ui_item it = row(UI_INFO, nullptr);
    snprintf(it.text, sizeof it.text, "%s", t);
    return it;
}

const char *MODES[] = {"Windowed", "Fullscreen", "Exclusive"};

class UiTest : public ::testing::Test {
protected:
    int mode_v = 0, volume = 50, keyv = SDLK_x, padv = 0, plain_key = SDLK_z;
    char name[16] = "";
    char pass[64] = "";
    std::vector<ui_item> video, about;
    ui_tab tabs[3]{};
    ui_menu m{};

    enum { R_INFO, R_MODE, R_VOLUME, R_APPLY, R_KEY, R_NAME, R_PASS, R_PLAINKEY, R_HELP };

    void SetUp() override {
        sdl_test_init();
        build();
    }
    // The menu as every test starts: tab 0 a row of each kind, tab 1 empty, tab 2
    // information only.
    void build() {
        mode_v = 0, volume = 50, keyv = SDLK_x, padv = 0, plain_key = SDLK_z;
        memset(name, 0, sizeof name);
        memset(pass, 0, sizeof pass);
        video.clear();
        about.clear();
        m = ui_menu{};
        video.push_back(info("Choose how the picture is shown."));
        video.push_back(row(UI_CHOICE, "Mode", 11));
        video.back().value = &mode_v;
        video.back().names = MODES;
        video.back().nnames = 3;
        video.push_back(row(UI_NUMBER, "Volume", 12));
        video.back().value = &volume;
        video.back().min = 0;
        video.back().max = 100;
        video.back().step = 5;
        video.back().suffix = "%";
        video.push_back(row(UI_ACTION, "Apply", 13));
        video.push_back(row(UI_KEY, "A (confirm)", 14));
        video.back().value = &keyv;
        video.back().pad = &padv;
        video.push_back(row(UI_ENTRY, "Name", 15));
        video.back().buf = name;
        video.back().bufsize = sizeof name;
        video.push_back(row(UI_ENTRY, "Password", 16));
        video.back().buf = pass;
        video.back().bufsize = sizeof pass;
        video.back().masked = 1;
        video.back().placeholder = "(not logged in)";
        video.push_back(row(UI_KEY, "Pause", 17));
        video.back().value = &plain_key;
        video.push_back(info("Trailing help."));
        about.push_back(info("First paragraph."));
        about.push_back(info("Second paragraph."));
        tabs[0] = {"Video", video.data(), (int)video.size(), 0};
        tabs[1] = {"Empty", nullptr, 0, 0};
        tabs[2] = {"About", about.data(), (int)about.size(), 0};
        m.tabs = tabs;
        m.ntabs = 3;
        m.hover_tab = m.hover_item = -1;
        m.title = "SORIMANE";
        m.subtitle = "native port";
        m.footer = "Arrows / Enter / Esc";
        ui_select_first(&m);
    }
    void TearDown() override { SDL_StopTextInput(); }


    ui_result send(const SDL_Event &e) { return ui_handle_event(&m, &e); }
    // Focus on the rows of tab 0 with the given row selected.
    void on_row(int r) {
        m.tab = 0;
        m.focus = 1;
        tabs[0].sel = r;
    }
    int sel() const { return tabs[m.tab].sel; }
};

ui_result res(uint32_t what, int id) { return (uint64_t)(uint32_t)id << 32 | what; }

// ---- values ----

TEST_F(UiTest, ChoiceWrapsAndNumberClamps) {
    struct {
        int row, start, keysym;
        int after;
        ui_result result;
    } cases[] = {
        {R_MODE, 2, SDLK_RIGHT, 0, res(UI_CHANGED, 11)},
        {R_MODE, 0, SDLK_LEFT, 2, res(UI_CHANGED, 11)},
        {R_MODE, 1, SDLK_RETURN, 2, res(UI_CHANGED, 11)},  // activating a choice steps it
        {R_MODE, -5, SDLK_RIGHT, 2, res(UI_CHANGED, 11)},  // out of range comes back, never negative
        {R_MODE, -3, SDLK_LEFT, 2, res(UI_CHANGED, 11)},
        {R_MODE, INT_MAX, SDLK_RIGHT, (int)(((int64_t)INT_MAX + 1) % 3), res(UI_CHANGED, 11)},
        {R_MODE, INT_MIN, SDLK_LEFT, (int)((((int64_t)INT_MIN - 1) % 3 + 3) % 3), res(UI_CHANGED, 11)},
        {R_VOLUME, 98, SDLK_RIGHT, 100, res(UI_CHANGED, 12)},
        {R_VOLUME, 100, SDLK_RIGHT, 100, UI_NONE},
        {R_VOLUME, 3, SDLK_LEFT, 0, res(UI_CHANGED, 12)},
        {R_VOLUME, 0, SDLK_LEFT, 0, UI_NONE},
        {R_VOLUME, 50, SDLK_RETURN, 50, UI_NONE},  // a number is not activated
        {R_VOLUME, 250, SDLK_LEFT, 100, res(UI_CHANGED, 12)},
    };
    for (auto &c : cases) {
        int *v = c.row == R_MODE ? &mode_v : &volume;
        *v = c.start;
        on_row(c.row);
        EXPECT_EQ(send(key(c.keysym)), c.result) << c.row << " from " << c.start;
        EXPECT_EQ(*v, c.after) << c.row << " from " << c.start;
    }
}

TEST_F(UiTest, NumberStepZeroMeansOneAndHugeStepsDoNotOverflow) {
    on_row(R_VOLUME);
    video[R_VOLUME].step = 0;
    volume = 10;
    send(key(SDLK_RIGHT));
    EXPECT_EQ(volume, 11);
    video[R_VOLUME].step = INT_MAX;
    video[R_VOLUME].min = INT_MIN;
    video[R_VOLUME].max = INT_MAX;
    volume = INT_MAX - 1;
    EXPECT_EQ(send(key(SDLK_RIGHT)), res(UI_CHANGED, 12));
    EXPECT_EQ(volume, INT_MAX);
    volume = INT_MIN + 1;
    send(key(SDLK_LEFT));
    EXPECT_EQ(volume, INT_MIN);
}

TEST_F(UiTest, RowsWithoutValuesNeverChange) {
    video[R_MODE].value = nullptr;
    video[R_VOLUME].value = nullptr;
    on_row(R_MODE);
    EXPECT_EQ(send(key(SDLK_RIGHT)), UI_NONE);
    on_row(R_VOLUME);
    EXPECT_EQ(send(key(SDLK_RIGHT)), UI_NONE);
    video[R_MODE].value = &mode_v;
    video[R_MODE].nnames = 0;
    on_row(R_MODE);
    EXPECT_EQ(send(key(SDLK_RIGHT)), UI_NONE);
    EXPECT_EQ(mode_v, 0);
}

// ---- navigation ----

struct nav_case {
    const char *what;
    int tab, focus, sel;  // start
    std::vector<SDL_Event> events;
    int etab, efocus, esel;
    ui_result last;  // result of the last event
};

TEST_F(UiTest, NavigationTable) {
    const nav_case cases[] = {
        {"down on the tab column opens the next tab", 0, 0, 1, {key(SDLK_DOWN)}, 1, 0, 0, UI_NONE},
        {"down at the last tab stays", 2, 0, 1, {key(SDLK_DOWN)}, 2, 0, 0, UI_NONE},
        {"down at the last tab reselects its first row", 0, 0, 5,
         {key(SDLK_DOWN), key(SDLK_DOWN), key(SDLK_UP), key(SDLK_UP)}, 0, 0, R_MODE, UI_NONE},
        {"up at the first tab reselects its first row", 0, 0, 5, {key(SDLK_UP)}, 0, 0, R_MODE, UI_NONE},
        {"right gives the rows the focus", 0, 0, R_VOLUME, {key(SDLK_RIGHT)}, 0, 1, R_VOLUME, UI_NONE},
        {"an info row gives way to the first selectable", 0, 0, R_INFO, {key(SDLK_SPACE)}, 0, 1, R_MODE, UI_NONE},
        {"enter on the tab column focuses the rows", 0, 0, R_APPLY, {key(SDLK_KP_ENTER)}, 0, 1, R_APPLY, UI_NONE},
        {"enter on an action row activates it", 0, 1, R_APPLY, {key(SDLK_RETURN)}, 0, 1, R_APPLY, res(UI_ACTIVATED, 13)},
        {"space on an action row activates it", 0, 1, R_APPLY, {key(SDLK_SPACE)}, 0, 1, R_APPLY, res(UI_ACTIVATED, 13)},
        {"down moves to the next selectable row", 0, 1, R_MODE, {key(SDLK_DOWN)}, 0, 1, R_VOLUME, UI_NONE},
        {"down wraps past the info rows", 0, 1, R_PLAINKEY, {key(SDLK_DOWN)}, 0, 1, R_MODE, UI_NONE},
        {"up wraps past the info rows", 0, 1, R_MODE, {key(SDLK_UP)}, 0, 1, R_PLAINKEY, UI_NONE},
        {"arrows repeat", 0, 1, R_MODE, {key(SDLK_DOWN, 0, 1), key(SDLK_DOWN, 0, 1)}, 0, 1, R_APPLY, UI_NONE},
        {"left on an action row returns to the tabs", 0, 1, R_APPLY, {key(SDLK_LEFT)}, 0, 0, R_APPLY, UI_NONE},
        {"left on the tab column does nothing", 0, 0, R_APPLY, {key(SDLK_LEFT)}, 0, 0, R_APPLY, UI_NONE},
        {"escape on the rows returns to the tabs", 0, 1, R_APPLY, {key(SDLK_ESCAPE)}, 0, 0, R_APPLY, UI_NONE},
        {"a second escape closes", 0, 1, R_APPLY, {key(SDLK_ESCAPE), key(SDLK_ESCAPE)}, 0, 0, R_APPLY, UI_CLOSE},
        {"backspace and AC back close too", 0, 0, R_APPLY, {key(SDLK_BACKSPACE)}, 0, 0, R_APPLY, UI_CLOSE},
        {"AC back", 0, 0, R_APPLY, {key(SDLK_AC_BACK)}, 0, 0, R_APPLY, UI_CLOSE},
        {"a repeated escape is ignored", 0, 0, R_APPLY, {key(SDLK_ESCAPE, 0, 1)}, 0, 0, R_APPLY, UI_NONE},
        {"a repeated enter is ignored", 0, 1, R_APPLY, {key(SDLK_RETURN, 0, 1)}, 0, 1, R_APPLY, UI_NONE},
        {"other keys do nothing", 0, 1, R_APPLY, {key(SDLK_q)}, 0, 1, R_APPLY, UI_NONE},
        {"empty tab: right focuses the rows", 1, 0, 0, {key(SDLK_RIGHT)}, 1, 1, 0, UI_NONE},
        {"empty tab: down with the rows focused does nothing", 1, 1, 0, {key(SDLK_DOWN)}, 1, 1, 0, UI_NONE},
        {"empty tab: escape, escape", 1, 1, 0, {key(SDLK_ESCAPE), key(SDLK_ESCAPE)}, 1, 0, 0, UI_CLOSE},
        {"empty tab: down and up move between tabs", 1, 0, 0, {key(SDLK_DOWN)}, 2, 0, 0, UI_NONE},
        {"empty tab: up", 1, 0, 0, {key(SDLK_UP)}, 0, 0, R_MODE, UI_NONE},
        {"all-info tab keeps row 0", 2, 1, 0, {key(SDLK_DOWN), key(SDLK_UP), key(SDLK_RIGHT)}, 2, 1, 0, UI_NONE},
        {"controller d-pad and A", 0, 0, R_MODE,
         {cbutton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), cbutton(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
          cbutton(SDL_CONTROLLER_BUTTON_A)}, 0, 1, R_VOLUME, UI_NONE},
        {"controller A activates", 0, 1, R_APPLY, {cbutton(SDL_CONTROLLER_BUTTON_A)}, 0, 1, R_APPLY,
         res(UI_ACTIVATED, 13)},
        {"controller B goes back", 0, 1, R_APPLY, {cbutton(SDL_CONTROLLER_BUTTON_B)}, 0, 0, R_APPLY, UI_NONE},
        {"controller Start closes", 0, 1, R_APPLY, {cbutton(SDL_CONTROLLER_BUTTON_START)}, 0, 1, R_APPLY, UI_CLOSE},
        {"controller d-pad left/up", 0, 1, R_VOLUME,
         {cbutton(SDL_CONTROLLER_BUTTON_DPAD_UP), cbutton(SDL_CONTROLLER_BUTTON_DPAD_LEFT)}, 0, 1, R_MODE,
         res(UI_CHANGED, 11)},
        {"other controller buttons do nothing", 0, 1, R_APPLY, {cbutton(SDL_CONTROLLER_BUTTON_Y)}, 0, 1, R_APPLY,
         UI_NONE},
        {"joystick hat acts as arrows, up first", 0, 1, R_APPLY, {hat(SDL_HAT_LEFTUP)}, 0, 1, R_VOLUME, UI_NONE},
        {"joystick hat right", 0, 0, R_APPLY, {hat(SDL_HAT_RIGHT), hat(SDL_HAT_DOWN)}, 0, 1, R_KEY, UI_NONE},
        {"joystick button 0 is enter", 0, 1, R_APPLY, {jbutton(0)}, 0, 1, R_APPLY, res(UI_ACTIVATED, 13)},
        {"joystick button 1 is escape", 0, 1, R_APPLY, {jbutton(1)}, 0, 0, R_APPLY, UI_NONE},
        {"joystick button 7 closes", 0, 1, R_APPLY, {jbutton(7)}, 0, 1, R_APPLY, UI_CLOSE},
        {"other joystick buttons do nothing", 0, 1, R_APPLY, {jbutton(3)}, 0, 1, R_APPLY, UI_NONE},
        {"right mouse button does nothing", 0, 1, R_APPLY, {click(300, 100, SDL_BUTTON_RIGHT)}, 0, 1, R_APPLY,
         UI_NONE},
    };
    for (const nav_case &c : cases) {
        build();
        m.tab = c.tab;
        m.focus = c.focus;
        tabs[c.tab].sel = c.sel;
        ui_result last = UI_NONE;
        for (const SDL_Event &e : c.events) last = send(e);
        EXPECT_EQ(m.tab, c.etab) << c.what;
        EXPECT_EQ(m.focus, c.efocus) << c.what;
        EXPECT_EQ(sel(), c.esel) << c.what;
        EXPECT_EQ(last, c.last) << c.what;
        EXPECT_EQ(m.mode, 0) << c.what;
    }
}

TEST_F(UiTest, SelectFirstSkipsInfoRows) {
    tabs[0].sel = 6;
    ui_select_first(&m);
    EXPECT_EQ(tabs[0].sel, R_MODE);
    m.tab = 2;
    tabs[2].sel = 1;
    ui_select_first(&m);
    EXPECT_EQ(tabs[2].sel, 0);
    m.tab = 1;
    tabs[1].sel = 3;
    ui_select_first(&m);
    EXPECT_EQ(tabs[1].sel, 0);
}

TEST_F(UiTest, ControllerButtonsOfGameControllersAreNotJoystickInput) {
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = 6;
    d.nbuttons = 15;
    d.button_mask = (1u << 15) - 1;
    d.axis_mask = 0x3F;
    d.name = "Menu Pad";
    int index = SDL_JoystickAttachVirtualEx(&d);
    ASSERT_GE(index, 0);
    SDL_GameController *c = SDL_GameControllerOpen(index);
    ASSERT_NE(c, nullptr);
    SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
    on_row(R_APPLY);
    // Its joystick events come along with the controller events: only those count.
    EXPECT_EQ(send(jbutton(0, id)), UI_NONE);
    EXPECT_EQ(send(jbutton(7, id)), UI_NONE);
    EXPECT_EQ(send(hat(SDL_HAT_UP, id)), UI_NONE);
    EXPECT_EQ(sel(), R_APPLY);
    EXPECT_EQ(m.focus, 1);
    SDL_GameControllerClose(c);
    SDL_JoystickDetachVirtual(index);
}

// ---- binding capture ----

TEST_F(UiTest, CaptureStoresKeyOrPadAndEscapeCancels) {
    on_row(R_KEY);
    EXPECT_EQ(send(key(SDLK_RETURN)), UI_NONE);
    EXPECT_EQ(m.mode, 1);
    EXPECT_EQ(send(key(SDLK_ESCAPE)), UI_NONE);
    EXPECT_EQ(m.mode, 0);
    EXPECT_EQ(keyv, SDLK_x);

    struct {
        const char *what;
        SDL_Event e;
        int key_after, pad_after;
        ui_result result;
    } cases[] = {
        {"a key is stored", key(SDLK_q), SDLK_q, 0, res(UI_CHANGED, 14)},
        {"an arrow is stored, not obeyed", key(SDLK_DOWN), SDLK_DOWN, 0, res(UI_CHANGED, 14)},
        {"a controller button binds the pad", cbutton(SDL_CONTROLLER_BUTTON_Y), SDLK_x, 3, res(UI_CHANGED, 14)},
        {"the right trigger past 16000 binds RT", caxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16001), SDLK_x, 101,
         res(UI_CHANGED, 14)},
        {"the left trigger binds LT", caxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767), SDLK_x, 100,
         res(UI_CHANGED, 14)},
        {"joystick button 0 binds Enter", jbutton(0), SDLK_RETURN, 0, res(UI_CHANGED, 14)},
        {"the hat binds an arrow key", hat(SDL_HAT_LEFT), SDLK_LEFT, 0, res(UI_CHANGED, 14)},
    };
    for (auto &c : cases) {
        keyv = SDLK_x;
        padv = 0;
        on_row(R_KEY);
        send(key(SDLK_RETURN));
        ASSERT_EQ(m.mode, 1);
        EXPECT_EQ(send(c.e), c.result) << c.what;
        EXPECT_EQ(m.mode, 0) << c.what;
        EXPECT_EQ(keyv, c.key_after) << c.what;
        EXPECT_EQ(padv, c.pad_after) << c.what;
    }
}

TEST_F(UiTest, CaptureIgnoresRepeatsAndWeakTriggers) {
    on_row(R_KEY);
    send(key(SDLK_SPACE));
    ASSERT_EQ(m.mode, 1);
    EXPECT_EQ(send(key(SDLK_RETURN, 0, 1)), UI_NONE);  // the activating key's repeat
    EXPECT_EQ(send(caxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16000)), UI_NONE);
    EXPECT_EQ(send(caxis(SDL_CONTROLLER_AXIS_LEFTX, 32767)), UI_NONE);
    EXPECT_EQ(m.mode, 1);
    EXPECT_EQ(keyv, SDLK_x);
    EXPECT_EQ(padv, 0);
    // Outside capture, triggers do nothing at all.
    send(key(SDLK_ESCAPE));
    EXPECT_EQ(send(caxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767)), UI_NONE);
    EXPECT_EQ(padv, 0);
}

TEST_F(UiTest, CaptureOnRowWithoutPadTakesNoControllerInput) {
    on_row(R_PLAINKEY);
    send(key(SDLK_RETURN));
    ASSERT_EQ(m.mode, 1);
    EXPECT_EQ(send(cbutton(SDL_CONTROLLER_BUTTON_A)), UI_NONE);
    EXPECT_EQ(m.mode, 0);
    EXPECT_EQ(plain_key, SDLK_z);
    send(key(SDLK_RETURN));
    EXPECT_EQ(send(caxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 20000)), UI_NONE);
    EXPECT_EQ(m.mode, 0);
    send(key(SDLK_RETURN));
    EXPECT_EQ(send(key(SDLK_p)), res(UI_CHANGED, 17));
    EXPECT_EQ(plain_key, SDLK_p);
}

// ---- text entry ----

TEST_F(UiTest, EditingTypesConfirmsAndWipesTheBackup) {
    snprintf(name, sizeof name, "old");
    on_row(R_NAME);
    EXPECT_EQ(send(key(SDLK_RETURN)), UI_NONE);
    EXPECT_EQ(m.mode, 2);
    EXPECT_TRUE(SDL_IsTextInputActive());
    EXPECT_STREQ(m.edit_backup, "old");
    send(text("er"));
    EXPECT_STREQ(name, "older");
    EXPECT_EQ(send(key(SDLK_BACKSPACE, 0, 1)), UI_NONE);  // a held Backspace keeps deleting
    EXPECT_STREQ(name, "olde");
    EXPECT_EQ(send(key(SDLK_RETURN)), res(UI_CHANGED, 15));
    EXPECT_EQ(m.mode, 0);
    EXPECT_FALSE(SDL_IsTextInputActive());
    EXPECT_STREQ(name, "olde");
    EXPECT_EQ(std::string(m.edit_backup, sizeof m.edit_backup), std::string(sizeof m.edit_backup, '\0'));
}

TEST_F(UiTest, EscapeRestoresAndClickKeepsTheTypedText) {
    snprintf(pass, sizeof pass, "secret");
    on_row(R_PASS);
    send(key(SDLK_RETURN));
    send(key(SDLK_BACKSPACE));
    send(text("X"));
    EXPECT_STREQ(pass, "secreX");
    EXPECT_EQ(send(key(SDLK_ESCAPE)), UI_NONE);
    EXPECT_STREQ(pass, "secret");
    EXPECT_EQ(m.mode, 0);
    EXPECT_EQ(m.edit_backup[0], 0);
    EXPECT_EQ(strstr(m.edit_backup, "secret"), nullptr);

    send(key(SDLK_RETURN));
    send(text("2"));
    EXPECT_EQ(send(click(1, 1)), UI_NONE);
    EXPECT_EQ(m.mode, 0);
    EXPECT_FALSE(SDL_IsTextInputActive());
    EXPECT_STREQ(pass, "secret2");
    for (char c : m.edit_backup) ASSERT_EQ(c, 0);
}

TEST_F(UiTest, BackupLeftByTheCallerIsWipedOutsideEditing) {
    snprintf(pass, sizeof pass, "hunter2");
    on_row(R_PASS);
    send(key(SDLK_RETURN));
    m.mode = 0;  // the shell leaves the mode itself (opening the menu again)
    send(motion(0, 0));
    for (char c : m.edit_backup) ASSERT_EQ(c, 0);
}

TEST_F(UiTest, ControllerConfirmsAndCancelsEditing) {
    snprintf(name, sizeof name, "abc");
    on_row(R_NAME);
    send(cbutton(SDL_CONTROLLER_BUTTON_A));
    EXPECT_EQ(m.mode, 2);
    send(text("d"));
    EXPECT_EQ(send(cbutton(SDL_CONTROLLER_BUTTON_B)), UI_NONE);
    EXPECT_STREQ(name, "abc");
    send(cbutton(SDL_CONTROLLER_BUTTON_A));
    send(text("e"));
    EXPECT_EQ(send(cbutton(SDL_CONTROLLER_BUTTON_START)), UI_NONE);  // no close while editing
    EXPECT_EQ(m.mode, 2);
    EXPECT_EQ(send(cbutton(SDL_CONTROLLER_BUTTON_A)), res(UI_CHANGED, 15));
    EXPECT_STREQ(name, "abce");
}

TEST_F(UiTest, BackspaceRemovesOneUtf8Character) {
    struct {
        const char *before, *after;
    } cases[] = {
        {"a\xc3\xa9", "a"},           // a two-byte character
        {"", ""},                     // nothing to remove
        {"\x80\x80", ""},             // stray continuation bytes only
        {"abc", "ab"},
        {"x\xe2\x82\xac", "x"},       // a three-byte character
        {"\xf0\x9f\x98\x80", ""},     // a four-byte character
    };
    for (auto &c : cases) {
        snprintf(name, sizeof name, "%s", c.before);
        on_row(R_NAME);
        send(key(SDLK_RETURN));
        send(key(SDLK_BACKSPACE));
        EXPECT_STREQ(name, c.after) << c.before;
        send(key(SDLK_ESCAPE));
    }
}

TEST_F(UiTest, TypingAndPastingStopAtCapacity) {
    struct {
        const char *before;
        const char *typed;  // by SDL text input
        const char *clip;   // pasted with Ctrl+V (null: none)
        const char *after;
    } cases[] = {
        {"", "0123456789abcdefXYZ", nullptr, "0123456789abcde"},    // 16-byte buffer: 15 bytes
        {"", nullptr, "line1\nline2\tx\r\x7f", "line1line2x"},      // control bytes dropped
        {"0123456789abcd", nullptr, "\xc3\xa9", "0123456789abcd"},  // a two-byte character does not fit
        {"0123456789abc", nullptr, "\xc3\xa9\xc3\xa9", "0123456789abc\xc3\xa9"},
        {"0123456789abc", nullptr, "\xe2\x82\xac", "0123456789abc"},
        {"0123456789abcd", nullptr, "z\xc3\xa9", "0123456789abcdz"},
        {"0123456789abcde", nullptr, "\xf0\x9f\x98\x80\xf0\x9f\x98\x80", "0123456789abcde"},
        {"", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80", nullptr,
         "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80"},
    };
    for (auto &c : cases) {
        snprintf(name, sizeof name, "%s", c.before);
        on_row(R_NAME);
        send(key(SDLK_RETURN));
        if (c.typed) send(text(c.typed));
        if (c.clip) {
            ASSERT_EQ(SDL_SetClipboardText(c.clip), 0);
            send(key(SDLK_v, KMOD_RCTRL));
        }
        EXPECT_STREQ(name, c.after) << c.before;
        EXPECT_LT(strlen(name), sizeof name);
        send(key(SDLK_RETURN));
    }
}

TEST_F(UiTest, PasteNeedsCtrl) {
    SDL_SetClipboardText("pasted");
    on_row(R_NAME);
    send(key(SDLK_RETURN));
    send(key(SDLK_v));
    send(key(SDLK_v, KMOD_LSHIFT));
    EXPECT_STREQ(name, "");
    send(key(SDLK_v, KMOD_LCTRL));
    EXPECT_STREQ(name, "pasted");
}

TEST_F(UiTest, EditingEndsWhenTheEntryRowIsGone) {
    on_row(R_NAME);
    send(key(SDLK_RETURN));
    ASSERT_EQ(m.mode, 2);
    tabs[0].sel = R_APPLY;  // the caller rebuilt the rows
    EXPECT_EQ(send(key(SDLK_a)), UI_NONE);
    EXPECT_EQ(m.mode, 0);
    EXPECT_FALSE(SDL_IsTextInputActive());
    send(text("zzz"));
    EXPECT_STREQ(name, "");
}

TEST_F(UiTest, EntryWithoutBufferIsNotEdited) {
    video[R_NAME].buf = nullptr;
    on_row(R_NAME);
    EXPECT_EQ(send(key(SDLK_RETURN)), UI_NONE);
    EXPECT_EQ(m.mode, 0);
    video[R_NAME].buf = name;
    video[R_NAME].bufsize = 1;
    EXPECT_EQ(send(key(SDLK_RETURN)), UI_NONE);
    EXPECT_EQ(m.mode, 0);
}

// ---- bounds ----

TEST_F(UiTest, OutOfRangeSelectionsAndTabsAreBounded) {
    struct {
        int ntabs, tab, sel;
        SDL_Event e;
    } cases[] = {
        {3, 0, 99, key(SDLK_RETURN)},  {3, 0, -7, key(SDLK_RIGHT)}, {3, 9, 0, key(SDLK_DOWN)},
        {3, -2, 0, key(SDLK_RETURN)},  {3, 1, 5, key(SDLK_RETURN)}, {0, 0, 0, key(SDLK_DOWN)},
        {3, 0, 99, wheel(1, 300, 90)},        {3, 0, 99, click(300, 90)},
        {3, 0, 99, cbutton(SDL_CONTROLLER_BUTTON_A)}, {3, 0, 99, text("abc")},
    };
    for (auto &c : cases) {
        m.ntabs = c.ntabs;
        m.tab = c.tab;
        m.focus = 1;
        if (m.tab >= 0 && m.tab < 3) tabs[m.tab].sel = c.sel;
        send(c.e);
        if (m.ntabs) {
            EXPECT_GE(m.tab, 0);
            EXPECT_LT(m.tab, m.ntabs);
            EXPECT_GE(sel(), 0);
            EXPECT_LT(sel(), tabs[m.tab].count > 0 ? tabs[m.tab].count : 1);
        }
        soft_canvas canvas(320, 240);
        font_init(canvas.renderer);
        ui_draw(canvas.renderer, &m, 320, 240);
        font_quit();
        m.mode = 0;
        SDL_StopTextInput();
    }
    // No tabs at all: escape still closes, nothing else happens.
    m.tabs = nullptr;
    m.ntabs = 5;
    m.focus = 0;
    EXPECT_EQ(send(key(SDLK_DOWN)), UI_NONE);
    EXPECT_EQ(send(key(SDLK_ESCAPE)), UI_CLOSE);
}

TEST_F(UiTest, OnlyEightTabsAreReachable) {
    ui_tab many[10];
    for (int i = 0; i < 10; i++) many[i] = {"Tab", about.data(), (int)about.size(), 0};
    m.tabs = many;
    m.ntabs = 10;
    m.tab = 9;
    m.focus = 0;
    send(key(SDLK_DOWN));
    EXPECT_EQ(m.tab, 7);
    send(key(SDLK_UP));
    EXPECT_EQ(m.tab, 6);
    soft_canvas canvas(640, 480);
    font_init(canvas.renderer);
    ui_draw(canvas.renderer, &m, 640, 480);
    font_quit();
    EXPECT_GT(m.tab_rects[7].w, 0);
    send(motion(m.tab_rects[7].x + 1, m.tab_rects[7].y + 1));
    EXPECT_EQ(m.hover_tab, 7);
}

// ---- mouse and drawing ----

// A paragraph of n numbered lines, one a line.
std::string lines_of(const char *word, int n) {
    std::string t;
    for (int i = 0; i < n; i++) t += std::string(word) + " " + std::to_string(i) + "\n";
    return t;
}

// 640 x 480: scale 2, small scale 1; tab column 204 wide; the row panel is
// x 236, y 72, 388 x 344; rows start at y 80, 24 high, 2 apart.
class UiDrawTest : public UiTest {
protected:
    std::unique_ptr<soft_canvas> cv;
    static constexpr int LX = 236, LY = 72, LW = 388, LH = 344;

    void SetUp() override {
        UiTest::SetUp();
        resize(640, 480);
    }
    void resize(int w, int h) {
        font_quit();
        cv = std::make_unique<soft_canvas>(w, h);
        ASSERT_NE(cv->renderer, nullptr);
        font_init(cv->renderer);
    }
    void TearDown() override {
        font_quit();
        UiTest::TearDown();
    }
    void draw() {
        ui_draw(cv->renderer, &m, cv->w, cv->h);
        cv->read();
    }
    // The pixels a text covers, found by drawing it alone in white on black.
    std::vector<bool> glyph_mask(int x, int y, int scale, const char *t, int w, int h) {
        cv->clear(0, 0, 0);
        font_draw(cv->renderer, x, y, scale, 0xFFFFFFFF, 0, t);
        cv->read();
        std::vector<bool> mask((size_t)w * h);
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) mask[(size_t)j * w + i] = cv->at(x + i, y + j) == 0xFFFFFFFF;
        return mask;
    }
    // Draws the menu and checks that the text stands at (x, y) in the colour,
    // every other pixel of its box being the background colour.
    // With a shadow, the pixels the shadow alone covers are darker than the background.
    void expect_text(int x, int y, int scale, const char *t, uint32_t colour, uint32_t bg, bool shadow = false) {
        int w = font_width(t, scale) + scale, h = 8 * scale + scale;
        std::vector<bool> mask = glyph_mask(x, y, scale, t, w, h);
        draw();
        uint32_t want = argb(colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF);
        for (int j = 0; j < h; j++) {
            for (int i = 0; i < w; i++) {
                uint32_t got = cv->at(x + i, y + j);
                bool under = shadow && i >= scale && j >= scale && mask[(size_t)(j - scale) * w + i - scale];
                if (mask[(size_t)j * w + i]) {
                    ASSERT_EQ(got, want) << '"' << t << "\" at " << x + i << "," << y + j;
                } else if (under) {
                    for (int c = 0; c < 24; c += 8)
                        ASSERT_LT(got >> c & 0xFF, bg >> c & 0xFF) << "shadow at " << x + i << "," << y + j;
                } else {
                    ASSERT_EQ(got, bg) << '"' << t << "\" at " << x + i << "," << y + j;
                }
            }
        }
    }
    int row_top(int r) {
        draw();
        return m.item_rects[r].y;
    }

    // Tab 0 a choice between two paragraphs too tall for the panel, and an
    // action below them.
    std::vector<ui_item> between;
    void use_choice_between_paragraphs() {
        between = {info(lines_of("Intro", 20).c_str()), row(UI_CHOICE, "Mode", 11),
                   info(lines_of("Help", 20).c_str()), row(UI_ACTION, "Apply", 13)};
        between[1].value = &mode_v;
        between[1].names = MODES;
        between[1].nnames = 3;
        tabs[0].items = between.data();
        tabs[0].count = (int)between.size();
    }

    // A new menu of two tabs, every value 0, the rows focused. Tab 0: ten
    // choices, a paragraph of 20 lines, four more choices; tab 1: a
    // paragraph of 6 lines over two choices. At 640 x 480 a row is 24 pixels
    // high with 2 between, the first at y 80; with the last choice selected
    // tab 0 scrolls up by 214, and a notch of the wheel by 27.
    int long_values[2][15] = {};
    std::vector<ui_item> long_rows[2];
    void use_long_tabs() {
        static const char *const LABELS[] = {"R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7",
                                             "R8", "R9", "P",  "R11", "R12", "R13", "R14"};
        memset(long_values, 0, sizeof long_values);
        long_rows[0].clear();
        for (int i = 0; i < 15; i++)
            long_rows[0].push_back(i == 10 ? info(lines_of("Help", 20).c_str()) : row(UI_CHOICE, LABELS[i], 100 + i));
        long_rows[1] = {info(lines_of("Note", 6).c_str()), row(UI_CHOICE, "T1", 201), row(UI_CHOICE, "T2", 202)};
        for (int t = 0; t < 2; t++) {
            for (size_t i = 0; i < long_rows[t].size(); i++) {
                long_rows[t][i].names = MODES;
                long_rows[t][i].nnames = 3;
                long_rows[t][i].value = &long_values[t][i];
            }
            tabs[t] = {t ? "Other" : "Long", long_rows[t].data(), (int)long_rows[t].size(), 0};
        }
        m = ui_menu{};
        m.tabs = tabs;
        m.ntabs = 2;
        m.focus = 1;
    }
};

const uint32_t BG = argb(14, 18, 22), PANEL = argb(22, 28, 34), LIT = argb(31, 42, 51),
               HOVER = argb(26, 35, 43), ACCENT = argb(53, 196, 162);

TEST_F(UiDrawTest, ScaleFollowsTheOutputHeightAndWidth) {
    struct {
        int w, h, s;
    } cases[] = {
        // Wide enough: the height decides.
        {4000, 100, 1}, {4000, 200, 1}, {4000, 239, 1}, {4000, 240, 1}, {4000, 479, 1}, {4000, 480, 2},
        {4000, 1080, 4}, {4000, 1679, 6}, {4000, 1680, 6}, {4000, 2160, 6}, {4000, 0, 1}, {4000, -5, 1},
        // The offered window sizes keep the scale of their height: 1x to 6x
        // of square pixels, 4:3 and 16:9, with and without the overscan crop.
        {256, 224, 1}, {256, 240, 1}, {512, 448, 1}, {512, 480, 2}, {768, 720, 3}, {1536, 1440, 6},
        {299, 224, 1}, {1195, 896, 3}, {1792, 1344, 5}, {427, 240, 1}, {2560, 1440, 6},
        // Taller than wide: the width holds the scale down to what its width
        // offers.
        {256, 480, 1}, {256, 1080, 1}, {480, 854, 1}, {511, 1200, 1}, {512, 1200, 2}, {1080, 2400, 4},
        {1536, 2400, 6}, {200, 150, 1}, {0, 1080, 1},
    };
    for (auto &c : cases) EXPECT_EQ(ui_scale(c.w, c.h), c.s) << c.w << "x" << c.h;
}

TEST_F(UiDrawTest, LayoutRectanglesAtThreeScales) {
    // Places in output pixels, worked out by hand from the menu's layout.
    struct {
        int w, h;
        SDL_Rect tab0, tab2, row0, row1;
    } cases[] = {
        {320, 240, {8, 40, 102, 12}, {8, 66, 102, 12}, {118, 40, 194, 11}, {118, 52, 194, 12}},
        {1920, 1080, {32, 160, 408, 48}, {32, 264, 408, 48}, {472, 160, 1416, 35}, {472, 199, 1416, 48}},
        {3840, 2160, {48, 240, 612, 72}, {48, 396, 612, 72}, {708, 240, 3084, 57}, {708, 303, 3084, 72}},
    };
    auto same = [](const SDL_Rect &a, const SDL_Rect &b) {
        return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
    };
    for (auto &c : cases) {
        resize(c.w, c.h);
        video[R_INFO] = info("One line.");
        draw();
        EXPECT_TRUE(same(m.tab_rects[0], c.tab0)) << c.h;
        EXPECT_TRUE(same(m.tab_rects[2], c.tab2)) << c.h;
        EXPECT_EQ(m.tab_rects[3].w, 0);
        // The info row is one line of the small scale high; the next row follows it.
        EXPECT_TRUE(same(m.item_rects[0], c.row0)) << c.h;
        EXPECT_TRUE(same(m.item_rects[1], c.row1)) << c.h;
    }
}

TEST_F(UiDrawTest, WrappedLineCounts) {
    std::string longword(70, 'w');
    struct {
        std::string text;
        int lines;
    } cases[] = {
        {"", 0},       {"\n", 1},      {"a\n", 1},   {"a\n\nb", 3},
        // A word wider than the line is broken where the line ends (59 + 11).
        {longword, 2}, {longword + " x", 2},         {"x " + longword + " y", 3},
        // 59 characters fit the 356-pixel wrap width at 6 pixels each.
        {std::string(59, 'a'), 1},   {std::string(29, 'a') + " " + std::string(29, 'b'), 1},
        {std::string(29, 'a') + " " + std::string(30, 'b'), 2},
    };
    for (auto &c : cases) {
        snprintf(video[R_INFO].text, sizeof video[R_INFO].text, "%s", c.text.c_str());
        draw();
        EXPECT_EQ(m.item_rects[R_INFO].h, c.lines * 9 + 4) << '"' << c.text << '"';
    }
}

TEST_F(UiDrawTest, BackgroundPanelsTitleAndSelectedRow) {
    on_row(R_MODE);
    draw();
    EXPECT_EQ(cv->at(2, 2), BG);
    EXPECT_EQ(cv->at(20, 470), BG);
    EXPECT_EQ(cv->at(16, 56), argb(46, 58, 68));   // header rule
    EXPECT_EQ(cv->at(200, 400), PANEL);            // tab column
    EXPECT_EQ(cv->at(600, 400), PANEL);            // row panel
    int top = m.item_rects[R_MODE].y;
    EXPECT_EQ(cv->at(LX, top), ACCENT);            // accent bar
    EXPECT_EQ(cv->at(LX + 3, top + 23), ACCENT);
    EXPECT_EQ(cv->at(LX + 4, top + 1), LIT);       // selected row fill
    EXPECT_EQ(cv->at(LX + LW - 1, top + 23), LIT);
    // The current tab, while the rows have the focus.
    EXPECT_EQ(cv->at(16, 80), ACCENT);
    EXPECT_EQ(cv->at(100, 81), HOVER);
    // The texts in the menu's published colours (as 0xAABBGGRR words).
    expect_text(16, 16, 4, "SORIMANE", 0xFFA2C435, BG, true);                              // 53, 196, 162
    expect_text(640 - 16 - font_width("native port", 2), 32, 2, "native port", 0xFFA3978A, BG); // 138, 151, 163
}

TEST_F(UiDrawTest, LabelsAndValuesStandWhereTheLayoutPutsThem) {
    mode_v = 1;
    volume = 45;
    on_row(R_MODE);
    int top = row_top(R_MODE);
    const int R = LX + LW - 16 - 12;
    expect_text(LX + 16, top + 4, 2, "Mode", 0xFFF2EEE8, LIT); // 232, 238, 242
    expect_text(R - 4 - font_width("Fullscreen", 2), top + 4, 2, "Fullscreen", C_TEXT, LIT);
    expect_text(R, top + 4, 2, ">", C_ACCENT, LIT);
    int vtop = m.item_rects[R_VOLUME].y;
    expect_text(LX + 16, vtop + 4, 2, "Volume", C_DIM, PANEL);
    expect_text(R - 4 - font_width("45%", 2), vtop + 4, 2, "45%", C_DIM, PANEL);
    expect_text(R - 4 - font_width("45%", 2) - 16, vtop + 4, 2, "<", C_DIM, PANEL);
    // The key row shows the key and the pad; the tab names their colours.
    padv = 101;
    expect_text(R - 4 - font_width("X  /  pad RT", 2), m.item_rects[R_KEY].y + 4, 2, "X  /  pad RT", C_DIM, PANEL);
    expect_text(32, 84, 2, "Video", C_TEXT, argb(26, 35, 43));
    expect_text(32, 110, 2, "Empty", C_DIM, PANEL);
    // Status and footer.
    snprintf(m.status, sizeof m.status, "Saved.");
    expect_text(16, 480 - 56, 2, "Saved.", C_TEXT, BG);
    expect_text(16, 480 - 32, 1, "Arrows / Enter / Esc", C_DIM, BG);
}

TEST_F(UiDrawTest, ValueTextsOfEntriesChoicesAndCapture) {
    const int R = LX + LW - 16 - 12;
    int name_top = row_top(R_NAME), pass_top = m.item_rects[R_PASS].y;
    // Empty entries show their placeholder right-aligned further out, dim.
    expect_text(LX + LW - 16 - font_width("(none)", 2), name_top + 4, 2, "(none)", C_DIM, PANEL);
    expect_text(LX + LW - 16 - font_width("(not logged in)", 2), pass_top + 4, 2, "(not logged in)", C_DIM, PANEL);
    // A masked entry shows one star per byte; the edited one gets a cursor.
    snprintf(pass, sizeof pass, "p\xc3\xa9w");
    expect_text(R - 4 - font_width("****", 2), pass_top + 4, 2, "****", C_DIM, PANEL);
    on_row(R_NAME);
    send(key(SDLK_RETURN));
    send(text("Al"));
    expect_text(R - 4 - font_width("Al_", 2), name_top + 4, 2, "Al_", C_TEXT, LIT);
    send(key(SDLK_RETURN));
    // The capture prompt on the selected key row (long enough to run into the
    // label at this width, so the label is left out here).
    video[R_KEY].label = "";
    on_row(R_KEY);
    send(key(SDLK_RETURN));
    const char *prompt = "press a key or pad button...";
    expect_text(R - 4 - font_width(prompt, 2), m.item_rects[R_KEY].y + 4, 2, prompt, C_TEXT, LIT);
    send(key(SDLK_ESCAPE));
    on_row(R_PLAINKEY);
    send(key(SDLK_RETURN));
    expect_text(R - 4 - font_width("press a key...", 2), m.item_rects[R_PLAINKEY].y + 4, 2, "press a key...", C_TEXT,
                LIT);
    send(key(SDLK_ESCAPE));
    // A choice value out of range shows the first name.
    mode_v = 7;
    on_row(R_VOLUME);
    expect_text(R - 4 - font_width("Windowed", 2), m.item_rects[R_MODE].y + 4, 2, "Windowed", C_DIM, PANEL);
}

TEST_F(UiDrawTest, LongEntryShowsItsLast94Bytes) {
    resize(2400, 480);  // wide enough for the whole value
    char big[128];
    snprintf(big, sizeof big, "%s%s", "AAAAAA", std::string(94, 'b').c_str());
    video[R_NAME].buf = big;
    video[R_NAME].bufsize = sizeof big;
    video[R_NAME].label = "";
    on_row(R_NAME);
    int top = row_top(R_NAME);
    const int R = LX + (2400 - LX - 16) - 16 - 12;
    std::string shown(94, 'b');
    expect_text(R - 4 - font_width(shown.c_str(), 2), top + 4, 2, shown.c_str(), C_TEXT, LIT);
    // Nothing of the cut-off start left of it.
    for (int x = LX + 4; x < R - 4 - font_width(shown.c_str(), 2); x++) ASSERT_EQ(cv->at(x, top + 5), LIT) << x;
}

TEST_F(UiDrawTest, InfoTextWrapsIntoDimLines) {
    std::string word = "abcdefghi";
    std::string para;
    for (int i = 0; i < 12; i++) para += (i ? " " : "") + word;
    std::string all = para + "\n\nend";
    snprintf(video[R_INFO].text, sizeof video[R_INFO].text, "%s", all.c_str());
    int top = row_top(R_INFO);
    EXPECT_EQ(m.item_rects[R_INFO].h, 4 * 9 + 4);
    std::string line = para.substr(0, 59);  // six words: 59 characters, 354 of 356 pixels
    expect_text(LX + 16, top + 2, 1, line.c_str(), C_DIM, PANEL);
    expect_text(LX + 16, top + 2 + 9, 1, line.c_str(), C_DIM, PANEL);
    expect_text(LX + 16, top + 2 + 27, 1, "end", C_DIM, PANEL);
    // Nothing on the empty paragraph's line.
    for (int x = LX; x < LX + LW; x++) ASSERT_EQ(cv->at(x, top + 2 + 18 + 3), PANEL);
}

TEST_F(UiDrawTest, OverlayKeepsTheGameAroundDimmedPanelsAndSolidBars) {
    m.overlay = 1;
    cv->clear(200, 0, 0);
    draw();
    // The game shows in the margins, between the panels and under the header rule.
    for (auto [x, y] : {std::pair{2, 200}, {LX - 8, 200}, {636, 300}, {300, 64}})
        EXPECT_EQ(cv->at(x, y), argb(200, 0, 0)) << x << "," << y;
    // Solid bars behind the title line and behind the status line and footer.
    for (auto [x, y] : {std::pair{2, 2}, {639, 55}, {2, LY + LH}, {639, 479}})
        EXPECT_EQ(cv->at(x, y), argb(14, 18, 22)) << x << "," << y;
    // The panels let 20 of 255 of the game through.
    uint32_t p = cv->at(600, 400);
    int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF;
    EXPECT_NEAR(r, 22 * 235 / 255.0 + 200 * 20 / 255.0, 2);
    EXPECT_NEAR(g, 28 * 235 / 255.0, 2);
}

TEST_F(UiDrawTest, MouseHitsTabsRowsAndSigns) {
    draw();
    SDL_Rect t2 = m.tab_rects[2];
    EXPECT_EQ(send(click(t2.x, t2.y)), UI_NONE);
    EXPECT_EQ(m.tab, 2);
    EXPECT_EQ(m.focus, 0);
    t2 = m.tab_rects[0];
    send(click(t2.x + t2.w - 1, t2.y + t2.h - 1));
    EXPECT_EQ(m.tab, 0);
    EXPECT_EQ(sel(), R_MODE);
    draw();
    SDL_Rect apply = m.item_rects[R_APPLY];
    EXPECT_EQ(send(click(apply.x + 50, apply.y + 3)), res(UI_ACTIVATED, 13));
    EXPECT_EQ(sel(), R_APPLY);
    EXPECT_EQ(m.focus, 1);
    // Just outside the row: nothing.
    EXPECT_EQ(send(click(apply.x + 50, apply.y + apply.h + 1)), UI_NONE);
    draw();
    mode_v = 0;
    SDL_Rect less = m.less_rects[R_MODE], more = m.more_rects[R_MODE];
    ASSERT_GT(less.w, 0);
    EXPECT_EQ(less.w, 16);
    EXPECT_EQ(less.h, 24);
    EXPECT_EQ(send(click(less.x, less.y)), res(UI_CHANGED, 11));
    EXPECT_EQ(mode_v, 2);
    EXPECT_EQ(send(click(more.x + more.w - 1, more.y + 5)), res(UI_CHANGED, 11));
    EXPECT_EQ(mode_v, 0);
    SDL_Rect modeRow = m.item_rects[R_MODE];
    EXPECT_EQ(send(click(modeRow.x + 30, modeRow.y + 5)), res(UI_CHANGED, 11));  // activate: +1
    EXPECT_EQ(mode_v, 1);
    // Info rows are not clickable.
    SDL_Rect inf = m.item_rects[R_INFO];
    ASSERT_GT(inf.w, 0);
    EXPECT_EQ(send(click(inf.x + 5, inf.y + 2)), UI_NONE);
    EXPECT_EQ(sel(), R_MODE);
}

TEST_F(UiDrawTest, HoverAndWheel) {
    draw();
    SDL_Rect vol = m.item_rects[R_VOLUME];
    send(motion(vol.x + 10, vol.y + 10));
    EXPECT_EQ(m.hover_item, R_VOLUME);
    EXPECT_EQ(m.hover_tab, -1);
    volume = 50;
    EXPECT_EQ(send(wheel(1, vol.x + 10, vol.y + 10)), res(UI_CHANGED, 12));
    EXPECT_EQ(volume, 55);
    EXPECT_EQ(sel(), R_VOLUME);
    EXPECT_EQ(m.focus, 1);
    EXPECT_EQ(send(wheel(-2, vol.x + 10, vol.y + 10)), res(UI_CHANGED, 12));
    EXPECT_EQ(volume, 50);
    // The hovered row is drawn lighter once it is not the selected one.
    on_row(R_MODE);
    draw();
    EXPECT_EQ(cv->at(vol.x + 200, vol.y + 1), HOVER);
    // The wheel over an action or nothing does nothing.
    SDL_Rect apply = m.item_rects[R_APPLY];
    send(motion(apply.x + 10, apply.y + 10));
    EXPECT_EQ(send(wheel(1, apply.x + 10, apply.y + 10)), UI_NONE);
    send(motion(1, 1));
    EXPECT_EQ(m.hover_item, -1);
    EXPECT_EQ(send(wheel(1, 1, 1)), UI_NONE);
    SDL_Rect t1 = m.tab_rects[1];
    send(motion(t1.x + 1, t1.y + 1));
    EXPECT_EQ(m.hover_tab, 1);
}

TEST_F(UiDrawTest, StaleRectanglesAfterTheCallerRebuildsRows) {
    draw();
    SDL_Rect pass_row = m.item_rects[R_PASS];
    send(motion(pass_row.x + 5, pass_row.y + 5));
    ASSERT_EQ(m.hover_item, R_PASS);
    tabs[0].count = 3;  // rows rebuilt, rectangles from the last frame
    EXPECT_EQ(send(wheel(1, pass_row.x + 5, pass_row.y + 5)), UI_NONE);
    EXPECT_EQ(send(click(pass_row.x + 5, pass_row.y + 5)), UI_NONE);
    EXPECT_EQ(m.mode, 0);
    // A tab switch by the caller: the old rectangles belong to another tab.
    m.tab = 2;
    EXPECT_EQ(send(click(pass_row.x + 5, pass_row.y + 5)), UI_NONE);
    EXPECT_EQ(tabs[2].sel, 0);
}

TEST_F(UiDrawTest, LongListsScrollAndHalfVisibleRowsAreNotClickable) {
    // An info row of one line (13 high), then 30 actions (row i + 1 is action i).
    std::vector<ui_item> rows;
    std::vector<std::string> labels(30);
    rows.push_back(info("Top."));
    for (int i = 0; i < 30; i++) {
        labels[i] = "Row " + std::to_string(i);
        rows.push_back(row(UI_ACTION, labels[i].c_str(), 100 + i));
    }
    tabs[0].items = rows.data();
    tabs[0].count = (int)rows.size();
    on_row(1);
    draw();
    // Row 13 runs from y 407 to 431, past the panel's bottom at 416.
    int whole = 0;
    for (int i = 0; i < 24; i++) whole += m.item_rects[i].w > 0;
    EXPECT_EQ(whole, 13);
    EXPECT_EQ(m.item_rects[12].y + m.item_rects[12].h, 405);
    EXPECT_EQ(m.item_rects[13].w, 0);
    // The cut row's label is drawn down to the panel's edge, and nothing below it.
    bool label = false;
    for (int x = LX + 16; x < LX + 16 + font_width("Row 12", 2); x++) label |= cv->at(x, 415) == argb(138, 151, 163);
    EXPECT_TRUE(label);
    for (int x = LX; x < LX + LW; x++) ASSERT_NE(cv->at(x, 417), argb(138, 151, 163));
    EXPECT_EQ(send(click(LX + 50, 410)), UI_NONE);
    EXPECT_EQ(sel(), 1);
    // The "v" mark at the panel's bottom right.
    bool mark = false;
    for (int y = LY + LH - 10; y < LY + LH - 2; y++)
        for (int x = LX + LW - 22; x < LX + LW - 16; x++) mark |= cv->at(x, y) == ACCENT;
    EXPECT_TRUE(mark);
    // Selecting the cut row scrolls so that its bottom and the margin fit.
    tabs[0].sel = 13;
    draw();
    SDL_Rect r13 = m.item_rects[13];
    ASSERT_GT(r13.w, 0);
    EXPECT_EQ(r13.y + r13.h + 8, LY + LH);
    EXPECT_EQ(m.item_rects[0].w, 0);
    // Keyboard selection reaches rows past the 24 drawn ones.
    tabs[0].sel = 23;
    send(key(SDLK_DOWN));
    send(key(SDLK_DOWN));
    EXPECT_EQ(sel(), 25);
    EXPECT_EQ(send(key(SDLK_RETURN)), res(UI_ACTIVATED, 124));
    draw();
    for (int i = 0; i < 24; i++) EXPECT_LE(m.item_rects[i].y + m.item_rects[i].h, LY + LH);
    EXPECT_GT(m.item_rects[23].w, 0);
}

TEST_F(UiDrawTest, LastSelectableRowScrollsInfoRowsBelowIntoView) {
    std::vector<ui_item> rows;
    std::vector<std::string> labels(14);
    for (int i = 0; i < 14; i++) {
        labels[i] = "Row " + std::to_string(i);
        rows.push_back(row(UI_ACTION, labels[i].c_str(), 100 + i));
    }
    rows.push_back(info("Help below the last row."));
    tabs[0].items = rows.data();
    tabs[0].count = (int)rows.size();
    on_row(13);
    draw();
    // Content: 8 + 14 x 26 + (11 + 2) = 385; the excess 41 scrolls fully.
    SDL_Rect help = m.item_rects[14];
    ASSERT_GT(help.w, 0);
    EXPECT_EQ(help.y + help.h + 2, LY + LH);
    EXPECT_EQ(m.item_rects[0].w, 0);  // scrolled off the top
    // The "^" mark shows, the "v" mark does not.
    bool up = false, down = false;
    for (int y = LY + 2; y < LY + 10; y++) up |= cv->at(LX + LW - 16 - 6 + 2, y) == ACCENT;
    for (int y = LY + LH - 10; y < LY + LH - 2; y++)
        for (int x = LX + LW - 22; x < LX + LW - 16; x++) down |= cv->at(x, y) == ACCENT;
    EXPECT_TRUE(up);
    EXPECT_FALSE(down);
}

// The smallest window, 256 x 224: scale 1; tab column 85 wide; the row panel
// is x 101, y 36, 147 x 156; labels start at 109, a value ends at 232 and its
// ">" stands at 234.
constexpr int SX = 101, SY = 36, SW = 147, SH = 156, SR = SX + SW - 8 - 6;

TEST_F(UiDrawTest, CrowdedRowTakesItsValueToALineBelow) {
    resize(256, 224);
    video[R_MODE].label = "Display mode here"; // 102 pixels: "<" and the value no longer fit beside it
    mode_v = 1;
    on_row(R_MODE);
    int top = row_top(R_MODE);
    EXPECT_EQ(m.item_rects[R_MODE].h, 12 + 9);
    expect_text(SX + 8, top + 2, 1, "Display mode here", C_TEXT, LIT);
    expect_text(SR - 2 - font_width("Fullscreen", 1), top + 2 + 9, 1, "Fullscreen", C_TEXT, LIT);
    expect_text(SR, top + 2 + 9, 1, ">", C_ACCENT, LIT);
    // The signs answer on the value's line.
    SDL_Rect more = m.more_rects[R_MODE];
    EXPECT_EQ(more.y, top + 9);
    EXPECT_EQ(more.h, 12);
    EXPECT_EQ(send(click(more.x + 1, more.y + 10)), res(UI_CHANGED, 11));
    EXPECT_EQ(mode_v, 2);
    // The rows below move down by the extra line.
    EXPECT_EQ(m.item_rects[R_VOLUME].y, top + 21 + 1);
    // Where it fits, the row keeps its one line.
    video[R_MODE].label = "Mode";
    draw();
    EXPECT_EQ(m.item_rects[R_MODE].h, 12);
}

TEST_F(UiDrawTest, ValueTooWideForItsLineIsShortenedWithAMark) {
    resize(256, 224);
    const char *wide[] = {"Fit (fills the screen)"};
    video[R_MODE].names = wide;
    video[R_MODE].nnames = 1;
    on_row(R_MODE);
    int top = row_top(R_MODE);
    // 115 pixels beside the "<": 19 cells, cut back to the last whole word.
    expect_text(SR - 2 - font_width("Fit (fills the...", 1), top + 2 + 9, 1, "Fit (fills the...", C_TEXT, LIT);
    // A status line too long for the window ends in the mark too.
    snprintf(m.status, sizeof m.status, "%s", "The state was saved in slot 3 of the nine at the menu's request.");
    expect_text(8, 224 - 28, 1, "The state was saved in slot 3 of the...", C_TEXT, BG);
}

TEST_F(UiDrawTest, ScrollMarkStepsAsideFromTheRowsSigns) {
    resize(256, 224);
    // Twenty choice rows, 13 apart from y 40: row 11's text covers the "v"
    // mark's place (y 183-189), where its ">" stands.
    std::vector<ui_item> rows(20);
    const char *names[] = {"On"};
    for (ui_item &r : rows) {
        r = row(UI_CHOICE, "Row", 30);
        r.value = &mode_v;
        r.names = names;
        r.nnames = 1;
    }
    tabs[0].items = rows.data();
    tabs[0].count = (int)rows.size();
    on_row(0);
    draw();
    auto accent_in = [&](int x0, int x1) {
        int n = 0;
        for (int y = SY + SH - 9; y < SY + SH - 1; y++)
            for (int x = x0; x < x1; x++) n += cv->at(x, y) == ACCENT;
        return n;
    };
    EXPECT_GT(accent_in(SX + SW - 7, SX + SW - 2), 0); // in the panel's right margin
    EXPECT_EQ(accent_in(SR, SR + 5), 0);               // not on the dim ">"
}

TEST_F(UiDrawTest, DownOnTheLastRowFirstScrollsToTheBottom) {
    // Two actions, then help too tall to show beside the last of them
    // (35 lines, 319 high, in a 344 high panel).
    std::vector<ui_item> rows = {row(UI_ACTION, "First", 40), row(UI_ACTION, "Last", 41),
                                 info(lines_of("Help", 35).c_str())};
    tabs[0].items = rows.data();
    tabs[0].count = (int)rows.size();
    on_row(1);
    draw();
    // The last row stands at the top with as much help below it as fits.
    EXPECT_EQ(m.item_rects[1].y, LY + 2);
    EXPECT_EQ(m.item_rects[2].w, 0);
    send(key(SDLK_DOWN));
    draw();
    EXPECT_EQ(sel(), 1);
    SDL_Rect help = m.item_rects[2];
    ASSERT_GT(help.w, 0);
    EXPECT_EQ(help.y + help.h + 2, LY + LH);  // the bottom of the tab
    // It stays there until the selection moves. Enter there acts on no row
    // out of sight: it brings the row back into view, and then activates it.
    draw();
    EXPECT_GT(m.item_rects[2].w, 0);
    EXPECT_EQ(m.item_rects[1].w, 0);
    EXPECT_EQ(send(key(SDLK_RETURN)), UI_NONE);
    draw();
    EXPECT_EQ(m.item_rects[1].y, LY + 2);
    EXPECT_EQ(send(key(SDLK_RETURN)), res(UI_ACTIVATED, 41));
    // Down takes the list to the bottom again; a further Down wraps to the
    // first row, at the top of the tab.
    send(key(SDLK_DOWN));
    draw();
    EXPECT_GT(m.item_rects[2].w, 0);
    send(key(SDLK_DOWN));
    draw();
    EXPECT_EQ(sel(), 0);
    EXPECT_EQ(m.item_rects[0].y, LY + 8);
    // Up from the first row, at the top already, wraps to the last.
    send(key(SDLK_UP));
    draw();
    EXPECT_EQ(sel(), 1);
    EXPECT_EQ(m.item_rects[1].y, LY + 2);
}

TEST_F(UiDrawTest, UpOnTheFirstRowFirstScrollsToTheTop) {
    // An introduction too tall to show above the only selectable row, and
    // a paragraph below it.
    std::vector<ui_item> rows = {info(lines_of("Intro", 33).c_str()), row(UI_ACTION, "Choose", 40),
                                 info(lines_of("Status", 3).c_str())};
    tabs[0].items = rows.data();
    tabs[0].count = (int)rows.size();
    on_row(1);
    draw();
    EXPECT_EQ(m.item_rects[0].w, 0);
    EXPECT_GT(m.item_rects[1].w, 0);
    send(key(SDLK_UP));
    draw();
    EXPECT_EQ(sel(), 1);
    ASSERT_GT(m.item_rects[0].w, 0);
    EXPECT_EQ(m.item_rects[0].y, LY + 8);
    // A further Up wraps to the last selectable row, the same one here: it
    // comes back into view.
    send(key(SDLK_UP));
    draw();
    EXPECT_EQ(sel(), 1);
    EXPECT_EQ(m.item_rects[0].w, 0);
    EXPECT_GT(m.item_rects[1].w, 0);
    // Down on it takes the list to its bottom, where it already is; a further
    // Down wraps to it again.
    send(key(SDLK_DOWN));
    draw();
    EXPECT_GT(m.item_rects[1].w, 0);
    EXPECT_GT(m.item_rects[2].w, 0);
}

TEST_F(UiDrawTest, WheelAwayFromAValueScrollsTheList) {
    use_choice_between_paragraphs();
    on_row(1);
    draw();
    const int at = m.item_rects[1].y;
    // Over the help below the row (an info row: no value): one notch down
    // scrolls three lines of paragraph text, 27 pixels at this size.
    send(motion(LX + 20, LY + LH - 20));
    EXPECT_EQ(m.hover_item, -1);
    EXPECT_EQ(send(wheel(-1, LX + 20, LY + LH - 20)), UI_NONE);
    draw();
    EXPECT_EQ(m.item_rects[1].y, at - 27);
    draw();  // and stays there
    EXPECT_EQ(m.item_rects[1].y, at - 27);
    // As far as the list goes, and back up to its top.
    for (int i = 0; i < 40; i++) send(wheel(-1, LX + 20, LY + LH - 20));
    draw();
    EXPECT_EQ(m.item_rects[3].y + m.item_rects[3].h + 2, LY + LH);
    for (int i = 0; i < 40; i++) send(wheel(2, LX + 20, LY + LH - 20));
    draw();
    EXPECT_EQ(m.item_rects[0].y, LY + 8);
    EXPECT_EQ(mode_v, 0);
    // Over the choice the wheel changes it, and leaves the list where it is.
    SDL_Rect choice = m.item_rects[1];
    ASSERT_GT(choice.w, 0);
    send(motion(choice.x + 10, choice.y + 5));
    EXPECT_EQ(send(wheel(1, choice.x + 10, choice.y + 5)), res(UI_CHANGED, 11));
    EXPECT_EQ(mode_v, 1);
    draw();
    EXPECT_EQ(m.item_rects[1].y, choice.y);
}

TEST_F(UiDrawTest, AClickOrNotchChangesOnlyAChoiceUnderThePointerNow) {
    // On the two tabs of use_long_tabs().
    struct wheel_case {
        const char *name;
        int scrolled;                    // notches the wheel first scrolls tab 0 down, over its paragraph
        int pointer_row;                 // the row of tab 0 the pointer is then put on, and stays on
        std::vector<SDL_Keycode> keys;   // pressed with tab 0's first row selected
        bool drawn;                      // a frame is drawn after each key
        int tab, changed;                // the row the click or notch changes on that tab, -1 none
        int hidden;                      // a row of tab 0 the keys scroll out of view, -1 none
    } cases[] = {
        {"keys that leave the list still", 0, 2, {SDLK_DOWN}, true, 0, 2, -1},
        {"the row scrolled out of view by keys, a paragraph under the pointer", 0, 2, {SDLK_UP}, true, 0, -1, 2},
        {"another choice scrolled under the pointer by keys", 0, 9, {SDLK_UP}, true, 0, 11, -1},
        {"keys, then the click or notch before the next frame", 0, 9, {SDLK_UP}, false, 0, -1, -1},
        {"the list taken to its top by a key", 1, 5, {SDLK_UP}, true, 0, 4, -1},
        {"the list taken to its top by a key, the click or notch before the next frame", 1, 5, {SDLK_UP}, false, 0,
         -1, -1},
        {"another tab, its paragraph under the pointer", 0, 1, {SDLK_ESCAPE, SDLK_DOWN}, true, 1, -1, -1},
        {"another tab, a choice of it under the pointer", 0, 2, {SDLK_ESCAPE, SDLK_DOWN}, true, 1, 1, -1},
    };
    // Each case runs with a notch and with a click.
    for (size_t run = 0; run < 2 * std::size(cases); run++) {
        const wheel_case &c = cases[run / 2];
        const bool by_click = run % 2;
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(by_click ? "a click (it steps a choice on)" : "a notch up");
        use_long_tabs();
        draw();
        if (c.scrolled) {
            send(wheel(-c.scrolled, LX + 20, LY + LH - 16));
            draw();
            ASSERT_EQ(m.item_rects[0].w, 0);
        }
        const SDL_Rect at = m.item_rects[c.pointer_row];
        ASSERT_GT(at.w, 0);
        const int x = at.x + 20, y = at.y + 12;
        send(motion(x, y));
        for (SDL_Keycode k : c.keys) {
            send(key(k));
            if (c.drawn) draw();
        }
        ASSERT_EQ(m.tab, c.tab);
        if (c.hidden >= 0) {
            ASSERT_EQ(m.item_rects[c.hidden].w, 0);
        }
        const ui_result got = send(by_click ? click(x, y) : wheel(1, x, y));
        for (int t = 0; t < 2; t++) {
            for (int i = 0; i < 15; i++) {
                const bool changes = t == c.tab && i == c.changed;
                EXPECT_EQ(long_values[t][i], changes ? 1 : 0) << "tab " << t << ", row " << i;
            }
        }
        EXPECT_EQ(got, c.changed < 0 ? UI_NONE : res(UI_CHANGED, long_rows[c.tab][(size_t)c.changed].id));
    }
}

TEST_F(UiDrawTest, TheListHoldsStillWhileTheWheelTurnsAChoice) {
    // Eight choices over a paragraph of 30 lines. The last choice, once
    // selected by a key, would be brought up to the top of the list; turned
    // by the wheel it stays under the pointer, notch after notch.
    int values[8] = {};
    const std::string help = lines_of("Help", 30);
    std::vector<ui_item> rows;
    for (int i = 0; i < 8; i++) {
        rows.push_back(row(UI_CHOICE, "Choice", 100 + i));
        rows.back().value = &values[i];
        rows.back().names = MODES;
        rows.back().nnames = 3;
    }
    rows.push_back(info(help.c_str()));
    tabs[0].items = rows.data();
    tabs[0].count = (int)rows.size();
    on_row(0);
    draw();
    const SDL_Rect last = m.item_rects[7];
    ASSERT_GT(last.w, 0);
    for (int notch = 1; notch <= 2; notch++) {
        EXPECT_EQ(send(wheel(1, last.x + 20, last.y + 12)), res(UI_CHANGED, 107));
        draw();
        EXPECT_EQ(m.item_rects[7].y, last.y);
        EXPECT_EQ(values[7], notch);
    }
}

TEST_F(UiDrawTest, ASidewaysNotchNeitherChangesNorScrolls) {
    // The list can scroll both ways around the choice, and the notch down
    // of a tilted wheel would lower it.
    use_choice_between_paragraphs();
    struct sideways_case {
        const char *name;
        bool choice;  // the pointer on the choice, else on the help at the panel's foot
        int x;        // the sideways amount
    } cases[] = {
        {"right over the choice", true, 1},
        {"left over the choice", true, -1},
        {"right over a paragraph", false, 1},
        {"left over a paragraph", false, -1},
    };
    for (const sideways_case &c : cases) {
        SCOPED_TRACE(c.name);
        m = ui_menu{};
        m.tabs = tabs;
        m.ntabs = 3;
        m.focus = 0;
        mode_v = 1;
        tabs[0].sel = 1;
        draw();
        send(wheel(-1, LX + 20, LY + LH - 20));  // the list part way down, so that it could go either way
        draw();
        const SDL_Rect at = m.item_rects[1];
        ASSERT_GT(at.w, 0);
        const int x = at.x + 20, y = c.choice ? at.y + 5 : LY + LH - 20;
        send(motion(x, y));
        ASSERT_EQ(m.hover_item, c.choice ? 1 : -1);
        SDL_Event e = wheel(0, x, y);
        e.wheel.x = c.x;
        EXPECT_EQ(send(e), UI_NONE);
        EXPECT_EQ(mode_v, 1);
        EXPECT_EQ(m.focus, 0);
        EXPECT_EQ(sel(), 1);
        draw();
        EXPECT_EQ(m.item_rects[1].y, at.y);
    }
}

TEST_F(UiDrawTest, TheHighlightMarksWhatAClickOrNotchWouldActOn) {
    // On the two tabs of use_long_tabs() the pointer rests on a choice of
    // tab 0, which is highlighted; then the rows move under it.
    struct highlight_case {
        const char *name;
        int pointer_row;                // the choice of tab 0 the pointer rests on
        std::vector<SDL_Keycode> keys;  // pressed with choice 0 selected
        int w, h;                       // the output then drawn
        bool leave;                     // the pointer leaves the window
        int tab, before, after;         // the tab, and the row highlighted before and after the drawing
    } cases[] = {
        {"keys scroll the list", 9, {SDLK_UP}, 640, 480, false, 0, -1, 11},
        {"keys take another tab", 2, {SDLK_ESCAPE, SDLK_DOWN}, 640, 480, false, 1, -1, 1},
        {"a new output size and scale", 9, {}, 960, 720, false, 0, 9, -1},
        {"the pointer leaves the window", 9, {}, 640, 480, true, 0, -1, -1},
    };
    for (const highlight_case &c : cases) {
        SCOPED_TRACE(c.name);
        resize(640, 480);
        use_long_tabs();
        draw();
        const SDL_Rect at = m.item_rects[c.pointer_row];
        const int x = at.x + 20, y = at.y + 12;
        send(motion(x, y));
        ASSERT_EQ(m.hover_item, c.pointer_row);
        for (SDL_Keycode k : c.keys) send(key(k));
        if (c.leave) {
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.event = SDL_WINDOWEVENT_LEAVE;
            send(e);
        }
        ASSERT_EQ(m.tab, c.tab);
        EXPECT_EQ(m.hover_item, c.before);
        resize(c.w, c.h);
        draw();
        EXPECT_EQ(m.hover_item, c.after);
        // The hover fill stands on that row alone.
        for (int i = 0; i < (int)long_rows[c.tab].size(); i++) {
            const SDL_Rect r = m.item_rects[i];
            if (r.w <= 0 || i == sel()) continue;
            EXPECT_EQ(cv->at(r.x + r.w - 2, r.y + 1) == HOVER, i == c.after) << "row " << i;
        }
        // What it marks is what a notch there acts on.
        if (c.leave) continue;
        const ui_result got = send(wheel(1, x, y));
        EXPECT_EQ(got, c.after < 0 ? UI_NONE : res(UI_CHANGED, long_rows[c.tab][(size_t)c.after].id));
    }
}

// A tab like the program's picture settings, at its window sizes. The test
// plays the caller: "Window size", "Overscan crop" and "Aspect ratio" give
// the menu the output of the window they ask for, and the menu is drawn at
// that size before the next event. At 3x (896 x 672) each row is one line,
// 26 pixels apart from y 80; at 2x (597 x 448) 13 apart from y 40; without
// the crop (960 x 720) the longer values take rows onto two lines.
class UiReflowTest : public UiDrawTest {
protected:
    enum { G_MODE, G_RES, G_SIZE, G_SCALING, G_ASPECT, G_TEXTURES, G_FILTER, G_SHADER, G_STRENGTH, G_OVERSCAN,
           G_SPRITES, G_SYNC, G_AHEAD, G_TITLE, G_COUNT };
    int values[G_COUNT] = {};
    std::vector<ui_item> gfx;

    void SetUp() override {
        UiDrawTest::SetUp();
        use_graphics_tab();
    }
    // A new menu of that one tab at its starting values, drawn at 3x.
    void use_graphics_tab() {
        static const char *display[] = {"Windowed", "Fullscreen", "Fullscreen (exclusive)"};
        static const char *res[] = {"Auto (window size)"};
        static const char *sizes[] = {"1x", "2x", "3x", "4x", "5x", "6x"};
        static const char *scaling[] = {"Integer (exact pixels)", "Fit (fills the screen)", "Stretch (distorts)"};
        static const char *aspect[] = {"Square pixels 8:7", "4:3 (CRT)", "16:9 (widescreen)", "16:10 (widescreen)"};
        static const char *textures[] = {"Original", "Glazefold"};
        static const char *filter[] = {"Nearest", "Linear", "Sharp"};
        static const char *shader[] = {"Off", "Scanlines", "CRT", "CRT curved", "Glow"};
        static const char *strength[] = {"Light", "Medium", "Strong"};
        static const char *off_on[] = {"Off", "On"};
        static const char *sprites[] = {"8 per line (original)", "Unlimited (no flicker)"};
        static const char *ahead[] = {"Off", "1 frame", "2 frames", "3 frames"};
        static const char *title[] = {"Halvreth", "Sorimane"};
        const struct {
            const char *label;
            const char **names;
            int n, value;
        } rows[G_COUNT] = {
            {"Display mode", display, 3, 0},  {"Resolution", res, 1, 0},       {"Window size", sizes, 6, 2},
            {"Scaling", scaling, 3, 1},        {"Aspect ratio", aspect, 4, 1},  {"Textures", textures, 2, 0},
            {"Filter", filter, 3, 2},          {"Shader", shader, 5, 0},        {"Shader strength", strength, 3, 1},
            {"Overscan crop", off_on, 2, 1},   {"Sprite limit", sprites, 2, 0}, {"Low-latency sync", off_on, 2, 1},
            {"Run-ahead", ahead, 4, 1},        {"Title screen", title, 2, 1},
        };
        gfx.clear();
        for (int i = 0; i < G_COUNT; i++) {
            values[i] = rows[i].value;
            gfx.push_back(row(UI_CHOICE, rows[i].label, 300 + i));
            gfx.back().value = &values[i];
            gfx.back().names = rows[i].names;
            gfx.back().nnames = rows[i].n;
        }
        gfx.push_back(info("Picture 896x672 in the 896x672 window (3.0x)."));
        tabs[0] = {"Graphics", gfx.data(), (int)gfx.size(), 0};
        m = ui_menu{};
        m.tabs = tabs;
        m.ntabs = 1;
        m.focus = 1;
        window();
    }
    // The window the settings ask for: 224 lines (240 without the crop)
    // times the window size, as wide as the aspect makes them; the menu is
    // drawn at its size.
    void window() {
        const int k = values[G_SIZE] + 1, h = (values[G_OVERSCAN] ? 224 : 240) * k;
        const int num[] = {0, 4, 16, 16}, den[] = {1, 3, 9, 10};
        const int a = values[G_ASPECT];
        const int w = a == 0 ? 256 * k : (h * num[a] + den[a] / 2) / den[a];
        if (w != cv->w || h != cv->h) resize(w, h);
        draw();
    }
    // The value a choice row takes when stepped by delta.
    int stepped(int row, int v, int delta) const { return (v + delta + gfx[row].nnames) % gfx[row].nnames; }
};

TEST_F(UiReflowTest, AClickOrNotchThatResizesTheWindowLetsNoOtherRowChange) {
    // How the player acts: a notch down, or a click on the row (which steps
    // a choice on) or on its "<", at x 400 and 18 pixels below the row's top.
    enum how { NOTCH, CLICK, CLICK_LESS };
    struct reflow_case {
        const char *name;
        int row;      // the row acted on at 3x
        how by;       // and how, twice
        int w, h;     // the window that asks for
        int lit;      // the row then highlighted under the still pointer (what a notch turns), -1: none
        int move_to;  // then the pointer moves onto this row, -1: it stays
        int second;   // the row the second click or notch changes, -1: none
    } cases[] = {
        {"a notch shrinks the window, Shader strength comes under the pointer", G_SIZE, NOTCH, 597, 448, -1, -1, -1},
        {"a double click grows the window, Aspect ratio comes under the pointer", G_OVERSCAN, CLICK, 960, 720, -1, -1,
         -1},
        {"a notch shrinks the window, the pointer moves onto Filter", G_SIZE, NOTCH, 597, 448, -1, G_FILTER,
         G_FILTER},
        {"a click grows the window, the pointer moves onto Shader", G_OVERSCAN, CLICK, 960, 720, -1, G_SHADER,
         G_SHADER},
        {"a notch only narrows the window: the row stays and turns again", G_ASPECT, NOTCH, 768, 672, G_ASPECT, -1,
         G_ASPECT},
        {"a double click on the \"<\" narrows the window, the row itself comes under the pointer", G_ASPECT,
         CLICK_LESS, 768, 672, G_ASPECT, -1, -1},
    };
    for (const reflow_case &c : cases) {
        SCOPED_TRACE(c.name);
        use_graphics_tab();
        ASSERT_EQ(cv->w, 896);
        ASSERT_EQ(tabs[0].count, G_COUNT + 1);
        int want[G_COUNT];
        memcpy(want, values, sizeof want);
        const int delta = c.by == CLICK ? +1 : -1;
        auto act = [&](int x, int y) { return send(c.by == NOTCH ? wheel(delta, x, y) : click(x, y)); };

        const SDL_Rect less = m.less_rects[c.row];
        int x = c.by == CLICK_LESS ? less.x + less.w / 2 : 400, y = m.item_rects[c.row].y + 18;
        send(motion(x, y));
        EXPECT_EQ(act(x, y), res(UI_CHANGED, 300 + c.row));
        want[c.row] = stepped(c.row, want[c.row], delta);
        window();
        ASSERT_EQ(cv->w, c.w);
        ASSERT_EQ(cv->h, c.h);
        send(motion(x, y));  // the same place, as a window system may say again
        EXPECT_EQ(m.hover_item, c.lit);
        if (c.move_to >= 0) {
            const SDL_Rect to = m.item_rects[c.move_to];
            ASSERT_GT(to.w, 0);
            x = to.x + 20;
            y = to.y + to.h / 2;
            send(motion(x, y));
            EXPECT_EQ(m.hover_item, c.move_to);
        }
        const ui_result got = act(x, y);
        EXPECT_EQ(got, c.second < 0 ? UI_NONE : res(UI_CHANGED, 300 + c.second));
        if (c.second >= 0) want[c.second] = stepped(c.second, want[c.second], delta);
        for (int i = 0; i < G_COUNT; i++) EXPECT_EQ(values[i], want[i]) << gfx[i].label;
    }
}

TEST_F(UiReflowTest, ASpinOverAnArrowTurnsTheRowEachNotchAndADoubleClickStepsItOnce) {
    // "Filter" at "Sharp": its names differ in width, so each new value
    // moves the "<" by a cell or two while the window keeps its size.
    const SDL_Rect less = m.less_rects[G_FILTER];
    ASSERT_GT(less.w, 0);
    int x = less.x + less.w / 2, y = less.y + less.h / 2;
    send(motion(x, y));
    int want[G_COUNT];
    memcpy(want, values, sizeof want);
    bool arrow_left = false;  // the "<" moved away from the still pointer
    for (int notch = 1; notch <= 4; notch++) {
        SCOPED_TRACE("notch " + std::to_string(notch));
        EXPECT_EQ(send(wheel(-1, x, y)), res(UI_CHANGED, 300 + G_FILTER));
        want[G_FILTER] = stepped(G_FILTER, want[G_FILTER], -1);
        window();
        ASSERT_EQ(cv->w, 896);
        arrow_left |= !inside_rect(m.less_rects[G_FILTER], x, y);
        EXPECT_EQ(m.hover_item, G_FILTER);  // the highlight marks the row the next notch turns
    }
    EXPECT_TRUE(arrow_left);
    EXPECT_EQ(values[G_FILTER], 1);

    // A double click on the "<" where it stands now: "Linear" to the wider
    // "Nearest" moves it away, and the second click leaves the value be.
    const SDL_Rect now = m.less_rects[G_FILTER];
    x = now.x + now.w / 2, y = now.y + now.h / 2;
    send(motion(x, y));
    EXPECT_EQ(send(click(x, y)), res(UI_CHANGED, 300 + G_FILTER));
    want[G_FILTER] = stepped(G_FILTER, want[G_FILTER], -1);
    window();
    ASSERT_FALSE(inside_rect(m.less_rects[G_FILTER], x, y));
    EXPECT_EQ(send(click(x, y)), UI_NONE);
    for (int i = 0; i < G_COUNT; i++) EXPECT_EQ(values[i], want[i]) << gfx[i].label;
}

TEST_F(UiDrawTest, ASpinThatScrollsTheListChangesNoRowItBringsUnderThePointer) {
    // On tab 0 of use_long_tabs(), ten notches of one spin with a frame
    // drawn after each, the pointer still; then a click there; then the
    // pointer moves within the row it ends on, and one more notch.
    struct spin_case {
        const char *name;
        int sel;          // the row selected first: 0 shows the top of the list, 14 its end
        int y;            // where the pointer stands (x is 20 into the row panel)
        int dir;          // each notch: +1 up, -1 down
        int spin_turns;   // the row each notch of the spin turns, -1: none
        int end_scroll;   // where the spin leaves the list
        int end_row;      // the choice then under the pointer
        int click_turns;  // the row the click turns, -1: none
    } cases[] = {
        {"down from the paragraph: R11 to R14 pass under the pointer", 0, LY + LH - 20, -1, -1, 214, 14, -1},
        {"up from the paragraph: R9 to R2 pass under the pointer", 14, LY + 64, +1, -1, 0, 2, -1},
        {"on a choice the pointer was put on, no scroll before", 0, LY + 92, -1, 3, 0, 3, 3},
    };
    auto row_under = [&](int x, int y) {
        int found = -1;
        for (int i = 0; i < 15; i++)
            if (i != 10 && inside_rect(m.item_rects[i], x, y)) found = i;
        return found;
    };
    for (const spin_case &c : cases) {
        SCOPED_TRACE(c.name);
        use_long_tabs();
        tabs[0].sel = c.sel;
        draw();
        const int x = LX + 20, y = c.y;
        ASSERT_EQ(row_under(x, y), c.spin_turns);
        send(motion(x, y));
        int want[15] = {};
        auto step = [&](int row, int delta) { want[row] = (want[row] + delta + 3) % 3; };
        auto expect_values = [&] {
            for (int i = 0; i < 15; i++) EXPECT_EQ(long_values[0][i], want[i]) << "row " << i;
        };
        bool passed_a_choice = false;  // a choice stood under the pointer before a notch
        for (int notch = 1; notch <= 10; notch++) {
            SCOPED_TRACE("notch " + std::to_string(notch));
            passed_a_choice |= row_under(x, y) >= 0;
            const ui_result got = send(wheel(c.dir, x, y));
            EXPECT_EQ(got, c.spin_turns < 0 ? UI_NONE : res(UI_CHANGED, 100 + c.spin_turns));
            if (c.spin_turns >= 0) step(c.spin_turns, c.dir);
            draw();
            expect_values();
            // The highlight marks the row the next notch turns, and no other.
            EXPECT_EQ(m.hover_item, c.spin_turns);
            for (int i = 0; i < 15; i++) {
                const SDL_Rect r = m.item_rects[i];
                if (r.w <= 0 || i == sel()) continue;
                EXPECT_EQ(cv->at(r.x + r.w - 2, r.y + 1) == HOVER, i == c.spin_turns) << "row " << i;
            }
        }
        EXPECT_TRUE(passed_a_choice);
        EXPECT_EQ(m.scroll, c.end_scroll);
        ASSERT_EQ(row_under(x, y), c.end_row);

        const ui_result clicked = send(click(x, y));
        EXPECT_EQ(clicked, c.click_turns < 0 ? UI_NONE : res(UI_CHANGED, 100 + c.click_turns));
        if (c.click_turns >= 0) step(c.click_turns, +1);
        draw();
        expect_values();

        send(motion(x + 10, y));
        EXPECT_EQ(m.hover_item, c.end_row);
        EXPECT_EQ(send(wheel(c.dir, x + 10, y)), res(UI_CHANGED, 100 + c.end_row));
        step(c.end_row, c.dir);
        draw();
        expect_values();
        EXPECT_EQ(m.scroll, c.end_scroll);
    }
}

TEST_F(UiDrawTest, LabelAndValueOneCellApartOrOnTwoLines) {
    resize(256, 224);
    // "Low-latency sync" ends at 204 and "<Off" would begin at 206: two
    // pixels between them read as one word, so the value takes a line below.
    const char *off[] = {"Off"};
    video[R_MODE].label = "Low-latency sync";
    video[R_MODE].names = off;
    video[R_MODE].nnames = 1;
    on_row(R_MODE);
    int top = row_top(R_MODE);
    EXPECT_EQ(m.item_rects[R_MODE].h, 12 + 9);
    expect_text(SR - 2 - font_width("Off", 1), top + 2 + 9, 1, "Off", C_TEXT, LIT);
    // One letter less leaves 8 pixels: the row keeps its one line.
    video[R_MODE].label = "Low-latency syn";
    draw();
    EXPECT_EQ(m.item_rects[R_MODE].h, 12);
    // An empty entry's "(none)" ends at 240: a 15-letter label ends at 198,
    // one empty cell (6 pixels) before it, which is enough; 16 letters are not.
    video[R_NAME].label = "Fifteen letters";
    draw();
    EXPECT_EQ(m.item_rects[R_NAME].h, 12);
    video[R_NAME].label = "Sixteen letters!";
    draw();
    EXPECT_EQ(m.item_rects[R_NAME].h, 12 + 9);
}

TEST_F(UiDrawTest, BelowTheSmallestOutputTheMenuIsDrawnScaledDown) {
    // 320 x 200: laid out at 358 x 224, the smallest size of its shape, and
    // drawn at 200 / 224 of that.
    resize(320, 200);
    struct seen_text {
        int x, y;
        float scale;
        std::string text;
    };
    static std::vector<seen_text> seen;
    seen.clear();
    font_set_observer([](SDL_Renderer *r, int x, int y, int, int, const char *t) {
        float sx = 0, sy = 0;
        SDL_RenderGetScale(r, &sx, &sy);
        EXPECT_FLOAT_EQ(sx, sy);
        seen.push_back({x, y, sx, t});
    });
    draw();
    font_set_observer(nullptr);
    ASSERT_FALSE(seen.empty());
    for (const seen_text &t : seen) EXPECT_FLOAT_EQ(t.scale, 200.0f / 224) << t.text;
    EXPECT_EQ(seen[0].text, "SORIMANE");
    EXPECT_EQ(seen[0].x, 8);
    EXPECT_EQ(seen[1].text, "native port");
    EXPECT_EQ(seen[1].x, 358 - 8 - font_width("native port", 1));
    // The renderer's scale comes back, and the hit rectangles are in output
    // pixels: tab 2 at 8, 66, 102 x 12 of the layout.
    float sx = 0, sy = 0;
    SDL_RenderGetScale(cv->renderer, &sx, &sy);
    EXPECT_EQ(sx, 1.0f);
    EXPECT_EQ(sy, 1.0f);
    const SDL_Rect t2 = m.tab_rects[2];
    EXPECT_EQ(t2.x, 7);
    EXPECT_EQ(t2.y, 58);
    EXPECT_EQ(t2.x + t2.w, 98);
    EXPECT_EQ(t2.y + t2.h, 69);
    send(click(t2.x + t2.w - 1, t2.y + t2.h - 1));
    EXPECT_EQ(m.tab, 2);
}

}  // namespace
