// The on-screen message and the overlays drawn over the picture: the touch
// controls, the message box (wrapped to the room it has, clear of the touch
// controls) and the achievement toast.
#pragma once
#include <SDL.h>
#include <cstddef>
#include <cstdint>

constexpr int OSD_TEXT_SIZE = 200; // at most 199 characters are shown
constexpr int OSD_SHOW_MS = 2200;

extern char osd_text[OSD_TEXT_SIZE];
extern uint64_t osd_until; // SDL millisecond tick until which the message shows
// How long a message shows: OSD_SHOW_MS. Test variants of the program keep
// it for as long as a test may look for it.
extern uint64_t osd_show_ms;

// Shows a formatted message for osd_show_ms (replacing any earlier one at
// once) and echoes it with a line break to standard output. Text from outside
// the program must come in through "%s".
void osd(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The achievement toast on screen, when the achievements client is present: a
// null entry shows none. Copies the toast's title and text (cut to the sizes)
// and its age in seconds; returns 0 when no toast is showing.
struct osd_services {
    int (*ach_toast)(char *title, size_t title_size, char *text, size_t text_size, double *age);
};
extern osd_services osd_overlay;

// Draws the touch controls, the message and the toast (in_game 1), or the toast
// alone (0, from the menu), over the renderer's whole output.
void osd_draw_overlays(SDL_Renderer *renderer, int in_game);
