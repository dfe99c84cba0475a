// Touch controls: the self-test, the layout through its hit areas, finger
// tracking, hiding on controller use, indirect devices and drawing.
#include "frontend/touchpad.h"

#include <string>

#include "frontend/font.h"
#include "sdl_test_env.h"

namespace {

// The type query is a plain function with no fixture to read from, so tests steer its reply
// through this global. TearDown puts it back to direct.
SDL_TouchDeviceType answer = SDL_TOUCH_DEVICE_DIRECT;
SDL_TouchDeviceType fake_type(SDL_TouchID) { return answer; }

class TouchTest : public ::testing::Test {
protected:
    // Output size in pixels, used both to scale finger positions and as the size handed to the
    // module. A test that assigns new values gets a new layout from its next event on.
    int w = 2400, h = 1080;

    void SetUp() override {
        sdl_test_init();
        touchpad_enable(1);
    }
    void TearDown() override {
        // The touch module's state outlives the fixture object, so whatever a test changed is
        // undone here.
        touchpad_enable(0);
        touchpad_set_type_query(nullptr);
        answer = SDL_TOUCH_DEVICE_DIRECT;
    }
    // Takes pixels, because the layout is worked out in pixels, and divides by the output size,
    // since SDL finger events carry fractions of it: x = 1200 at w = 2400 becomes 0.5. The result
    // is the handler's own, which is 1 when a lift completes a MENU tap. Neither w nor h may be 0
    // here.
    int finger(Uint32 type, SDL_FingerID id, double x, double y, int playing = 1) {
        SDL_Event e{};
        e.type = type;
        // The simulated fingers share one touch device, so only the finger id tells them apart.
        e.tfinger.touchId = 77;
        e.tfinger.fingerId = id;
        e.tfinger.x = (float)(x / w);
        e.tfinger.y = (float)(y / h);
        return touchpad_handle_event(&e, w, h, playing);
    }
    int down(SDL_FingerID id, double x, double y, int playing = 1) { return finger(SDL_FINGERDOWN, id, x, y, playing); }
    int move(SDL_FingerID id, double x, double y) { return finger(SDL_FINGERMOTION, id, x, y); }
    int up(SDL_FingerID id, double x, double y) { return finger(SDL_FINGERUP, id, x, y); }
};

TEST_F(TouchTest, SelfTestPasses) {
    testing::internal::CaptureStdout();
    int result = touchpad_selftest();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0) << out;
    EXPECT_EQ(out, "touch-test: all passed (0 failures)\n");
    // It leaves the controls as it found them.
    EXPECT_EQ(touchpad_enabled(), 1);
    EXPECT_EQ(touchpad_buttons(), 0);
    // The second run starts with the controls off, to show that the self-test restores that state
    // too and does not simply leave them on.
    touchpad_enable(0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(touchpad_selftest(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(touchpad_enabled(), 0);
}

TEST_F(TouchTest, SelfTestReportsFailures) {
    // Every touch from an indirect device is ignored, so every check that
    // expects a button (and the MENU tap) fails.
    touchpad_set_type_query(fake_type);
    answer = SDL_TOUCH_DEVICE_INDIRECT_ABSOLUTE;
    testing::internal::CaptureStdout();
    int result = touchpad_selftest();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 1);
    EXPECT_NE(out.find("touch-test: FAILED d-pad right\n"), std::string::npos) << out;
    EXPECT_NE(out.find("touch-test: FAILED MENU tap\n"), std::string::npos) << out;
    // Checks that expect no button still pass when touches are ignored, so the lift check must not
    // be among the failures.
    EXPECT_EQ(out.find("FAILED lifted"), std::string::npos) << out;
    EXPECT_NE(out.find("touch-test: FAILED (13 failures)\n"), std::string::npos) << out;
}

// Queries are numbered from 1 in calls, and the one whose number equals indirect_call is answered
// as indirect. With -1 no query matches.
int calls, indirect_call;
SDL_TouchDeviceType counting_type(SDL_TouchID) { return ++calls == indirect_call ? SDL_TOUCH_DEVICE_INDIRECT_ABSOLUTE : SDL_TOUCH_DEVICE_DIRECT; }

TEST_F(TouchTest, SelfTestCountsASingleFailure) {
    // Count the finger events of a run, then make only the next-to-last one (the
    // last check's touch on B) come from a touchpad.
    touchpad_set_type_query(counting_type);
    calls = 0;
    indirect_call = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(touchpad_selftest(), 0);
    testing::internal::GetCapturedStdout();
    // The final query belongs to the last lift and the one before it to that finger's touch: after
    // 40 queries, number 39 is picked. This relies on one query per finger event and on both runs
    // sending the same sequence, and calls must restart at 0 for the numbers to line up.
    indirect_call = calls - 1;
    calls = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(touchpad_selftest(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "touch-test: FAILED the next touch shows them and plays\n"
              "touch-test: FAILED (1 failure)\n");
}

// At 2400 x 1080: u = 10.8; d-pad (226.8, 788.4) radius 172.8; A (2259.6, 734.4)
// and B (2065.2, 842.4) radius 86.4; MENU (1200, 75.6) 172.8 x 64.8.
TEST_F(TouchTest, LayoutAt2400x1080ThroughItsHitAreas) {
    // Half a pixel to either side of a border is far more than the rounding of the float
    // coordinates, yet small enough to pin the border down.
    const double eps = 0.5;
    // The d-pad is grabbed up to 1.35 radii from its centre: 226.8 + 233.28 = 460.08, so x =
    // 459.58 presses and 460.58 does not. A and B reach 1.4 radii, 120.96 pixels. Their midpoint
    // lies about 111.2 from both centres, inside both reaches, hence two buttons from one finger.
    // SELECT and START add a margin of 21.6 around their half sizes of 86.4 and 32.4.
    struct {
        const char *what;
        double x, y;
        nes_buttons pad;
    } cases[] = {
        {"d-pad right", 226.8 + 100, 788.4, NES_RIGHT},
        {"d-pad grab edge", 226.8 + 1.35 * 172.8 - eps, 788.4, NES_RIGHT},
        {"beyond the d-pad", 226.8 + 1.35 * 172.8 + eps, 788.4, 0},
        {"d-pad up edge", 226.8, 788.4 - 1.35 * 172.8 + eps, NES_UP},
        {"A centre", 2259.6, 734.4, NES_A},
        {"A reach", 2259.6 + 1.4 * 86.4 - eps, 734.4, NES_A},
        {"past A", 2259.6 + 1.4 * 86.4 + eps, 734.4, 0},
        {"B centre", 2065.2, 842.4, NES_B},
        {"between A and B", (2259.6 + 2065.2) / 2, (734.4 + 842.4) / 2, NES_A | NES_B},
        {"SELECT", 1200 - 118.8, 1080 - 75.6, NES_SELECT},
        {"SELECT margin", 1200 - 118.8 - 86.4 - 21.6 + eps, 1080 - 75.6, NES_SELECT},
        {"left of SELECT", 1200 - 118.8 - 86.4 - 21.6 - eps, 1080 - 75.6, 0},
        {"START", 1200 + 118.8, 1080 - 75.6 - 32.4 - 21.6 + eps, NES_START},
        {"above START", 1200 + 118.8, 1080 - 75.6 - 32.4 - 21.6 - eps, 0},
        {"the picture", 1200, 540, 0},
    };
    for (auto &c : cases) {
        down(1, c.x, c.y);
        EXPECT_EQ(touchpad_buttons(), c.pad) << c.what;
        up(1, c.x, c.y);
        EXPECT_EQ(touchpad_buttons(), 0) << c.what;
    }
    // The touch starts at the centre of MENU in each case, so only the lift point decides. Half
    // the width plus the margin is 86.4 + 21.6 = 108: lifting at x = 1307.5 taps, at 1308.5 it
    // does not.
    struct {
        double x, y;
        int tap;
    } menu[] = {{1200, 75.6, 1}, {1200 + 108 - eps, 75.6, 1}, {1200 + 108 + eps, 75.6, 0},
                {1200, 75.6 + 32.4 + 21.6 - eps, 1}, {1200, 75.6 + 32.4 + 21.6 + eps, 0}};
    for (auto &c : menu) {
        down(2, 1200, 75.6);
        EXPECT_EQ(up(2, c.x, c.y), c.tap) << c.x << "," << c.y;
    }
}

TEST_F(TouchTest, PortraitUsesTheWidthAsUnit) {
    w = 1080;
    h = 2400;
    // u = 10.8: the d-pad at (226.8, 2400 - 291.6), A at (1080 - 140.4, 2400 - 345.6).
    down(1, 226.8, 2108.4 + 100);
    EXPECT_EQ(touchpad_buttons(), NES_DOWN);
    // Finger 1 is still down, so the result is the union of both fingers' buttons.
    down(2, 939.6, 2054.4);
    EXPECT_EQ(touchpad_buttons(), NES_DOWN | NES_A);
    down(3, 540, 75.6);
    EXPECT_EQ(up(3, 540, 75.6), 1);
}

TEST_F(TouchTest, DpadSectors) {
    const double cx = 226.8, cy = 788.4, r = 172.8;
    // Angles run clockwise on screen because y grows downward, so 90 degrees is down. A single
    // direction covers 60 degrees and a diagonal the 30 between two of them; the cases sit one
    // degree to either side of the borders at 30, 60, 120 and so on.
    struct {
        double deg;
        nes_buttons pad;
    } cases[] = {{0, NES_RIGHT},          {29, NES_RIGHT},          {31, NES_RIGHT | NES_DOWN},
                 {59, NES_RIGHT | NES_DOWN}, {61, NES_DOWN},       {119, NES_DOWN},
                 {121, NES_DOWN | NES_LEFT}, {149, NES_DOWN | NES_LEFT}, {151, NES_LEFT},
                 {209, NES_LEFT},         {211, NES_LEFT | NES_UP}, {239, NES_LEFT | NES_UP},
                 {241, NES_UP},           {299, NES_UP},            {301, NES_UP | NES_RIGHT},
                 {329, NES_UP | NES_RIGHT}, {331, NES_RIGHT},       {359, NES_RIGHT}};
    // One touch grabs the d-pad and the rest of the test only moves it, so the sectors are tested
    // without a new hit test.
    down(1, cx + 0.5 * r, cy);
    for (auto &c : cases) {
        double a = c.deg * 3.14159265358979 / 180;
        move(1, cx + 0.7 * r * std::cos(a), cy + 0.7 * r * std::sin(a));
        EXPECT_EQ(touchpad_buttons(), c.pad) << c.deg;
    }
    // The dead zone ends between 0.19 and 0.21 radii, about 32.8 and 36.3 pixels from the centre.
    move(1, cx + 0.19 * r, cy);
    EXPECT_EQ(touchpad_buttons(), 0);
    move(1, cx + 0.21 * r, cy);
    EXPECT_EQ(touchpad_buttons(), NES_RIGHT);
    // x is about -637 here, outside the screen and well past the 1.35 radii that limit a new
    // touch. The grab limit applies only when the finger goes down.
    move(1, cx - 5 * r, cy);  // far away: still the d-pad's finger
    EXPECT_EQ(touchpad_buttons(), NES_LEFT);
}

TEST_F(TouchTest, TenFingersAtMost) {
    // Ten fingers on A use up the tracking slots, so finger 11 on B must leave no trace.
    for (int i = 1; i <= 10; i++) down(i, 2259.6, 734.4);
    down(11, 2065.2, 842.4);
    EXPECT_EQ(touchpad_buttons(), NES_A);
    // One lift frees one slot, which finger 12 takes. A stays held by the nine fingers left on it.
    up(3, 2259.6, 734.4);
    down(12, 2065.2, 842.4);
    EXPECT_EQ(touchpad_buttons(), NES_A | NES_B);
    touchpad_release_all();
    EXPECT_EQ(touchpad_buttons(), 0);
}

TEST_F(TouchTest, AFingerIdReusedOnNothingEndsItsOldTouch) {
    down(1, 2259.6, 734.4);
    EXPECT_EQ(touchpad_buttons(), NES_A);
    down(1, 1200, 540);  // its lift was lost; the new touch is on the picture
    EXPECT_EQ(touchpad_buttons(), 0);
    down(2, 2259.6, 734.4);
    down(2, 2065.2, 842.4);  // reused on another control
    EXPECT_EQ(touchpad_buttons(), NES_B);
}

TEST_F(TouchTest, ControllerUseHidesUntilTheNextTouch) {
    struct {
        Uint32 type;
        bool hides;
    } cases[] = {{SDL_CONTROLLERBUTTONDOWN, true}, {SDL_JOYBUTTONDOWN, true}, {SDL_JOYHATMOTION, true},
                 {SDL_CONTROLLERAXISMOTION, false}, {SDL_JOYAXISMOTION, false}, {SDL_KEYDOWN, false}};
    for (auto &c : cases) {
        // Rows that do not hide the controls leave finger 1 on A, so enabling again gives the next
        // row a fresh, visible start.
        touchpad_enable(1);
        down(1, 2259.6, 734.4);
        SDL_Event e{};
        e.type = c.type;
        EXPECT_EQ(touchpad_handle_event(&e, w, h, 1), 0);
        EXPECT_EQ(touchpad_visible(), c.hides ? 0 : 1) << c.type;
        EXPECT_EQ(touchpad_buttons(), c.hides ? 0 : NES_A) << c.type;
        if (!c.hides) continue;
        // The hidden controls' fingers were released: nothing comes back by itself.
        up(1, 2259.6, 734.4);
        down(2, 1200, 540, 0);  // even a touch on the menu shows them again
        EXPECT_EQ(touchpad_visible(), 1);
        EXPECT_EQ(touchpad_buttons(), 0);
    }
}

TEST_F(TouchTest, MenuTapsOnlyWhilePlaying) {
    // The lift passes playing = 1, so the missing tap comes from the state at the moment the
    // finger went down.
    down(1, 1200, 75.6, 0);
    EXPECT_EQ(up(1, 1200, 75.6), 0);
    down(2, 1200, 75.6);
    // The finger may leave MENU and come back, as only the place of the lift counts.
    move(2, 1200, 540);
    move(2, 1200, 80);
    EXPECT_EQ(up(2, 1200, 80), 1);
    EXPECT_EQ(up(2, 1200, 80), 0);  // lifted already
    EXPECT_EQ(touchpad_buttons(), 0);
}

TEST_F(TouchTest, IndirectDevicesAndDisabledControlsChangeNothing) {
    touchpad_set_type_query(fake_type);
    for (SDL_TouchDeviceType t : {SDL_TOUCH_DEVICE_INDIRECT_ABSOLUTE, SDL_TOUCH_DEVICE_INDIRECT_RELATIVE}) {
        answer = t;
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        // A controller button hides the controls first; otherwise the visibility check below could
        // not tell whether the indirect touch had shown them.
        touchpad_handle_event(&e, w, h, 1);
        down(1, 2259.6, 734.4);
        EXPECT_EQ(touchpad_buttons(), 0);
        EXPECT_EQ(touchpad_visible(), 0);  // an indirect touch does not show them either
        touchpad_enable(1);
    }
    answer = SDL_TOUCH_DEVICE_DIRECT;
    down(1, 2259.6, 734.4);
    EXPECT_EQ(touchpad_buttons(), NES_A);
    touchpad_enable(0);
    EXPECT_EQ(touchpad_buttons(), 0);
    EXPECT_EQ(down(2, 1200, 75.6), 0);
    EXPECT_EQ(up(2, 1200, 75.6), 0);
    EXPECT_EQ(touchpad_visible(), 0);
    touchpad_enable(1);
    EXPECT_EQ(touchpad_buttons(), 0);  // enabling releases everything
    // No output size (a minimised window): nothing tracked, nothing breaks.
    w = h = 0;
    // The event is built by hand because finger() would divide by the zero size.
    SDL_Event e{};
    e.type = SDL_FINGERDOWN;
    e.tfinger.x = 0.5f;
    e.tfinger.y = 0.5f;
    EXPECT_EQ(touchpad_handle_event(&e, 0, 0, 1), 0);
    EXPECT_EQ(touchpad_handle_event(nullptr, 10, 10, 1), 0);
}

// Drawing on an 800 x 360 software canvas (u = 3.6): the d-pad at (75.6, 262.8)
// radius 57.6, A at (753.2, 244.8) radius 28.8, MENU at (400, 25.2) 57.6 x 21.6.
class TouchDrawTest : public TouchTest {
protected:
    // Its size must equal the w and h set in SetUp, or the sampled pixels would not match the
    // layout.
    soft_canvas canvas{800, 360};
    void SetUp() override {
        TouchTest::SetUp();
        w = 800;
        h = 360;
        ASSERT_NE(canvas.renderer, nullptr);
        font_init(canvas.renderer);
    }
    void TearDown() override {
        // Members are destroyed after TearDown, so the canvas's renderer still exists while the
        // font shuts down.
        font_quit();
        TouchTest::TearDown();
    }
    // Redraws the controls on black and returns the blue byte of one pixel. White blended over
    // black reads as its alpha, so alpha 230 gives about 230. The whole frame stays in canvas.px
    // for callers that check more than one pixel.
    int grey(int x, int y) {
        canvas.clear(0, 0, 0);
        touchpad_draw(canvas.renderer, w, h);
        canvas.read();
        return canvas.at(x, y) & 0xFF;
    }
};

TEST_F(TouchDrawTest, HeldControlsLightUp) {
    // The point is 20 pixels below the centre, within the radius of 28.8 but clear of the label,
    // which reaches only about 10.5 down.
    const int ax = 753, ay = 245 + 20;  // inside A, below its label
    EXPECT_NEAR(grey(ax, ay), 50, 3);
    down(1, 753.2, 244.8);
    EXPECT_NEAR(grey(ax, ay), 120, 3);
    // The label is white at alpha 230 while held, over its black outline.
    int s = (int)(0.75 * 28.8 / 7);
    // The scale s is (int)3.09 = 3, and the label is 7 rows high, so its top is (int)(244.8 - 10.5
    // + 0.5) = 234. Column 2 of the glyph starts at lx + 6 and is set in row 0.
    int lx = (int)(753.2 - font_width("A", s) / 2.0 + 0.5), ly = (int)(244.8 - 3.5 * s + 0.5);
    EXPECT_NEAR(grey(lx + 2 * s, ly), 230, 3);  // "A" row 0 ".###."
    EXPECT_EQ(grey(lx + 2 * s, ly - 1), 0);     // the outline above it
    up(1, 753.2, 244.8);
    // MENU lights while a finger that went down on it is down.
    EXPECT_NEAR(grey(400 - 20, 25 + 8), 50, 3);
    down(2, 400, 25.2);
    EXPECT_NEAR(grey(400 - 20, 25 + 8), 120, 3);
    move(2, 400, 200);
    EXPECT_NEAR(grey(400 - 20, 25 + 8), 120, 3);
    up(2, 400, 200);
    // A d-pad arrow is brighter while its direction is held.
    int plain = grey(76 + 40, 263);
    // 40 pixels is about 0.69 of the radius, past the dead zone, so this touch holds right, the
    // arrow being sampled.
    down(3, 75.6 + 40, 262.8);
    int held = grey(76 + 40, 263);
    EXPECT_GT(held, plain + 40);
}

TEST_F(TouchDrawTest, NothingWhileHiddenOrOff) {
    SDL_Event e{};
    e.type = SDL_JOYHATMOTION;
    touchpad_handle_event(&e, w, h, 1);
    EXPECT_EQ(grey(753, 265), 0);
    canvas.read();
    for (uint32_t p : canvas.px) ASSERT_EQ(p, argb(0, 0, 0));
    touchpad_enable(0);
    // Called only to redraw and refill canvas.px, which the loop below scans.
    grey(0, 0);
    for (uint32_t p : canvas.px) ASSERT_EQ(p, argb(0, 0, 0));
    touchpad_enable(1);
    EXPECT_NE(grey(753, 265), 0);
    // With no output size or no renderer, the calls only have to return.
    touchpad_draw(canvas.renderer, 0, 0);
    touchpad_draw(nullptr, w, h);
}

}  // namespace
