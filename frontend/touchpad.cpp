// Touch controls: layout, finger tracking, the pad byte, drawing and the self-test.
#include "frontend/touchpad.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/font.h"

namespace {

// The target is chosen once, when a finger goes down, and stays with that finger until it is
// lifted. TOUCH_NONE must stay 0, because a cleared finger slot reads as having no target.
enum { TOUCH_NONE = 0, TOUCH_DPAD = 1, TOUCH_FACE = 2, TOUCH_SELECT = 3, TOUCH_START = 4, TOUCH_MENU = 5 };

constexpr int MAX_FINGERS = 10;
constexpr float DPAD_GRAB = 1.35f;   // a new finger takes the d-pad within this many radii
// A and B lie 18 and 10 units apart across and down, about 20.6 units in all, while each answers
// within 1.4 * 8 = 11.2 units. The two reaches therefore overlap in a narrow strip where one
// finger holds both buttons; a value below about 1.29 would close that strip.
constexpr float FACE_REACH = 1.4f;   // A and B answer within this many radii
constexpr float DEAD_ZONE = 0.2f;    // the d-pad's centre, in radii
// Both rim factors are used for drawing and again in touchpad_areas, so the reported rectangles
// follow the drawn outlines when a factor changes.
constexpr float DPAD_RIM = 1.06f;    // the black rim under the d-pad's arms, in radii
constexpr float FACE_RIM = 1.07f;    // the black rim under A and B, in radii
constexpr float PI = 3.14159265358979f;

struct touch_circle {
    float x, y, r;
};
struct touch_box {
    float x, y, w, h;  // centre and size
};

// One shared layout, rebuilt by make_layout whenever the output size differs. touchpad_buttons
// takes no size and reads whatever layout was made last, so positions in fingers and places in lay
// must be pixels of the same output.
struct touch_layout {
    int w, h;  // the output size it was made for
    // The unit of length: a hundredth of the output's shorter side, in pixels.
    float u;
    touch_circle dpad, a, b;
    touch_box select, start, menu;
};

// One tracked finger. An all-zero slot is a free one, which is what lets a plain memset or an
// empty initialiser release it.
struct touch_finger {
    SDL_FingerID finger_id;
    int target;
    // Marks the slot as taken. The id alone cannot tell, since a cleared slot holds id 0, so
    // lookups test this first.
    int down;
    // The last reported position in output pixels, not SDL's 0 to 1 range.
    float x, y;
};

touch_layout lay;
touch_finger fingers[MAX_FINGERS];
int enabled;
// Set by controller events and cleared by the next finger that goes down, by touchpad_enable and
// by the self-test. It is separate from enabled, so hiding the controls does not turn them off.
int hidden;
touchpad_type_query type_query;

void make_layout(int w, int h) {
    // The static layout starts with size 0 x 0, which no caller passes because they reject sizes
    // below 1, so the first call lays out. The self-test writes zeros here to force the same.
    if (lay.w == w && lay.h == h) return;
    float u = (float)(w < h ? w : h) / 100.0f;
    lay.w = w;
    lay.h = h;
    lay.u = u;
    // Controls are anchored to the output's edges and sized in units. At 2400 x 1080 a unit is
    // 10.8 pixels, so the d-pad's centre is (226.8, 788.4) and its radius 172.8.
    lay.dpad = {21 * u, h - 27 * u, 16 * u};
    lay.a = {w - 13 * u, h - 32 * u, 8 * u};
    lay.b = {w - 31 * u, h - 22 * u, 8 * u};
    // The two boxes span 19 to 3 units left and right of the middle. With the 2-unit touch margin
    // of in_box there is still a gap of 2 units between them, so a finger cannot be in both.
    lay.select = {w / 2.0f - 11 * u, h - 7 * u, 16 * u, 6 * u};
    lay.start = {w / 2.0f + 11 * u, h - 7 * u, 16 * u, 6 * u};
    lay.menu = {w / 2.0f, 7 * u, 16 * u, 6 * u};
}

bool within(const touch_circle &c, float reach, float x, float y) {
    // Compares squared distances, which needs no square root; a point exactly on the edge counts
    // as inside.
    float dx = x - c.x, dy = y - c.y, d = reach * c.r;
    return dx * dx + dy * dy <= d * d;
}

bool in_box(const touch_box &b, float x, float y) {
    // The touch area is larger than the drawn box by two units on each side: a 16 x 6 box answers
    // over 20 x 10 units.
    float m = 2 * lay.u;
    return std::fabs(x - b.x) <= b.w / 2 + m && std::fabs(y - b.y) <= b.h / 2 + m;
}

// The control a new finger goes down on, in this order.
int pick_target(float x, float y) {
    if (in_box(lay.menu, x, y)) return TOUCH_MENU;
    if (in_box(lay.select, x, y)) return TOUCH_SELECT;
    if (in_box(lay.start, x, y)) return TOUCH_START;
    // The boxes come first because reaches can overlap them. On a square output the point 69 units
    // from the left and 11.5 above the bottom is 10.5 units from B, yet also inside START's
    // margin, and START gets it.
    if (within(lay.a, FACE_REACH, x, y) || within(lay.b, FACE_REACH, x, y)) return TOUCH_FACE;
    if (within(lay.dpad, DPAD_GRAB, x, y)) return TOUCH_DPAD;
    return TOUCH_NONE;
}

void release_all() { memset(fingers, 0, sizeof fingers); }

// Events of a touchpad (indirect touch) are no taps on the screen. Only devices
// SDL2 lists are asked about: asking about an unknown id needs a video driver.
bool indirect(SDL_TouchID id) {
    // A device that SDL does not list keeps this default and counts as a direct touch screen. The
    // self-test's made-up device id depends on that when no type query is set.
    SDL_TouchDeviceType type = SDL_TOUCH_DEVICE_DIRECT;
    if (type_query) {
        type = type_query(id);
    } else {
        int n = SDL_GetNumTouchDevices();
        for (int i = 0; i < n; i++)
            if (SDL_GetTouchDevice(i) == id) type = SDL_GetTouchDeviceType(id);
    }
    return type == SDL_TOUCH_DEVICE_INDIRECT_ABSOLUTE || type == SDL_TOUCH_DEVICE_INDIRECT_RELATIVE;
}

// The d-pad directions of an offset from its centre: straight directions 60
// degrees wide, diagonals 30.
nes_buttons dpad_direction(float dx, float dy) {
    float dead = DEAD_ZONE * lay.dpad.r;
    if (dx * dx + dy * dy < dead * dead) return 0;
    float angle = std::atan2(dy, dx) * 180.0f / PI;  // screen y grows downward: 90 is down
    // atan2 gives -180 to 180 degrees, so up arrives as -90 and becomes 270. The ranges below then
    // only have to ascend, apart from right, which straddles 0. An offset of (-0.8, -0.25) radii
    // gives about -163, becomes 197 and counts as left.
    if (angle < 0) angle += 360.0f;
    if (angle >= 330.0f || angle < 30.0f) return NES_RIGHT;
    if (angle < 60.0f) return NES_RIGHT | NES_DOWN;
    if (angle < 120.0f) return NES_DOWN;
    if (angle < 150.0f) return NES_DOWN | NES_LEFT;
    if (angle < 210.0f) return NES_LEFT;
    if (angle < 240.0f) return NES_LEFT | NES_UP;
    if (angle < 300.0f) return NES_UP;
    return NES_UP | NES_RIGHT;
}

bool menu_held() {
    // Looks only at where the finger went down, so MENU stays lit while that finger slides off it.
    // Whether the lift counts as a tap is decided in touchpad_handle_event.
    for (const touch_finger &f : fingers)
        if (f.down && f.target == TOUCH_MENU) return true;
    return false;
}

// ---- drawing ----

SDL_Color shade(bool white, int alpha) {
    Uint8 c = white ? 255 : 0;
    return SDL_Color{c, c, c, (Uint8)alpha};
}

// Fills the polygon as a triangle fan around (cx, cy).
void fan(SDL_Renderer *r, float cx, float cy, const SDL_FPoint *rim, int n, SDL_Color colour) {
    SDL_Vertex v[64];
    int idx[64 * 3];
    // The vertex array holds the centre and at most 63 rim points; the shapes here use 48, 36 and
    // 12. Every rim point must be visible in a straight line from the centre, or the triangles
    // would overlap and blend twice.
    if (n > 63) n = 63;
    v[0] = SDL_Vertex{{cx, cy}, colour, {0, 0}};
    for (int i = 0; i < n; i++) {
        v[1 + i] = SDL_Vertex{rim[i], colour, {0, 0}};
        idx[3 * i] = 0;
        idx[3 * i + 1] = 1 + i;
        // The modulo closes the shape: with 12 points, the last triangle joins point 12 back to
        // point 1.
        idx[3 * i + 2] = 1 + (i + 1) % n;
    }
    SDL_RenderGeometry(r, nullptr, v, n + 1, idx, 3 * n);
}

void circle(SDL_Renderer *r, float cx, float cy, float radius, SDL_Color colour) {
    SDL_FPoint rim[48];
    for (int i = 0; i < 48; i++) {
        float a = 2 * PI * i / 48;
        rim[i] = {cx + radius * std::cos(a), cy + radius * std::sin(a)};
    }
    fan(r, cx, cy, rim, 48, colour);
}

// A box with quarter-circle corners: four 90-degree arcs of 9 points.
void rounded_box(SDL_Renderer *r, float cx, float cy, float w, float h, float corner, SDL_Color colour) {
    // Capping the corner keeps the arc centres from crossing. With a corner of half the height, as
    // draw_box passes, iy becomes 0 and the ends turn into half circles.
    if (corner > w / 2) corner = w / 2;
    if (corner > h / 2) corner = h / 2;
    float ix = w / 2 - corner, iy = h / 2 - corner;
    const float sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};
    SDL_FPoint rim[36];
    for (int q = 0; q < 4; q++) {
        for (int i = 0; i < 9; i++) {
            // Quadrant q covers q * 90 to q * 90 + 90 degrees in steps of 11.25, and sx and sy
            // move its arc to the matching corner. The straight sides come from joining the last
            // point of one arc to the first of the next.
            float a = (q * 90 + i * 90.0f / 8) * PI / 180;
            rim[q * 9 + i] = {cx + sx[q] * ix + corner * std::cos(a), cy + sy[q] * iy + corner * std::sin(a)};
        }
    }
    fan(r, cx, cy, rim, 36, colour);
}

