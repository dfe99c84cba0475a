#include "frontend/audio_out.h"

#include <SDL2/SDL.h>
#include <cstdio>
#include <cstring>

#include "core/apu.h"
#include "core/bytes.h"

namespace {

struct latency_preset {
    int target_ms;   // queue length the rate control steers to
    int max_ms;      // above this no more audio is queued
    int prefill_ms;  // silence queued after every clear
    int samples;     // device buffer in sample frames
};

const latency_preset presets[3] = {
    {16, 60, 16, 256},    // Low
    {32, 100, 32, 512},   // Normal
    {70, 180, 70, 1024},  // Safe
};

constexpr uint32_t BLOCK = 4096;
constexpr uint32_t SILENCE_FRAMES = 9600;
// The WAV header's sizes are 32-bit: the RIFF size (data + 36) must fit, and the
// data stays whole stereo frames.
constexpr uint32_t WAV_DATA_MAX = (0xFFFFFFFFu - 36u) & ~3u;

// Default sink: SDL2's queued audio device.
uint32_t sdl_open(int rate, int samples) {
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = rate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = (Uint16)samples;
    want.callback = nullptr;
    return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}
void sdl_close(uint32_t dev) { SDL_CloseAudioDevice(dev); }
void sdl_pause(uint32_t dev, int paused) { SDL_PauseAudioDevice(dev, paused); }
void sdl_clear(uint32_t dev) { SDL_ClearQueuedAudio(dev); }
void sdl_queue(uint32_t dev, const void *data, uint32_t bytes) { SDL_QueueAudio(dev, data, bytes); }
uint32_t sdl_queued(uint32_t dev) { return SDL_GetQueuedAudioSize(dev); }

const audio_sink sdl_sink = {sdl_open, sdl_close, sdl_pause, sdl_clear, sdl_queue, sdl_queued};

// Default source: the sound chip's ring; the rate goes straight into its record
// (its filter coefficients stay those of the last rate set through apu_set_sample_rate).
void chip_set_rate(uint32_t rate) { apu.sample_rate = rate; }

const audio_source chip_source = {apu_samples_available, apu_read_samples, chip_set_rate};

struct audio_state {
    const audio_sink *sink = &sdl_sink;
    const audio_source *src = &chip_source;
    int base_rate = 0;
    int cur_rate = 0;
    int rate_lo = 0, rate_hi = 0;
    int preset = 1;
    uint32_t dev = 0;
    double queued_avg = -1.0;
    double trim = 0.0;
    SDL_RWops *dump = nullptr;
    uint32_t dump_bytes = 0;
};

audio_state au;

int16_t buf[BLOCK];
int16_t st[BLOCK * 2];
const int16_t silence[SILENCE_FRAMES * 2] = {};

double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Writes the final sizes into the header and closes the file.
void finish_dump() {
    if (!au.dump) return;
    uint8_t v[4];
    bytes_put_le32(v, au.dump_bytes + 36);
    if (SDL_RWseek(au.dump, 4, RW_SEEK_SET) == 4) SDL_RWwrite(au.dump, v, 1, 4);
    bytes_put_le32(v, au.dump_bytes);
    if (SDL_RWseek(au.dump, 40, RW_SEEK_SET) == 40) SDL_RWwrite(au.dump, v, 1, 4);
    SDL_RWclose(au.dump);
    au.dump = nullptr;
}

// Appends a block of stereo frames; stops the recording, with a valid header,
// when a write comes up short or the WAV sizes would no longer fit.
void dump_append(const int16_t *frames, uint32_t count) {
    uint32_t bytes = count * 4;
    uint32_t room = WAV_DATA_MAX - au.dump_bytes;
    uint32_t want = bytes < room ? bytes : room;
    size_t written = want ? SDL_RWwrite(au.dump, frames, 1, want) : 0;
    au.dump_bytes += (uint32_t)written;
    if (written < want) {
        fprintf(stderr, "audio dump: write failed, recording stopped\n");
        finish_dump();
    } else if (want < bytes) {
        fprintf(stderr, "audio dump: WAV size limit reached, recording stopped\n");
        finish_dump();
    }
}

uint32_t queued_ms() {
    if (!au.dev || au.base_rate <= 0) return 0;
    uint64_t frames = au.sink->queued_bytes(au.dev) / 4;
    return (uint32_t)(frames * 1000 / (uint64_t)au.base_rate);
}

int open_device() {
    if (au.base_rate <= 0) return 0;
    uint32_t dev = au.sink->open(au.base_rate, presets[au.preset].samples);
    if (!dev) return 0;
    au.dev = dev;
    audio_out_clear();
    au.sink->pause(au.dev, 0);
    return 1;
}

void close_device() {
    if (au.dev) au.sink->close(au.dev);
    au.dev = 0;
}

int clamp_preset(int preset) { return preset < 0 ? 0 : preset > 2 ? 2 : preset; }

// The rate for the next frame: steers the smoothed queue length to the preset's
// target with a proportional term and a slow integral term.
int choose_rate() {
    const latency_preset &p = presets[au.preset];
    double q = (double)queued_ms();
    if (au.queued_avg < 0) au.queued_avg = q;
    else au.queued_avg = au.queued_avg + 0.03 * (q - au.queued_avg);
    double err = clampd((p.target_ms - au.queued_avg) / p.target_ms, -1.0, 1.0);
    au.trim = clampd(au.trim + 0.00001 * err, -0.01, 0.01);
    double ratio = 1.0 + clampd(au.trim + 0.004 * err, -0.005, 0.005);
    return (int)(au.base_rate * ratio + 0.5);
}

}  // namespace

