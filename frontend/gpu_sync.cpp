#include "frontend/gpu_sync.h"

// This system's forms. The renderer's swap chain and the display's vertical blank
// are out of reach through SDL2 here (an OpenGL or software renderer, X11 or
// Wayland), and sleeps are already accurate to well under a millisecond, so the
// timer period needs no request.
static int own_init(SDL_Renderer *) { return 0; }
static int own_vblank_init(SDL_Window *) { return 0; }
static int own_wait_vblank() { return 0; }
static void own_timer_begin() {}
static void own_timer_end() {}
static int own_deadline(double *, double *, double *) { return 0; }

static const gpu_sync_ops own_ops = {own_init, own_vblank_init, own_wait_vblank,
                                     own_timer_begin, own_timer_end, own_deadline};

static const gpu_sync_ops *ops = &own_ops;

const gpu_sync_ops *gpu_sync_set_ops(const gpu_sync_ops *next) {
    const gpu_sync_ops *prev = ops;
    ops = next ? next : &own_ops;
    return prev;
}

int gpu_sync_init(SDL_Renderer *renderer) { return ops->init ? ops->init(renderer) : 0; }

int gpu_sync_vblank_init(SDL_Window *window) { return ops->vblank_init ? ops->vblank_init(window) : 0; }

int gpu_sync_wait_vblank() { return ops->wait_vblank ? ops->wait_vblank() : 0; }

void gpu_sync_timer_begin() {
    if (ops->timer_begin) ops->timer_begin();
}

void gpu_sync_timer_end() {
    if (ops->timer_end) ops->timer_end();
}

int gpu_sync_deadline(double *deadline, double *period, double *latency) {
    return ops->deadline ? ops->deadline(deadline, period, latency) : 0;
}