// A plus sign with arms reaching `arm` from the centre and bars `bar` wide.
void plus_sign(SDL_Renderer *r, float cx, float cy, float arm, float bar, SDL_Color colour) {
    float b = bar / 2;
    // The outline in order around the shape, starting at the right corner of the upper arm.
    // Neighbours must stay neighbours, since fan joins consecutive points.
    const float pts[12][2] = {{b, -arm}, {b, -b},  {arm, -b},  {arm, b},   {b, b},     {b, arm},
                              {-b, arm}, {-b, b},  {-arm, b},  {-arm, -b}, {-b, -b},   {-b, -arm}};
    SDL_FPoint rim[12];
    for (int i = 0; i < 12; i++) rim[i] = {cx + pts[i][0], cy + pts[i][1]};
    fan(r, cx, cy, rim, 12, colour);
}

void triangle(SDL_Renderer *r, SDL_FPoint p0, SDL_FPoint p1, SDL_FPoint p2, SDL_Color colour) {
    SDL_Vertex v[3] = {{p0, colour, {0, 0}}, {p1, colour, {0, 0}}, {p2, colour, {0, 0}}};
    // Without an index list SDL takes the vertices three at a time in order.
    SDL_RenderGeometry(r, nullptr, v, 3, nullptr, 0);
}