void audio_out_set_sink(const audio_sink *sink) { au.sink = sink ? sink : &sdl_sink; }

void audio_out_set_source(const audio_source *source) { au.src = source ? source : &chip_source; }

int audio_out_init(int rate, int preset) {
    close_device();
    au.base_rate = rate > 0 ? rate : 0;
    au.cur_rate = au.base_rate;
    au.rate_lo = au.rate_hi = 0;
    au.preset = clamp_preset(preset);
    au.queued_avg = -1.0;
    au.trim = 0.0;
    return open_device();
}

void audio_out_set_preset(int preset) {
    preset = clamp_preset(preset);
    if (preset != au.preset) {
        au.preset = preset;
        close_device();
        open_device();
    } else if (!au.dev) {
        open_device();
    }
}

void audio_out_clear() {
    if (!au.dev) return;
    au.sink->clear(au.dev);
    au.queued_avg = -1.0;
    uint32_t n = (uint32_t)((int64_t)presets[au.preset].prefill_ms * au.base_rate / 1000);
    if (n > SILENCE_FRAMES) n = SILENCE_FRAMES;
    if (n) au.sink->queue(au.dev, silence, n * 4);
}

void audio_out_pump(int discard, int volume) {
    int rate = (discard || !au.dev) ? au.base_rate : choose_rate();
    au.cur_rate = rate;
    // Before a rate is known the chip keeps its own: a zero rate would silence it.
    if (rate > 0) au.src->set_rate((uint32_t)rate);
    if (au.rate_lo == 0 || rate < au.rate_lo) au.rate_lo = rate;
    if (rate > au.rate_hi) au.rate_hi = rate;

    if (volume < 0) volume = 0;
    if (volume > 100) volume = 100;
    uint64_t max_bytes = au.dev ? (uint64_t)presets[au.preset].max_ms * (uint64_t)au.base_rate / 1000 * 4 : 0;

    uint32_t n = au.src->available();
    while (n > 0) {
        uint32_t want = n < BLOCK ? n : BLOCK;
        uint32_t got = au.src->read(buf, want);
        if (got == 0) break;
        if (got > want) got = want;
        n -= got;
        if (discard) continue;
        for (uint32_t i = 0; i < got; i++) {
            int v = buf[i];
            if (volume != 100) v = v * volume / 100;
            st[2 * i] = st[2 * i + 1] = (int16_t)v;
        }
        if (au.dump) dump_append(st, got);
        if (au.dev && au.sink->queued_bytes(au.dev) <= max_bytes) au.sink->queue(au.dev, st, got * 4);
    }
}

int audio_out_queued_ms() { return (int)queued_ms(); }

int audio_out_rate() { return au.cur_rate; }

void audio_out_rate_range(int *lo, int *hi) {
    if (lo) *lo = au.rate_lo ? au.rate_lo : au.cur_rate;
    if (hi) *hi = au.rate_hi ? au.rate_hi : au.cur_rate;
    au.rate_lo = au.rate_hi = 0;
}

int audio_out_dump(const char *path) {
    if (!path) return 0;
    SDL_RWops *rw = SDL_RWFromFile(path, "wb");
    if (!rw) return 0;
    return audio_out_dump_rw(rw);
}

int audio_out_dump_rw(SDL_RWops *rw) {
    if (!rw) return 0;
    finish_dump();
    uint32_t rate = au.base_rate > 0 ? (uint32_t)au.base_rate : 48000;
    uint8_t h[44];
    memcpy(h, "RIFF", 4);
    bytes_put_le32(h + 4, 0);
    memcpy(h + 8, "WAVEfmt ", 8);
    bytes_put_le32(h + 16, 16);
    bytes_put_le16(h + 20, 1);
    bytes_put_le16(h + 22, 2);
    bytes_put_le32(h + 24, rate);
    bytes_put_le32(h + 28, rate * 4);
    bytes_put_le16(h + 32, 4);
    bytes_put_le16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    bytes_put_le32(h + 40, 0);
    if (SDL_RWwrite(rw, h, 1, sizeof h) != sizeof h) {
        SDL_RWclose(rw);
        return 0;
    }
    au.dump = rw;
    au.dump_bytes = 0;
    return 1;
}

void audio_out_shutdown() {
    finish_dump();
    close_device();
}
