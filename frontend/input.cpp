// Input devices: device lists, the pad byte, held tests and pad names.
#include "frontend/input.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>

namespace {

// The limit applies to each list on its own: eight game controllers and eight plain joysticks can
// be open together. A ninth of either kind is not opened, so it gives no input and is missing from
// the summary.
constexpr int MAX_DEVICES = 8;
constexpr int TRIGGER_ON = 16000;  // a trigger counts when strictly above
constexpr int STICK_ON = 10000;    // a stick counts when strictly beyond

// Entries 0 to npads - 1 are open controllers without gaps, and the slots after them are null. A
// slot is no lasting identity, because closing a device moves the last entry into its place.
// open_sticks and nsticks follow the same rule.
SDL_GameController *open_pads[MAX_DEVICES];
int npads;
SDL_Joystick *open_sticks[MAX_DEVICES];
int nsticks;
char summary[240] = "none detected";
input_key_hook key_hook;

struct pad_name_row {
    pad_code code;
    const char *name;
};

// Searched in this order.
const pad_name_row pad_names[] = {
    {0, "A"},           {1, "B"},          {2, "X"},           {3, "Y"},
    {4, "Back"},        {5, "Guide"},      {6, "Start"},       {7, "LS"},
    {8, "RS"},          {9, "LB"},         {10, "RB"},         {PAD_LT, "LT"},
    {PAD_RT, "RT"},     {11, "D-pad Up"},  {12, "D-pad Down"}, {13, "D-pad Left"},
    {14, "D-pad Right"}, {15, "Misc"},     {16, "Paddle 1"},   {17, "Paddle 2"},
    {18, "Paddle 3"},   {19, "Paddle 4"},  {20, "Touchpad"},
};

// Bindings are keycodes, which follow the keyboard layout, while SDL's state array is indexed by
// scancode, hence the lookup. A keycode that the current layout has on no key counts as up, and
// the test hook is not asked about it.
bool key_down(key_code key) {
    SDL_Scancode sc = SDL_GetScancodeFromKey(key);
    if (sc == SDL_SCANCODE_UNKNOWN) return false;
    if (key_hook) return key_hook(sc) != 0;
    int n = 0;
    const Uint8 *state = SDL_GetKeyboardState(&n);
    return state && (int)sc < n && state[sc];
}

// The trigger codes are tested first because SDL2 reports triggers as axes, not buttons. An axis
// value of 16000 is still released and 16001 is held.
bool pad_held(SDL_GameController *c, pad_code code) {
    if (code == PAD_LT) return SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > TRIGGER_ON;
    if (code == PAD_RT) return SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > TRIGGER_ON;
    // The range check guards the cast to SDL's enum; a negative code, as for an unbound input,
    // ends up as not held.
    if (code >= 0 && code <= PAD_BUTTON_LAST)
        return SDL_GameControllerGetButton(c, (SDL_GameControllerButton)code) != 0;
    return false;
}

SDL_JoystickID pad_instance(SDL_GameController *c) {
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
}

// SDL2 announces a game controller with both a joystick-added and a controller-added event, and
// devices found at start-up can be announced again. This test lets open_device ignore the repeats,
// so no device is listed twice.
bool is_open(SDL_JoystickID id) {
    for (int i = 0; i < npads; i++)
        if (pad_instance(open_pads[i]) == id) return true;
    for (int i = 0; i < nsticks; i++)
        if (SDL_JoystickInstanceID(open_sticks[i]) == id) return true;
    return false;
}

// Whether a vendor/product list of an SDL2 hint names the device. Entries are
// separated by commas; spaces and commas before an entry are skipped, and an
// entry matches only when it is exactly "0x%04x/0x%04x", in any case.
bool listed(const char *list, unsigned vendor, unsigned product) {
    if (!list) return false;
    char key[16];
    // Vendor 0x12 and product 0xAB give "0x0012/0x00ab": 13 characters, which with the terminator
    // fit in the 16 bytes.
    snprintf(key, sizeof key, "0x%04x/0x%04x", vendor & 0xFFFF, product & 0xFFFF);
    size_t klen = strlen(key);
    const char *p = list;
    while (*p) {
        while (*p == ' ' || *p == ',') p++;
        if (!*p) break;
        const char *end = p;
        while (*end && *end != ',') end++;
        // Comparing the lengths first stops a longer entry that merely begins with the key from
        // matching.
        if ((size_t)(end - p) == klen && SDL_strncasecmp(p, key, klen) == 0) return true;
        p = end;
    }
    return false;
}

// A plain joystick that Steam Input handles is left to it, so it is not read twice.
bool left_to_steam(unsigned vendor, unsigned product) {
    // A non-empty exception list decides alone: devices on it are opened here, all others are
    // left, and the ignore list is not consulted.
    const char *except = SDL_GetHint(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT);
    if (except && *except) return !listed(except, vendor, product);
    return listed(SDL_GetHint(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES), vendor, product);
}

// Must run after every change to either device list, since the text is stored and not made on
// request. Two controllers and one joystick give "name, name +1 more".
void rebuild_summary() {
    int total = npads + nsticks;
    if (total == 0) {
        snprintf(summary, sizeof summary, "none detected");
        return;
    }
    // Built in a larger buffer, then cut to the summary's 239 bytes.
    char text[1024];
    size_t len = 0;
    auto add = [&](const char *format, const char *prefix, const char *name) {
        // snprintf returns the length it wanted to write, so len can pass the end of the buffer.
        // The check then stops further writes and keeps the size subtraction from wrapping round.
        if (len < sizeof text) len += snprintf(text + len, sizeof text - len, format, prefix, name);
    };
    int shown = 0;
    for (int i = 0; i < npads && shown < 2; i++, shown++) {
        const char *name = SDL_GameControllerName(open_pads[i]);
        add("%s%s", shown ? ", " : "", name ? name : "controller");
    }
    // shown carries on from the controllers, so joysticks are named only if fewer than two
    // controllers were. One controller and three joysticks give two names and "+2 more".
    for (int i = 0; i < nsticks && shown < 2; i++, shown++) {
        const char *name = SDL_JoystickName(open_sticks[i]);
        add("%s%s (generic)", shown ? ", " : "", name ? name : "joystick");
    }
    if (total > shown && len < sizeof text) snprintf(text + len, sizeof text - len, " +%d more", total - shown);
    snprintf(summary, sizeof summary, "%.239s", text);
}

// Takes a device index, which is a position in SDL's present list and can change as devices come
// and go. The lists are therefore searched by instance id, which stays the same while a device is
// connected.
void open_device(int index) {
    if (index < 0 || index >= SDL_NumJoysticks()) return;
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    if (id < 0 || is_open(id)) return;
    if (SDL_IsGameController(index)) {
        if (npads < MAX_DEVICES) {
            SDL_GameController *c = SDL_GameControllerOpen(index);
            if (c) {
                open_pads[npads++] = c;
                const char *name = SDL_GameControllerName(c);
                char *mapping = SDL_GameControllerMapping(c);
                printf("controller: %s\n  mapping: %s\n", name ? name : "controller", mapping ? mapping : "(none)");
                // The mapping string is allocated by SDL for the caller, so it has to go back
                // through SDL_free.
                SDL_free(mapping);
            }
        }
    } else {
        const char *name = SDL_JoystickNameForIndex(index);
        // Decided from the index, before opening, so a device left alone is never held open.
        // Neither list changes, so the summary needs no rebuild.
        if (left_to_steam(SDL_JoystickGetDeviceVendor(index), SDL_JoystickGetDeviceProduct(index))) {
            printf("joystick left to Steam Input: %s\n", name ? name : "joystick");
            return;
        }
        if (nsticks < MAX_DEVICES) {
            SDL_Joystick *j = SDL_JoystickOpen(index);
            if (j) {
                open_sticks[nsticks++] = j;
                printf("joystick (generic layout): %s\n", name ? name : "joystick");
            }
        }
    }
    rebuild_summary();
}

void close_instance(SDL_JoystickID id) {
    for (int i = 0; i < npads; i++) {
        if (pad_instance(open_pads[i]) == id) {
            SDL_GameControllerClose(open_pads[i]);
            // The last entry fills the hole: closing slot 0 of three moves slot 2 there and leaves
            // npads at 2. An id found in neither list changes nothing, so the second removal event
            // for the same controller is harmless.
            open_pads[i] = open_pads[--npads];
            open_pads[npads] = nullptr;
            break;
        }
    }
    for (int i = 0; i < nsticks; i++) {
        if (SDL_JoystickInstanceID(open_sticks[i]) == id) {
            SDL_JoystickClose(open_sticks[i]);
            open_sticks[i] = open_sticks[--nsticks];
            open_sticks[nsticks] = nullptr;
            break;
        }
    }
    rebuild_summary();
}

// Plain joysticks have no SDL mapping, so this layout is fixed and the player's pad bindings do
// not apply to it.
nes_buttons read_stick(SDL_Joystick *j) {
    nes_buttons b = 0;
    int nbuttons = SDL_JoystickNumButtons(j);
    // Button numbers beyond what the device has read as released, so small joysticks need no
    // special case.
    auto button = [&](int n) { return n < nbuttons && SDL_JoystickGetButton(j, n); };
    if (button(0)) b |= NES_A;
    if (button(1) || button(2)) b |= NES_B;
    if (button(6)) b |= NES_SELECT;
    if (button(7)) b |= NES_START;
    if (SDL_JoystickNumHats(j) > 0) {
        // A diagonal sets two hat bits, so each direction is tested separately. The axes below add
        // to the same byte, so the hat and the stick can set opposite directions together.
        Uint8 hat = SDL_JoystickGetHat(j, 0);
        if (hat & SDL_HAT_UP) b |= NES_UP;
        if (hat & SDL_HAT_DOWN) b |= NES_DOWN;
        if (hat & SDL_HAT_LEFT) b |= NES_LEFT;
        if (hat & SDL_HAT_RIGHT) b |= NES_RIGHT;
    }
    if (SDL_JoystickNumAxes(j) >= 2) {
        int x = SDL_JoystickGetAxis(j, 0), y = SDL_JoystickGetAxis(j, 1);
        if (x < -STICK_ON) b |= NES_LEFT;
        if (x > STICK_ON) b |= NES_RIGHT;
        if (y < -STICK_ON) b |= NES_UP;
        if (y > STICK_ON) b |= NES_DOWN;
    }
    return b;
}

}  // namespace