// A button's label. The buttons let the game show through, so the letters
// stand on a solid black outline: they read at the same contrast over the
// brightest scene as over the darkest, and the outline keeps them apart.
void label(SDL_Renderer *r, float cx, float cy, float size, const char *text, bool held) {
    // Letters are 7 pixels high at scale 1, so the wanted height is rounded down to a whole scale.
    // For A at 2400 x 1080 it is 64.8 pixels, giving scale 9 and letters 63 high.
    int s = (int)(size / 7);
    if (s < 1) s = 1;
    uint32_t colour = (uint32_t)(held ? 230 : 160) << 24 | 0xFFFFFF;
    int x = (int)(cx - font_width(text, s) / 2.0f + 0.5f);
    int y = (int)(cy - 3.5f * s + 0.5f);
    font_draw_outlined(r, x, y, s, colour, 0xFF000000, text);
}

void draw_dpad(SDL_Renderer *r, nes_buttons held) {
    const touch_circle &d = lay.dpad;
    float g = 0.66f * d.r;
    // Arms longer by 0.06 radii and bars wider by 0.12 leave the same 0.06 border on every side of
    // the white cross drawn over it.
    plus_sign(r, d.x, d.y, DPAD_RIM * d.r, g + 0.12f * d.r, shade(false, 70));
    plus_sign(r, d.x, d.y, d.r, g, shade(true, 50));
    struct {
        float dx, dy;
        nes_buttons bit;
    } dirs[4] = {{0, -1, NES_UP}, {0, 1, NES_DOWN}, {-1, 0, NES_LEFT}, {1, 0, NES_RIGHT}};
    for (auto &dir : dirs) {
        bool on = held & dir.bit;
        if (on) {
            float len = 0.9f * d.r;
            // The long side follows the direction. Centred at 0.55 radii and 0.9 long, the
            // highlight runs from 0.1 radii to exactly the arm's end at 1.0.
            float bw = dir.dx != 0 ? len : g, bh = dir.dx != 0 ? g : len;
            rounded_box(r, d.x + 0.55f * d.r * dir.dx, d.y + 0.55f * d.r * dir.dy, bw, bh, 0.1f * g, shade(true, 80));
        }
        float tip = 0.62f * d.r + 0.3f * g, base = 0.62f * d.r - 0.06f * g, half = 0.225f * g;
        float px = -dir.dy, py = dir.dx;  // across the direction
        SDL_FPoint t = {d.x + tip * dir.dx, d.y + tip * dir.dy};
        SDL_FPoint b0 = {d.x + base * dir.dx + half * px, d.y + base * dir.dy + half * py};
        SDL_FPoint b1 = {d.x + base * dir.dx - half * px, d.y + base * dir.dy - half * py};
        triangle(r, t, b0, b1, shade(true, on ? 230 : 110));
    }
}

