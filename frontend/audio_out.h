// Audio output: moves the sound chip's samples to an SDL2 queued device, steers
// the queue length by nudging the chip's output rate by at most half a percent a
// frame, and records the output into a WAV file on request.
#pragma once
#include <cstdint>

struct SDL_RWops;

// Where the stereo blocks go: an SDL2 queued audio device by default.
struct audio_sink {
    // Opens a device for `rate` Hz, signed 16-bit stereo, `samples` frames of
    // device buffer; its id, or 0 when it failed.
    uint32_t (*open)(int rate, int samples);
    void (*close)(uint32_t dev);
    void (*pause)(uint32_t dev, int paused);
    void (*clear)(uint32_t dev);
    void (*queue)(uint32_t dev, const void *data, uint32_t bytes);
    uint32_t (*queued_bytes)(uint32_t dev);
};

// Where the mono samples come from and where the output rate goes: the sound
// chip's ring and its `sample_rate` field by default.
struct audio_source {
    uint32_t (*available)();
    uint32_t (*read)(int16_t *dst, uint32_t n);
    void (*set_rate)(uint32_t rate);
};

// Put a sink or source in place; null puts the default back. Used by tests.
void audio_out_set_sink(const audio_sink *sink);
void audio_out_set_source(const audio_source *source);

// Starts at `rate` Hz with latency preset 0-2 (Low, Normal, Safe) and opens the
// device; 1 when it opened.
int audio_out_init(int rate, int preset);
// Changes the latency preset, reopening (or opening) the device.
void audio_out_set_preset(int preset);
// Drops the queued audio and queues the preset's prefill of silence.
void audio_out_clear();
// Once per emulated frame: chooses the chip's output rate for the next frame and
// moves the frame's samples on (dropped when discard is non-zero). volume 0-100.
void audio_out_pump(int discard, int volume);
// Milliseconds of audio waiting in the device's queue.
int audio_out_queued_ms();
int audio_out_rate();
// Lowest and highest rate since the last call (the current rate when none).
void audio_out_rate_range(int *lo, int *hi);
// Starts recording the output (16-bit stereo WAV) into the file at path (UTF-8).
// 1 on success, 0 when the file cannot be created.
int audio_out_dump(const char *path);
// The same into a stream that is already open; the recording owns it from here
// on (it is closed also when this fails).
int audio_out_dump_rw(SDL_RWops *rw);
// Finishes the recording and closes the device.
void audio_out_shutdown();