void input_init() {
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; i++) open_device(i);
    rebuild_summary();
}

// Has to run while SDL's joystick subsystems are still up, because it closes handles that belong
// to them. Afterwards input_read still works, from the keyboard alone.
void input_shutdown() {
    for (int i = 0; i < npads; i++) SDL_GameControllerClose(open_pads[i]);
    for (int i = 0; i < nsticks; i++) SDL_JoystickClose(open_sticks[i]);
    memset(open_pads, 0, sizeof open_pads);
    memset(open_sticks, 0, sizeof open_sticks);
    npads = nsticks = 0;
    rebuild_summary();
}

void input_handle_event(const SDL_Event *event) {
    if (!event) return;
    switch (event->type) {
    case SDL_JOYDEVICEADDED: open_device(event->jdevice.which); break;
    case SDL_CONTROLLERDEVICEADDED: open_device(event->cdevice.which); break;
    // The which field changes meaning here: added events carry a device index, removed events an
    // instance id.
    case SDL_JOYDEVICEREMOVED: close_instance(event->jdevice.which); break;
    case SDL_CONTROLLERDEVICEREMOVED: close_instance(event->cdevice.which); break;
    default: break;
    }
}

// Bit i of the result comes from keys[i] or pads[i]. All devices are merged by OR into one byte,
// so they act as a single pad. A null array skips only its own bindings.
nes_buttons input_read(const key_code *keys, const pad_code *pads) {
    nes_buttons b = 0;
    if (keys)
        for (int i = 0; i < NES_BUTTON_COUNT; i++)
            if (key_down(keys[i])) b |= 1 << i;
    for (int p = 0; p < npads; p++) {
        SDL_GameController *c = open_pads[p];
        if (pads)
            for (int i = 0; i < NES_BUTTON_COUNT; i++)
                if (pad_held(c, pads[i])) b |= 1 << i;
        // The left stick is always a d-pad too.
        int x = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        int y = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
        if (x < -STICK_ON) b |= NES_LEFT;
        if (x > STICK_ON) b |= NES_RIGHT;
        if (y < -STICK_ON) b |= NES_UP;
        if (y > STICK_ON) b |= NES_DOWN;
    }
    for (int s = 0; s < nsticks; s++) b |= read_stick(open_sticks[s]);
    return b;
}