void draw_face(SDL_Renderer *r, const touch_circle &c, const char *name, bool held) {
    circle(r, c.x, c.y, FACE_RIM * c.r, shade(false, 70));
    circle(r, c.x, c.y, c.r, shade(true, held ? 120 : 50));
    label(r, c.x, c.y, 0.75f * c.r, name, held);
}

// The black rim under a button box: one unit wider and higher than the box.
touch_box rim_of(const touch_box &b) { return {b.x, b.y, b.w + lay.u, b.h + lay.u}; }

void draw_box(SDL_Renderer *r, const touch_box &b, const char *name, bool held) {
    const touch_box rim = rim_of(b);
    rounded_box(r, rim.x, rim.y, rim.w, rim.h, rim.h / 2, shade(false, 70));
    rounded_box(r, b.x, b.y, b.w, b.h, b.h / 2, shade(true, held ? 120 : 50));
    label(r, b.x, b.y, 0.5f * b.h, name, held);
}

}  // namespace

void touchpad_enable(int on) {
    enabled = on;
    hidden = 0;
    release_all();
}

int touchpad_enabled() { return enabled; }

int touchpad_visible() { return enabled && !hidden; }

void touchpad_release_all() { release_all(); }

int touchpad_handle_event(const SDL_Event *event, int w, int h, int playing) {
    if (!enabled || !event) return 0;
    switch (event->type) {
    case SDL_JOYHATMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_CONTROLLERBUTTONDOWN:
        // A controller is in use: the controls step aside until the next touch.
        hidden = 1;
        // Releasing here keeps a button from staying held by a finger that is still on the glass.
        // Its later motion and lift find no slot and are ignored.
        release_all();
        return 0;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: break;
    default: return 0;
    }
    const SDL_TouchFingerEvent &tf = event->tfinger;
    // The size check must come before make_layout, whose cache relies on never being asked for a 0
    // x 0 output.
    if (indirect(tf.touchId) || w <= 0 || h <= 0) return 0;
    make_layout(w, h);
    float x = tf.x * w, y = tf.y * h;
    touch_finger *slot = nullptr;
    for (touch_finger &f : fingers) {
        if (f.down && f.finger_id == tf.fingerId) {
            slot = &f;
            break;
        }
    }
    if (event->type != SDL_FINGERDOWN) {
        // A finger that went down on the picture or while the menu was open has no slot, so it
        // cannot slide onto a control later; it has to be lifted and put down again.
        if (!slot) return 0;
        slot->x = x;
        slot->y = y;
        if (event->type == SDL_FINGERMOTION) return 0;
        // Must be read before the slot is cleared below. A tap needs both ends on MENU: the target
        // recorded at the start and the position of the lift.
        int tap = slot->target == TOUCH_MENU && in_box(lay.menu, x, y);
        *slot = touch_finger{};
        return tap;
    }
    // This happens even when playing is 0. The touch that brings the controls back also goes on to
    // press whatever lies under it.
    hidden = 0;  // any touch shows the controls again
    int target = playing ? pick_target(x, y) : TOUCH_NONE;
    if (target == TOUCH_NONE) {
        // Fingers on the menu belong to the menu, and the picture is no control.
        // A touch that reused a finger id ends what that finger held before.
        if (slot) *slot = touch_finger{};
        return 0;
    }
    // A slot already found means this id went down again without a lift; it is overwritten in
    // place, so one id never occupies two slots.
    if (!slot) {
        for (touch_finger &f : fingers) {
            if (!f.down) {
                slot = &f;
                break;
            }
        }
        if (!slot) return 0;  // all ten in use
    }
    *slot = touch_finger{tf.fingerId, target, 1, x, y};
    return 0;
}

