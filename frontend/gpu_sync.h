// Display synchronisation for the frame pacing: the renderer's frame latency,
// waiting for the display's vertical blank, the system timer period and present
// deadlines. This system offers none of them to a program through SDL2: every
// call reports 0 (or does nothing), and the pacing then uses its timer or vsynced
// present modes. The calls go through a table of functions so that the pacing can
// be run against a fake display in tests.
#pragma once

struct SDL_Renderer;
struct SDL_Window;

struct gpu_sync_ops {
    int (*init)(SDL_Renderer *renderer);
    int (*vblank_init)(SDL_Window *window);
    int (*wait_vblank)();
    void (*timer_begin)();
    void (*timer_end)();
    int (*deadline)(double *deadline, double *period, double *latency);
};

// Puts a table in place and returns the one it replaces; null puts this system's
// own back. A null entry in a table reports 0 (or does nothing).
const gpu_sync_ops *gpu_sync_set_ops(const gpu_sync_ops *ops);

// Limits the renderer's frame latency to 1; 1 when that was done, else 0.
int gpu_sync_init(SDL_Renderer *renderer);
// Chooses the output whose vertical blanks are waited for (the one showing the
// window); 1 when one was chosen, else 0.
int gpu_sync_vblank_init(SDL_Window *window);
// Blocks until the next vertical blank of the chosen output; 1 when it waited,
// 0 without an output or when the wait failed (then it returns at once).
int gpu_sync_wait_vblank();
// Asks for and releases a 1 ms system timer period (once at start-up and once at
// shutdown).
void gpu_sync_timer_begin();
void gpu_sync_timer_end();
// Present-deadline data in the pacing's counter ticks: the next deadline, the
// refresh period and the present latency. 1 when it wrote them; 0 (writing none)
// when there is no source of them.
int gpu_sync_deadline(double *deadline, double *period, double *latency);
