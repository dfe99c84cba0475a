// Input devices: pad names, the pad byte from keyboard, controllers and plain
// joysticks (SDL virtual joysticks), device lists and the Steam Input hints.
#include "frontend/input.h"

#include <string>
#include <vector>

#include "sdl_test_env.h"

namespace {

const key_code KEYS[8] = {SDLK_x, SDLK_z, SDLK_RSHIFT, SDLK_RETURN, SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT};
const pad_code PADS[8] = {0, 2, 4, 6, 11, 12, 13, 14};

std::vector<int> keys_down;  // scancodes the key hook reports as held

int fake_keyboard(int scancode) {
    for (int s : keys_down)
        if (s == scancode) return 1;
    return 0;
}

class InputTest : public ::testing::Test {
protected:
    std::vector<SDL_JoystickID> attached;

    void SetUp() override {
        sdl_test_init();
        input_shutdown();
        drain();
    }
    void TearDown() override {
        input_shutdown();
        for (SDL_JoystickID id : attached) detach(id);
        drain();
        SDL_ResetHint(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES);
        SDL_ResetHint(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT);
        input_set_key_hook(nullptr);
        keys_down.clear();
    }
    // Hands every queued event to the input module, as the main loop does.
    void pump() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) input_handle_event(&e);
    }
    void drain() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }
    // Attaches a virtual device (a game controller, or a plain joystick with 8
    // buttons, 2 axes and a hat) and returns its instance id. SDL keeps one
    // controller mapping, with its name, per vendor and product, so by default
    // every device gets a product id of its own.
    SDL_JoystickID attach(bool controller, const char *name, uint16_t vendor = 0x1234, uint16_t product = 0) {
        static uint16_t next_product = 0x7000;
        if (!product) product = next_product++;
        SDL_VirtualJoystickDesc d;
        SDL_zero(d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
        d.naxes = controller ? 6 : 2;
        d.nbuttons = controller ? 21 : 8;
        d.nhats = controller ? 0 : 1;
        d.vendor_id = vendor;
        d.product_id = product;
        d.button_mask = controller ? (1u << 21) - 1 : 0;
        d.axis_mask = controller ? 0x3F : 0;
        d.name = name;
        int index = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        attached.push_back(id);
        return id;
    }
    void detach(SDL_JoystickID id) {
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    // The handle of a device this module opened (null when it did not open it).
    SDL_Joystick *handle(SDL_JoystickID id) { return SDL_JoystickFromInstanceID(id); }
    void set_axis(SDL_JoystickID id, int axis, int value) {
        SDL_JoystickSetVirtualAxis(handle(id), axis, (Sint16)value);
        SDL_JoystickUpdate();
    }
    void set_button(SDL_JoystickID id, int button, int down) {
        SDL_JoystickSetVirtualButton(handle(id), button, (Uint8)down);
        SDL_JoystickUpdate();
    }
    void set_hat(SDL_JoystickID id, Uint8 value) {
        SDL_JoystickSetVirtualHat(handle(id), 0, value);
        SDL_JoystickUpdate();
    }
};

TEST(InputNames, PadCodeToName) {
    struct {
        pad_code code;
        const char *name;
    } cases[] = {{0, "A"},          {2, "X"},        {10, "RB"},   {100, "LT"},    {101, "RT"},
                 {11, "D-pad Up"},  {14, "D-pad Right"}, {20, "Touchpad"}, {-1, "none"},
                 {21, "none"},      {99, "none"},    {102, "none"}, {-100, "none"}};
    for (auto &c : cases) EXPECT_STREQ(input_pad_name(c.code), c.name) << c.code;
}

TEST(InputNames, NameToPadCode) {
    struct {
        const char *name;
        pad_code code;
    } cases[] = {{"d-pad up", 11}, {"D-PAD DOWN", 12}, {"rt", 101},     {"Lt", 100},
                 {"a", 0},         {"paddle 4", 19},   {"leftshoulder", 9}, {"paddle1", 16},
                 {"dpleft", 13},   {"none", -1},       {"", -1},        {"bogus", -1},
                 {"D-pad Up ", -1}};
    for (auto &c : cases) EXPECT_EQ(input_pad_from_name(c.name), c.code) << '"' << c.name << '"';
    EXPECT_EQ(input_pad_from_name(nullptr), -1);
    // Every code survives the round trip through its name (the settings file).
    for (int code = -1; code <= 102; code++) {
        pad_code back = input_pad_from_name(input_pad_name(code));
        bool valid = (code >= 0 && code <= 20) || code == 100 || code == 101;
        EXPECT_EQ(back, valid ? code : -1) << code;
    }
}

TEST(InputNames, DefaultPads) {
    pad_code out[8] = {};
    input_default_pads(out);
    for (int i = 0; i < 8; i++) EXPECT_EQ(out[i], PADS[i]) << i;
}

TEST_F(InputTest, KeyboardBindingsSetTheirBits) {
    input_set_key_hook(fake_keyboard);
    EXPECT_EQ(input_read(KEYS, PADS), 0);
    keys_down = {SDL_SCANCODE_X, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT};
    // Opposite directions are not filtered.
    EXPECT_EQ(input_read(KEYS, PADS), NES_A | NES_LEFT | NES_RIGHT);
    keys_down = {SDL_SCANCODE_RSHIFT, SDL_SCANCODE_RETURN, SDL_SCANCODE_Q};
    EXPECT_EQ(input_read(KEYS, PADS), NES_SELECT | NES_START);
    EXPECT_EQ(input_held(SDLK_RETURN, -1), 1);
    EXPECT_EQ(input_held(SDLK_x, -1), 0);
    // A keycode without a scancode (0, or one SDL does not know) is never held.
    keys_down = {SDL_SCANCODE_UNKNOWN};
    const key_code odd[8] = {0, 0x40000FFF, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(input_read(odd, PADS), 0);
    EXPECT_EQ(input_held(0, -1), 0);
    EXPECT_EQ(input_read(nullptr, nullptr), 0);
}

TEST_F(InputTest, ControllerButtonsAndLeftStick) {
    SDL_JoystickID id = attach(true, "Pad One");
    pump();
    ASSERT_NE(handle(id), nullptr);
    set_button(id, SDL_CONTROLLER_BUTTON_A, 1);
    set_button(id, SDL_CONTROLLER_BUTTON_X, 1);
    EXPECT_EQ(input_read(KEYS, PADS), NES_A | NES_B);
    set_button(id, SDL_CONTROLLER_BUTTON_A, 0);
    set_button(id, SDL_CONTROLLER_BUTTON_X, 0);
    set_button(id, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    set_axis(id, SDL_CONTROLLER_AXIS_LEFTX, 10001);
    EXPECT_EQ(input_read(KEYS, PADS), NES_LEFT | NES_RIGHT);
    set_button(id, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0);
    // The stick counts strictly beyond 10000, without any binding.
    struct {
        int axis, value;
        nes_buttons expect;
    } stick[] = {{0, -10000, 0}, {0, -10001, NES_LEFT}, {0, 10000, 0}, {0, 10001, NES_RIGHT},
                 {1, -10000, 0}, {1, -10001, NES_UP},   {1, 10000, 0}, {1, 10001, NES_DOWN}};
    for (auto &s : stick) {
        set_axis(id, 0, 0);
        set_axis(id, 1, 0);
        set_axis(id, s.axis, s.value);
        EXPECT_EQ(input_read(nullptr, nullptr), s.expect) << s.axis << " " << s.value;
    }
    // Bindings that are no controller input never match.
    set_axis(id, 1, 0);
    for (int b = 0; b < 21; b++) set_button(id, b, 1);
    const pad_code odd[8] = {-1, 21, 99, 102, -1, -1, -1, -1};
    EXPECT_EQ(input_read(nullptr, odd), 0);
    EXPECT_EQ(input_held(0, 21), 0);
    EXPECT_EQ(input_held(0, 6), 1);
}

TEST_F(InputTest, TriggersCountStrictlyAbove16000) {
    SDL_JoystickID id = attach(true, "Pad One");
    pump();
    ASSERT_NE(handle(id), nullptr);
    SDL_GameController *c = SDL_GameControllerFromInstanceID(id);
    // SDL maps the raw axis onto the trigger range; find the raw values that
    // read exactly 16000 and 16001.
    int at16000 = INT32_MIN, at16001 = INT32_MIN;
    for (int v = -2000; v <= 0; v++) {
        set_axis(id, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, v);
        int got = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        if (got == 16000 && at16000 == INT32_MIN) at16000 = v;
        if (got == 16001 && at16001 == INT32_MIN) at16001 = v;
    }
    ASSERT_NE(at16000, INT32_MIN);
    ASSERT_NE(at16001, INT32_MIN);
    const pad_code rt_on_a[8] = {101, -1, -1, -1, -1, -1, -1, -1};
    set_axis(id, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, at16000);
    EXPECT_EQ(input_read(nullptr, rt_on_a), 0);
    EXPECT_EQ(input_held(0, 101), 0);
    set_axis(id, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, at16001);
    EXPECT_EQ(input_read(nullptr, rt_on_a), NES_A);
    EXPECT_EQ(input_held(0, 101), 1);
    EXPECT_EQ(input_held(0, 100), 0);
    EXPECT_EQ(input_held(SDLK_UNKNOWN, 100), 0);
}

TEST_F(InputTest, PlainJoystickFixedLayout) {
    SDL_JoystickID id = attach(false, "Stick");
    pump();
    ASSERT_NE(handle(id), nullptr);
    EXPECT_EQ(SDL_GameControllerFromInstanceID(id), nullptr);
    struct {
        int button;
        nes_buttons expect;
    } buttons[] = {{0, NES_A}, {1, NES_B}, {2, NES_B}, {3, 0}, {4, 0}, {5, 0}, {6, NES_SELECT}, {7, NES_START}};
    for (auto &b : buttons) {
        set_button(id, b.button, 1);
        EXPECT_EQ(input_read(nullptr, nullptr), b.expect) << "button " << b.button;
        set_button(id, b.button, 0);
    }
    set_hat(id, SDL_HAT_LEFTUP);
    EXPECT_EQ(input_read(nullptr, nullptr), NES_LEFT | NES_UP);
    set_hat(id, SDL_HAT_CENTERED);
    set_axis(id, 0, 10001);
    set_axis(id, 1, -10001);
    EXPECT_EQ(input_read(nullptr, nullptr), NES_RIGHT | NES_UP);
    set_axis(id, 0, -10000);
    set_axis(id, 1, 10000);
    EXPECT_EQ(input_read(nullptr, nullptr), 0);
    // Hot keys never consult plain joysticks.
    set_button(id, 0, 1);
    EXPECT_EQ(input_held(0, 0), 0);
}

TEST_F(InputTest, DeviceListsAndSummary) {
    EXPECT_STREQ(input_controller_summary(), "none detected");
    SDL_JoystickID one = attach(true, "Pad One");
    SDL_JoystickID two = attach(true, "Pad Two");
    SDL_JoystickID three = attach(true, "Pad Three");
    pump();  // each controller comes with a joystick- and a controller-added event
    EXPECT_STREQ(input_controller_summary(), "Pad One, Pad Two +1 more");
    input_init();  // already open: nothing twice
    EXPECT_STREQ(input_controller_summary(), "Pad One, Pad Two +1 more");
    // Removing the first moves the last into its place.
    detach(one);
    pump();
    EXPECT_STREQ(input_controller_summary(), "Pad Three, Pad Two");
    SDL_JoystickID stick = attach(false, "Stick");
    pump();
    EXPECT_STREQ(input_controller_summary(), "Pad Three, Pad Two +1 more");
    detach(two);
    detach(three);
    pump();
    EXPECT_STREQ(input_controller_summary(), "Stick (generic)");
    detach(stick);
    pump();
    EXPECT_STREQ(input_controller_summary(), "none detected");
}

TEST_F(InputTest, SummaryIsCutTo239Bytes) {
    std::string longname(300, 'n');
    attach(false, longname.c_str());
    attach(false, "Second");
    pump();
    EXPECT_EQ(std::string(input_controller_summary()), longname.substr(0, 239));
}

TEST_F(InputTest, NinthControllerIsIgnored) {
    std::vector<SDL_JoystickID> ids;
    for (int i = 0; i < 9; i++) ids.push_back(attach(true, "Pad"));
    // The ninth is left out; freeing a slot and rescanning lets it in.
    pump();
    EXPECT_STREQ(input_controller_summary(), "Pad, Pad +6 more");
    EXPECT_EQ(handle(ids[8]), nullptr);
    detach(ids[0]);
    pump();
    input_init();
    EXPECT_NE(handle(ids[8]), nullptr);
    EXPECT_STREQ(input_controller_summary(), "Pad, Pad +6 more");
}

TEST_F(InputTest, InitOpensDevicesPresentAtStartAndShutdownClosesThem) {
    SDL_JoystickID pad = attach(true, "Pad One");
    SDL_JoystickID stick = attach(false, "Stick");
    drain();  // start-up: the added events are not seen, input_init finds them
    input_init();
    EXPECT_STREQ(input_controller_summary(), "Pad One, Stick (generic)");
    EXPECT_NE(handle(pad), nullptr);
    input_shutdown();
    EXPECT_STREQ(input_controller_summary(), "none detected");
    EXPECT_EQ(handle(pad), nullptr);
    EXPECT_EQ(handle(stick), nullptr);
}

// Which plain joysticks are left to Steam Input under the two SDL hints.
TEST_F(InputTest, SteamInputHintLists) {
    struct {
        const char *ignore, *except;
        bool controller;
        uint16_t vendor, product;
        bool opened;
    } cases[] = {
        {" 0x28de/0x11ff,0x045e/0x028e", nullptr, false, 0x045e, 0x028e, false},
        {" 0x28de/0x11ff,0x045e/0x028e", nullptr, false, 0x045e, 0x028f, true},
        {nullptr, "0x045e/0x028e", false, 0x045e, 0x028e, true},
        {nullptr, "0x045e/0x028e", false, 0x1234, 0x5678, false},
        {"0x1234/0x5678", "0x045e/0x028e", false, 0x1234, 0x5678, false},  // the exception list rules
        {"0X045E/0X028E", nullptr, false, 0x045e, 0x028e, false},           // upper-case hex matches
        {"0x045e/0x028e ,0x28de/0x11ff", nullptr, false, 0x045e, 0x028e, true},  // the blank belongs to the entry
        {",,  ,0x045e/0x028e", nullptr, false, 0x045e, 0x028e, false},
        {"0x045e/0x028e0", nullptr, false, 0x045e, 0x028e, true},
        {"", nullptr, false, 0x045e, 0x028e, true},
        {nullptr, "", false, 0x045e, 0x028e, true},
        // A game controller is never subject to the hints.
        {"0X045E/0X028E", nullptr, true, 0x045e, 0x028e, true},
        {nullptr, "0x1111/0x2222", true, 0x045e, 0x028e, true},
    };
    for (auto &c : cases) {
        SDL_SetHint(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES, c.ignore);
        SDL_SetHint(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT, c.except);
        testing::internal::CaptureStdout();
        SDL_JoystickID id = attach(c.controller, "Dev", c.vendor, c.product);
        pump();
        std::string out = testing::internal::GetCapturedStdout();
        const char *why = c.ignore ? c.ignore : c.except;
        EXPECT_EQ(handle(id) != nullptr, c.opened) << why << " / " << std::hex << c.vendor << ":" << c.product;
        if (!c.opened) {
            EXPECT_EQ(out, "joystick left to Steam Input: Dev\n") << why;
            EXPECT_STREQ(input_controller_summary(), "none detected");
        } else if (!c.controller) {
            EXPECT_EQ(out, "joystick (generic layout): Dev\n") << why;
        } else {
            EXPECT_EQ(out.rfind("controller: Dev\n  mapping: ", 0), 0u) << out;
        }
        input_shutdown();
        detach(id);
        drain();
    }
}

}  // namespace