nes_buttons touchpad_buttons() {
    if (!touchpad_visible()) return 0;
    nes_buttons b = 0;
    for (const touch_finger &f : fingers) {
        if (!f.down) continue;
        switch (f.target) {
        // No outer limit is tested, so a captured finger keeps steering however far it slides from
        // the d-pad.
        case TOUCH_DPAD: b |= dpad_direction(f.x - lay.dpad.x, f.y - lay.dpad.y); break;
        case TOUCH_FACE:
            // Both buttons are tested against the current position, not the one first touched, so
            // a finger can roll from A to B and hold both on the way.
            if (within(lay.a, FACE_REACH, f.x, f.y)) b |= NES_A;
            if (within(lay.b, FACE_REACH, f.x, f.y)) b |= NES_B;
            break;
        case TOUCH_SELECT:
            // Sliding off the box lets go of the button but keeps the slot, so sliding back
            // presses it again.
            if (in_box(lay.select, f.x, f.y)) b |= NES_SELECT;
            break;
        case TOUCH_START:
            if (in_box(lay.start, f.x, f.y)) b |= NES_START;
            break;
        default: break;
        }
    }
    return b;
}

void touchpad_draw(SDL_Renderer *renderer, int w, int h) {
    if (!touchpad_visible() || !renderer || w <= 0 || h <= 0) return;
    // Must come before touchpad_buttons, which judges the finger positions by the current layout.
    make_layout(w, h);
    nes_buttons held = touchpad_buttons();
    // Untextured geometry is blended by the renderer's draw blend mode; without this the
    // translucent fills would come out opaque.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    draw_dpad(renderer, held);
    draw_face(renderer, lay.b, "B", held & NES_B);
    draw_face(renderer, lay.a, "A", held & NES_A);
    draw_box(renderer, lay.select, "SELECT", held & NES_SELECT);
    draw_box(renderer, lay.start, "START", held & NES_START);
    draw_box(renderer, lay.menu, "MENU", menu_held());
}