// Plain joysticks are not asked, so hot keys work only from the keyboard and game controllers.
int input_held(key_code key, pad_code pad) {
    if (key_down(key)) return 1;
    for (int p = 0; p < npads; p++)
        if (pad_held(open_pads[p], pad)) return 1;
    return 0;
}

void input_default_pads(pad_code *out) {
    // In the numbering of pad_names these are A, X, Back, Start and D-pad up, down, left and
    // right.
    static const pad_code defaults[NES_BUTTON_COUNT] = {0, 2, 4, 6, 11, 12, 13, 14};
    if (out) memcpy(out, defaults, sizeof defaults);
}

// The pointer stays valid, but the text behind it is rewritten when the device lists change.
const char *input_controller_summary() { return summary; }

const char *input_pad_name(pad_code code) {
    for (const pad_name_row &row : pad_names)
        if (row.code == code) return row.name;
    return "none";
}

// The table goes first, as only it knows the trigger names; "leftshoulder" is not in it and gets 9
// from SDL2.
pad_code input_pad_from_name(const char *name) {
    if (!name) return PAD_NONE;
    for (const pad_name_row &row : pad_names)
        if (SDL_strcasecmp(row.name, name) == 0) return row.code;
    return SDL_GameControllerGetButtonFromString(name);
}

void input_set_key_hook(input_key_hook hook) { key_hook = hook; }