int touchpad_areas(int w, int h, SDL_Rect *areas, int max) {
    if (!touchpad_visible() || !areas || w <= 0 || h <= 0) return 0;
    make_layout(w, h);
    auto around = [](float cx, float cy, float half_w, float half_h) {
        // Rounds outward so that partly covered pixels count. At 2400 x 1080 the d-pad's rim runs
        // from 43.6 to 410.0 across, which becomes x 43 and width 367.
        int x0 = (int)std::floor(cx - half_w), y0 = (int)std::floor(cy - half_h);
        return SDL_Rect{x0, y0, (int)std::ceil(cx + half_w) - x0, (int)std::ceil(cy + half_h) - y0};
    };
    auto around_box = [&](const touch_box &b) {
        const touch_box rim = rim_of(b);
        return around(rim.x, rim.y, rim.w / 2, rim.h / 2);
    };
    // The black rims under the controls.
    const float dpad = DPAD_RIM * lay.dpad.r, b = FACE_RIM * lay.b.r, a = FACE_RIM * lay.a.r;
    const SDL_Rect all[] = {
        around(lay.dpad.x, lay.dpad.y, dpad, dpad),
        around(lay.b.x, lay.b.y, b, b),
        around(lay.a.x, lay.a.y, a, a),
        around_box(lay.select),
        around_box(lay.start),
        around_box(lay.menu),
    };
    int n = 0;
    // With a small max the caller gets the first entries of the fixed order above, and with 0 or
    // less nothing is written.
    for (const SDL_Rect &r : all)
        if (n < max) areas[n++] = r;
    return n;
}

void touchpad_set_type_query(touchpad_type_query query) { type_query = query; }

// ---- self-test ----

namespace {

constexpr int TEST_W = 2400, TEST_H = 1080;
constexpr SDL_TouchID TEST_DEVICE = 0x7E5700000001;  // no device SDL2 knows

struct selftest {
    int failures = 0;

    int finger(Uint32 type, SDL_FingerID id, float x, float y, int playing = 1) {
        SDL_Event e;
        memset(&e, 0, sizeof e);
        e.type = type;
        e.tfinger.touchId = TEST_DEVICE;
        e.tfinger.fingerId = id;
        // SDL reports finger positions as fractions of the output; touchpad_handle_event
        // multiplies them back into these pixels.
        e.tfinger.x = x / TEST_W;
        e.tfinger.y = y / TEST_H;
        e.tfinger.pressure = 1;
        return touchpad_handle_event(&e, TEST_W, TEST_H, playing);
    }
    void check(bool ok, const char *sentence) {
        if (ok) return;
        printf("touch-test: FAILED %s\n", sentence);
        failures++;
    }
    // A non-zero expectation also needs the controls to be visible.
    bool pad_is(nes_buttons want) { return touchpad_buttons() == want && (want == 0 || touchpad_visible()); }

    void run() {
        // Read from the shared layout, so touchpad_selftest has to call make_layout before run.
        const touch_circle d = lay.dpad, a = lay.a, b = lay.b;
        const float r = d.r, u = lay.u;
        const float mid_x = TEST_W / 2.0f, mid_y = TEST_H / 2.0f;

        finger(SDL_FINGERDOWN, 1, d.x + 0.8f * r, d.y);
        check(pad_is(NES_RIGHT), "d-pad right");
        finger(SDL_FINGERMOTION, 1, d.x, d.y + 0.8f * r);
        check(pad_is(NES_DOWN), "slide to down");
        finger(SDL_FINGERMOTION, 1, d.x + 0.6f * r, d.y + 0.6f * r);
        check(pad_is(NES_DOWN | NES_RIGHT), "diagonal down-right");
        finger(SDL_FINGERMOTION, 1, d.x - 0.8f * r, d.y - 0.25f * r);
        check(pad_is(NES_LEFT), "near left is left (narrow diagonals)");
        finger(SDL_FINGERMOTION, 1, d.x + 0.05f * r, d.y);
        check(pad_is(0), "the centre is no direction");
        finger(SDL_FINGERMOTION, 1, d.x, d.y - 2.5f * r);
        check(pad_is(NES_UP), "the d-pad keeps its finger beyond its edge");
        finger(SDL_FINGERUP, 1, d.x, d.y - 2.5f * r);
        check(pad_is(0), "lifted");

        finger(SDL_FINGERDOWN, 2, a.x, a.y);
        check(pad_is(NES_A), "A");
        // The midpoint is about 10.3 units from each centre, inside both 11.2-unit reaches.
        finger(SDL_FINGERMOTION, 2, (a.x + b.x) / 2, (a.y + b.y) / 2);
        check(pad_is(NES_A | NES_B), "between A and B: both");
        finger(SDL_FINGERMOTION, 2, b.x, b.y);
        check(pad_is(NES_B), "slid onto B");
        finger(SDL_FINGERDOWN, 3, d.x, d.y - 0.8f * r);
        check(pad_is(NES_B | NES_UP), "two fingers: B and up");
        finger(SDL_FINGERUP, 2, b.x, b.y);
        finger(SDL_FINGERUP, 3, d.x, d.y);
        check(pad_is(0), "both lifted");

        finger(SDL_FINGERDOWN, 4, lay.start.x, lay.start.y);
        check(pad_is(NES_START), "Start");
        // START answers up to 5 units from its centre vertically, so 20 units up is well outside,
        // while the finger keeps its slot until the lift.
        finger(SDL_FINGERMOTION, 4, lay.start.x, lay.start.y - 20 * u);
        check(pad_is(0), "slid off Start");
        finger(SDL_FINGERUP, 4, lay.start.x, lay.start.y - 20 * u);
        finger(SDL_FINGERDOWN, 5, lay.select.x, lay.select.y);
        finger(SDL_FINGERDOWN, 6, lay.start.x, lay.start.y);
        check(pad_is(NES_SELECT | NES_START), "Select + Start together");
        finger(SDL_FINGERUP, 5, lay.select.x, lay.select.y);
        finger(SDL_FINGERUP, 6, lay.start.x, lay.start.y);

        finger(SDL_FINGERDOWN, 7, lay.menu.x, lay.menu.y);
        check(finger(SDL_FINGERUP, 7, lay.menu.x, lay.menu.y) == 1, "MENU tap");
        finger(SDL_FINGERDOWN, 8, lay.menu.x, lay.menu.y);
        check(finger(SDL_FINGERUP, 8, mid_x, mid_y) == 0, "MENU let go elsewhere is no tap");
        finger(SDL_FINGERDOWN, 9, mid_x, mid_y);
        check(pad_is(0), "the picture itself is no control");
        finger(SDL_FINGERUP, 9, mid_x, mid_y);

        // With playing 0 the touch gets no slot, so the lift that follows with playing 1 has
        // nothing to act on.
        finger(SDL_FINGERDOWN, 10, a.x, a.y, 0);
        check(pad_is(0), "fingers in the menu are the menu's");
        finger(SDL_FINGERUP, 10, a.x, a.y, 1);
        check(pad_is(0), "and stay so after it closes");

        finger(SDL_FINGERDOWN, 11, a.x, a.y);
        // Sets the same state as the controller case of the event handler. The lift of finger 11
        // then meets an empty table, and finger 12 must both show the controls and press B.
        hidden = 1;  // a controller's use
        release_all();
        finger(SDL_FINGERUP, 11, a.x, a.y);
        finger(SDL_FINGERDOWN, 12, b.x, b.y);
        check(touchpad_visible() && pad_is(NES_B), "the next touch shows them and plays");
        finger(SDL_FINGERUP, 12, b.x, b.y);
    }
};

}  // namespace

int touchpad_selftest() {
    // Only the enabled flag is restored afterwards. Held fingers and the hidden state are reset,
    // so running the test during play lets go of every touch button.
    int was_enabled = enabled;
    release_all();
    hidden = 0;
    enabled = 1;
    lay.w = lay.h = 0;
    make_layout(TEST_W, TEST_H);
    selftest t;
    t.run();
    enabled = was_enabled;
    release_all();
    hidden = 0;
    lay.w = lay.h = 0;  // the next call lays out again
    printf("touch-test: %s (%d failure%s)\n", t.failures ? "FAILED" : "all passed", t.failures,
           t.failures == 1 ? "" : "s");
    return t.failures ? 1 : 0;
}
