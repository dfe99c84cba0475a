/*
 * Runs the audio output against a fake device and a fake sound chip, both reached through tables
 * of function pointers. Opening queues a silent prefill; after that each pump drains the chip's
 * mono samples, queues them as stereo blocks, adds them to a running WAV recording and writes a
 * playback rate corrected by how full the device queue is. The fakes log into the globals sink and
 * source, which the tests preset and inspect. The recording tests write to a scratch directory or
 * to a counting stream, and the last test uses SDL's dummy driver in place of the fake device.
 */
#include "frontend/audio_out.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "tests/kit/scratch_dir.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Fake device: counts what is queued; the reported queue size can be forced.
struct fake_sink_state {
    bool fail_open = false;
    uint32_t dev = 0;
    int opens = 0, closes = 0;
    int open_rate = 0, open_samples = 0;
    bool paused = true;
    // Order of the open, close, pause and clear calls; queueing is logged in blocks instead.
    std::vector<std::string> calls;
    std::vector<uint32_t> blocks;       // bytes of every queue call
    std::vector<int16_t> queued;        // everything queued, as int16 values
    long long forced = -1;              // queue size to report; -1: what was queued
} sink;

// A refused open is logged but not counted, and returns 0, which stands for no device. Successful
// opens give 41, 42 and so on, so a call with the id of an earlier device fails the checks in the
// other functions.
uint32_t sink_open(int rate, int samples) {
    sink.calls.push_back("open");
    if (sink.fail_open) return 0;
    sink.opens++;
    sink.open_rate = rate;
    sink.open_samples = samples;
    sink.dev = 40 + (uint32_t)sink.opens;
    sink.paused = true;
    return sink.dev;
}
void sink_close(uint32_t dev) {
    EXPECT_EQ(dev, sink.dev);
    sink.calls.push_back("close");
    sink.closes++;
    sink.dev = 0;
}
void sink_pause(uint32_t dev, int paused) {
    EXPECT_EQ(dev, sink.dev);
    sink.calls.push_back(paused ? "pause" : "unpause");
    sink.paused = paused != 0;
}
// Empties the waiting samples but keeps blocks, which therefore still shows what was queued before
// a clear.
void sink_clear(uint32_t dev) {
    EXPECT_EQ(dev, sink.dev);
    sink.calls.push_back("clear");
    sink.queued.clear();
}
void sink_queue(uint32_t dev, const void *data, uint32_t bytes) {
    EXPECT_EQ(dev, sink.dev);
    sink.blocks.push_back(bytes);
    const int16_t *p = (const int16_t *)data;
    sink.queued.insert(sink.queued.end(), p, p + bytes / 2);
}
// Bytes, not samples. A forced size of 0 is a real answer, an empty queue, which is why -1 means
// not forced.
uint32_t sink_queued(uint32_t dev) {
    EXPECT_EQ(dev, sink.dev);
    return sink.forced >= 0 ? (uint32_t)sink.forced : (uint32_t)(sink.queued.size() * 2);
}
const audio_sink fake_sink = {sink_open, sink_close, sink_pause, sink_clear, sink_queue, sink_queued};

// Fake sound chip: a queue of samples and a log of the rates written.
struct fake_source_state {
    std::deque<int16_t> samples;
    std::vector<uint32_t> rates;
    // Reads do not lower this count, so a pump has to stop after a counted amount instead of
    // waiting for 0.
    uint32_t endless = 0;   // when non-zero: this many samples are always waiting
} source;

uint32_t source_available() { return source.endless ? source.endless : (uint32_t)source.samples.size(); }
// Returns fewer than n samples once the queue runs dry.
uint32_t source_read(int16_t *dst, uint32_t n) {
    if (source.endless) {
        for (uint32_t i = 0; i < n; i++) dst[i] = (int16_t)i;
        return n;
    }
    uint32_t k = 0;
    for (; k < n && !source.samples.empty(); k++) {
        dst[k] = source.samples.front();
        source.samples.pop_front();
    }
    return k;
}
void source_set_rate(uint32_t rate) { source.rates.push_back(rate); }
const audio_source fake_source = {source_available, source_read, source_set_rate};

// 48 frames a millisecond, 4 bytes a stereo frame: 32 ms is 6144 bytes.
uint32_t ms_bytes(int ms) { return (uint32_t)ms * 48 * 4; }  // at 48000 Hz

class AudioOut : public ::testing::Test {
protected:
    void SetUp() override {
        audio_out_set_sink(&fake_sink);
        audio_out_set_source(&fake_source);
        // Shut down before the logs are reset, so that calls made by closing what an earlier test
        // left do not count in this one.
        audio_out_shutdown();
        sink = fake_sink_state{};
        source = fake_source_state{};
        ASSERT_FALSE(scratch.path.empty());
    }
    void TearDown() override {
        // The fakes are still installed here, so an open device is closed through the sink that
        // opened it and a recording is finished.
        audio_out_shutdown();
        audio_out_set_sink(nullptr);
        audio_out_set_source(nullptr);
    }
    void feed(std::initializer_list<int16_t> s) { source.samples.insert(source.samples.end(), s); }
    std::vector<uint8_t> read_file(const std::string &path) {
        std::vector<uint8_t> data;
        FILE *f = fopen(path.c_str(), "rb");
        if (!f) return data;
        int c;
        while ((c = fgetc(f)) != EOF) data.push_back((uint8_t)c);
        fclose(f);
        return data;
    }
    scratch_dir scratch;
    // Refers into scratch, so it has to be declared after it.
    const std::string &dir = scratch.path;
};

// The prefill is 16, 32 or 70 ms of silence for presets 0, 1 and 2: 48000 x 70 / 1000 = 3360
// frames. Out-of-range presets are clamped, and the prefill is capped at 9600 frames.
TEST_F(AudioOut, OpeningQueuesThePrefillAndStartsTheDevice) {
    struct prefill_case {
        int rate, preset;
        int samples;
        uint32_t bytes;
    } cases[] = {
        {48000, 0, 256, 768 * 4},
        {48000, 1, 512, 1536 * 4},
        {48000, 2, 1024, 3360 * 4},  // 13440 bytes
        {48000, 7, 1024, 3360 * 4},  // clamped to Safe
        {48000, -3, 256, 768 * 4},   // clamped to Low
        {44100, 1, 512, 1411 * 4},   // 32 x 44100 / 1000, rounded down
        {192000, 2, 1024, 9600 * 4}, // 13440 frames capped at 9600
    };
    for (const auto &c : cases) {
        audio_out_shutdown();
        // Drops the log of the previous case, so the exact call list below starts at this opening.
        sink = fake_sink_state{};
        ASSERT_EQ(audio_out_init(c.rate, c.preset), 1);
        EXPECT_EQ(sink.open_rate, c.rate);
        EXPECT_EQ(sink.open_samples, c.samples);
        EXPECT_EQ(sink.calls, (std::vector<std::string>{"open", "clear", "unpause"}));
        ASSERT_EQ(sink.blocks.size(), 1u);
        EXPECT_EQ(sink.blocks[0], c.bytes) << c.rate << " preset " << c.preset;
        for (int16_t v : sink.queued) ASSERT_EQ(v, 0);
    }
}

// The forced queue size keeps the error constant. The first frame moves the rate by at most 0.4 %,
// 192 Hz at 48000; a lasting error builds up to the limit of 0.5 %, 240 Hz. Being 7 ms above a
// target of 70 ms is enough to get there.
TEST_F(AudioOut, RateControl) {
    struct rate_case {
        const char *name;
        int preset;
        long long queued_bytes;
        int frames;
        int rate;
    } cases[] = {
        {"empty queue, first frame", 1, 0, 1, 48192},
        {"empty queue for long", 1, 0, 3000, 48240},
        {"at target from the start", 1, ms_bytes(32), 1, 48000},
        {"at target for long", 1, ms_bytes(32), 3000, 48000},
        {"Low preset at its target", 0, ms_bytes(16), 500, 48000},
        {"held high, first frame", 1, ms_bytes(200), 1, 47808},
        {"held high for long", 1, ms_bytes(200), 3000, 47760},
        {"held just above target for long", 2, ms_bytes(77), 6000, 47760},
    };
    for (const auto &c : cases) {
        // Initialising again starts the control afresh: the third case expects exactly 48000
        // although the second ended at 48240.
        ASSERT_EQ(audio_out_init(48000, c.preset), 1);
        sink.forced = c.queued_bytes;
        source.rates.clear();
        for (int f = 0; f < c.frames; f++) audio_out_pump(0, 100);
        EXPECT_EQ(audio_out_rate(), c.rate) << c.name;
        // One rate is written per pump, even when it has not changed.
        ASSERT_EQ(source.rates.size(), (size_t)c.frames);
        EXPECT_EQ(source.rates.back(), (uint32_t)c.rate) << c.name << ": the chip got another rate";
    }
}

TEST_F(AudioOut, TrimSurvivesClearAndReopening) {
    ASSERT_EQ(audio_out_init(48000, 1), 1);
    sink.forced = ms_bytes(200);
    for (int f = 0; f < 3000; f++) audio_out_pump(0, 100);
    ASSERT_EQ(audio_out_rate(), 47760);

    // After a clear the first measurement replaces the average: at target the
    // error is 0, and only the settled integral term is left, clamped to -0.5 %.
    audio_out_clear();
    sink.forced = ms_bytes(32);
    audio_out_pump(0, 100);
    EXPECT_EQ(audio_out_rate(), 47760);

    // A new preset reopens the device but, unlike audio_out_init, keeps the learned trim. 70 ms is
    // this preset's target, so the error is 0 again.
    audio_out_set_preset(2);
    EXPECT_EQ(sink.opens, 2);
    sink.forced = ms_bytes(70);
    audio_out_pump(0, 100);
    EXPECT_EQ(audio_out_rate(), 47760);

    // Discarded frames run at the base rate and leave the control alone.
    audio_out_pump(1, 100);
    EXPECT_EQ(audio_out_rate(), 48000);
    audio_out_pump(0, 100);
    EXPECT_EQ(audio_out_rate(), 47760);
}

TEST_F(AudioOut, NoDevice) {
    // Never started: no rate is known, and none is written into the chip.
    ASSERT_EQ(audio_out_init(0, 1), 0);
    EXPECT_EQ(sink.opens, 0);
    feed({1, 2, 3});
    audio_out_pump(0, 100);
    EXPECT_TRUE(source.rates.empty());
    EXPECT_TRUE(source.samples.empty()) << "the chip's ring must still be drained";
    EXPECT_EQ(audio_out_queued_ms(), 0);
    audio_out_set_preset(2);
    EXPECT_TRUE(sink.calls.empty()) << "opening needs a rate";

    // The device fails to open: the chip runs at the base rate, still drained.
    sink.fail_open = true;
    ASSERT_EQ(audio_out_init(48000, 1), 0);
    feed({1, 2, 3});
    audio_out_pump(0, 100);
    // One write in total, the uncorrected rate: without a queue there is nothing to steer by.
    EXPECT_EQ(source.rates, (std::vector<uint32_t>{48000}));
    EXPECT_TRUE(source.samples.empty());
    EXPECT_TRUE(sink.blocks.empty());
    EXPECT_EQ(audio_out_queued_ms(), 0);

    // The same preset again tries to open; now it works.
    sink.fail_open = false;
    audio_out_set_preset(1);
    EXPECT_EQ(sink.opens, 1);
    audio_out_set_preset(1);
    EXPECT_EQ(sink.opens, 1) << "an open device with the same preset stays as it is";
    EXPECT_EQ(sink.closes, 0);
}

// Halving rounds towards zero, so -3 gives -1, where an arithmetic shift would give -2.
TEST_F(AudioOut, Volume) {
    struct volume_case {
        int volume;
        std::vector<int16_t> out;
    } cases[] = {
        {100, {-3, 3, 1000, -1000, 32767, -32768, 0}},
        {50, {-1, 1, 500, -500, 16383, -16384, 0}},
        {0, {0, 0, 0, 0, 0, 0, 0}},
        {150, {-3, 3, 1000, -1000, 32767, -32768, 0}},  // out of range: full volume
    };
    for (const auto &c : cases) {
        ASSERT_EQ(audio_out_init(48000, 1), 1);
        // Removes the prefill, leaving 7 mono samples x 2 channels = 14 values to compare.
        sink.queued.clear();
        feed({-3, 3, 1000, -1000, 32767, -32768, 0});
        audio_out_pump(0, c.volume);
        ASSERT_EQ(sink.queued.size(), 14u);
        for (size_t i = 0; i < 7; i++) {
            EXPECT_EQ(sink.queued[2 * i], c.out[i]) << "volume " << c.volume << " sample " << i;
            EXPECT_EQ(sink.queued[2 * i + 1], c.out[i]) << "right channel";
        }
    }
}

// The drain goes in blocks of at most 4096 frames: 10000 = 4096 + 4096 + 1808.
TEST_F(AudioOut, BlocksAndTheQueueLimit) {
    ASSERT_EQ(audio_out_init(48000, 1), 1);
    sink.blocks.clear();
    sink.forced = 0;
    source.samples.assign(10000, 5);
    audio_out_pump(0, 100);
    EXPECT_EQ(sink.blocks, (std::vector<uint32_t>{4096 * 4, 4096 * 4, 1808 * 4}));

    // Normal: at most 100 ms = 19200 bytes waiting lets a block in.
    struct limit_case {
        long long queued;
        bool taken;
    } cases[] = {{19200, true}, {19201, false}, {0, true}, {1 << 20, false}};
    for (const auto &c : cases) {
        sink.blocks.clear();
        sink.forced = c.queued;
        feed({1, 2});
        audio_out_pump(0, 100);
        EXPECT_EQ(sink.blocks.size(), c.taken ? 1u : 0u) << c.queued;
        // A block that is refused is still read from the chip and dropped, so old sound does not
        // pile up there.
        EXPECT_TRUE(source.samples.empty());
    }
    // The last case left 1048576 bytes forced: 262144 frames, or 5461 ms rounded down.
    EXPECT_EQ(audio_out_queued_ms(), (1 << 20) / 4 * 1000 / 48000);
}

TEST_F(AudioOut, DiscardDrainsButNothingIsHeardOrRecorded) {
    ASSERT_EQ(audio_out_init(48000, 1), 1);
    std::string path = dir + "/discard.wav";
    ASSERT_EQ(audio_out_dump(path.c_str()), 1);
    sink.blocks.clear();
    source.samples.assign(9000, 7);
    audio_out_pump(1, 100);
    EXPECT_TRUE(source.samples.empty());
    EXPECT_TRUE(sink.blocks.empty());
    // Shutting down finishes the recording, so the file is read after it.
    audio_out_shutdown();
    std::vector<uint8_t> wav = read_file(path);
    // Just the 44-byte header, with a data size of 0 in bytes 40 to 43.
    ASSERT_EQ(wav.size(), 44u);
    EXPECT_EQ(wav[40] | wav[41] << 8 | wav[42] << 16 | wav[43] << 24, 0);
}

TEST_F(AudioOut, SourceThatComesUpShortEndsTheDrain) {
    // A ring that claims more than it gives must not hang the pump.
    static const audio_source liar = {
        [] { return 100000u; },
        [](int16_t *, uint32_t) { return 0u; },
        [](uint32_t) {},
    };
    ASSERT_EQ(audio_out_init(48000, 1), 1);
    // The table is static because it stays installed until TearDown replaces it, after this body
    // has returned.
    audio_out_set_source(&liar);
    sink.blocks.clear();
    audio_out_pump(0, 100);
    EXPECT_TRUE(sink.blocks.empty());
}

TEST_F(AudioOut, RateRange) {
    ASSERT_EQ(audio_out_init(48000, 1), 1);
    sink.forced = 0;
    audio_out_pump(0, 100);  // 48192
    audio_out_pump(1, 100);  // 48000
    audio_out_pump(0, 100);
    // The rate may already have crept above 48192 as the error adds up, so the expected maximum is
    // taken from whichever is larger.
    int r3 = audio_out_rate();
    int lo = -1, hi = -1;
    audio_out_rate_range(&lo, &hi);
    EXPECT_EQ(lo, 48000);
    EXPECT_EQ(hi, r3 > 48192 ? r3 : 48192);
    // Asking for the range restarts it at the current rate, so a second call without a pump in
    // between gives that rate twice.
    audio_out_rate_range(&lo, &hi);
    EXPECT_EQ(lo, r3);
    EXPECT_EQ(hi, r3);
}

// Recording works without a device and holds the samples after the volume: 100 at volume 50 is
// stored as 50. Five samples make 5 x 4 = 20 data bytes, and the RIFF size is 36 more, 56.
TEST_F(AudioOut, WavOfAKnownSequence) {
    sink.fail_open = true;
    ASSERT_EQ(audio_out_init(44100, 1), 0);
    std::string path = dir + "/known.wav";
    ASSERT_EQ(audio_out_dump(path.c_str()), 1);
    feed({1, -2, 32767, -32768});
    audio_out_pump(0, 100);
    feed({100});
    audio_out_pump(0, 50);
    audio_out_shutdown();
    const std::vector<uint8_t> expected = {
        'R', 'I', 'F', 'F', 56, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0,  // 44100, 176400
        4, 0, 16, 0, 'd', 'a', 't', 'a', 20, 0, 0, 0,
        0x01, 0x00, 0x01, 0x00, 0xFE, 0xFF, 0xFE, 0xFF, 0xFF, 0x7F, 0xFF, 0x7F,
        0x00, 0x80, 0x00, 0x80, 50, 0, 50, 0};
    EXPECT_EQ(read_file(path), expected);
}

TEST_F(AudioOut, WavOfOneSecondBeforeAnyRate) {
    audio_out_init(0, 1);  // the recording starts before a rate is known: 48000
    std::string path = dir + "/second.wav";
    ASSERT_EQ(audio_out_dump(path.c_str()), 1);
    // 48 pumps of 1000 samples make 48000 frames, or 192000 bytes.
    for (int f = 0; f < 48; f++) {
        source.samples.assign(1000, (int16_t)f);
        audio_out_pump(0, 100);
    }
    audio_out_shutdown();
    std::vector<uint8_t> wav = read_file(path);
    ASSERT_EQ(wav.size(), 44u + 192000u);
    auto u32 = [&](size_t o) { return (uint32_t)(wav[o] | wav[o + 1] << 8 | wav[o + 2] << 16 | wav[o + 3] << 24); };
    EXPECT_EQ(u32(4), 192036u);
    EXPECT_EQ(u32(24), 48000u);
    EXPECT_EQ(u32(28), 192000u);
    EXPECT_EQ(u32(40), 192000u);
    // Frame 47000 is the first of the last pump, whose samples are all 47.
    EXPECT_EQ(wav[44 + 4 * 47000], 47);
}

// A directory, a path through a missing directory and a null path are all refused with 0.
TEST_F(AudioOut, WavThatCannotBeCreated) {
    EXPECT_EQ(audio_out_dump(dir.c_str()), 0);
    EXPECT_EQ(audio_out_dump((dir + "/missing/x.wav").c_str()), 0);
    EXPECT_EQ(audio_out_dump(nullptr), 0);
}

// A stream that keeps the header's bytes, counts the rest, and can refuse
// writes past a given size.
struct counting_stream {
    uint8_t header[44] = {};
    uint64_t pos = 0, size = 0;
    uint64_t accept_until = UINT64_MAX;
    int closed = 0;
    uint64_t writes_after_close = 0;
};

// The stream points at the caller's counters, which must outlive it. Closing frees the SDL_RWops
// but not the counters, so they can be checked afterwards.
SDL_RWops *open_counting(counting_stream *cs) {
    SDL_RWops *rw = SDL_AllocRW();
    rw->hidden.unknown.data1 = cs;
    rw->size = [](SDL_RWops *r) -> Sint64 { return (Sint64)((counting_stream *)r->hidden.unknown.data1)->size; };
    rw->seek = [](SDL_RWops *r, Sint64 off, int whence) -> Sint64 {
        auto *s = (counting_stream *)r->hidden.unknown.data1;
        if (whence == RW_SEEK_SET) s->pos = (uint64_t)off;
        else if (whence == RW_SEEK_CUR) s->pos += (uint64_t)off;
        else s->pos = s->size + (uint64_t)off;
        return (Sint64)s->pos;
    };
    rw->read = [](SDL_RWops *, void *, size_t, size_t) -> size_t { return 0; };
    // Takes what still fits below accept_until and returns the number of whole items, as SDL
    // expects. At position 44 with a limit of 1044, a block of 16384 bytes is cut to 1000. Data
    // past the header is counted but not stored, which lets gigabytes pass through.
    rw->write = [](SDL_RWops *r, const void *p, size_t size, size_t num) -> size_t {
        auto *s = (counting_stream *)r->hidden.unknown.data1;
        uint64_t n = (uint64_t)size * num;
        if (s->pos + n > s->accept_until) n = s->pos > s->accept_until ? 0 : s->accept_until - s->pos;
        for (uint64_t i = 0; i < n && s->pos + i < 44; i++) s->header[s->pos + i] = ((const uint8_t *)p)[i];
        s->pos += n;
        if (s->pos > s->size) s->size = s->pos;
        return size ? (size_t)(n / size) : 0;
    };
    rw->close = [](SDL_RWops *r) -> int {
        ((counting_stream *)r->hidden.unknown.data1)->closed++;
        SDL_FreeRW(r);
        return 0;
    };
    return rw;
}

// The top byte is widened before the shift, since shifting a set bit 7 by 24 would reach the sign
// bit of int.
uint32_t le32(const uint8_t *p) { return (uint32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24); }

TEST_F(AudioOut, WavStopsBeforeItsSizesOverflow) {
    counting_stream cs;
    ASSERT_EQ(audio_out_dump_rw(open_counting(&cs)), 1);
    // About 4 GiB of audio through the pump, 65535 samples a frame.
    source.endless = 65535;
    // Comes to 16384 + 2 pumps of 262140 bytes, slightly more than the limit needs, so a recording
    // that does not stop fails the test instead of looping on.
    const uint64_t frames_needed = 0xFFFFFFFFull / 4 / 65535 + 2;
    for (uint64_t f = 0; f < frames_needed && !cs.closed; f++) audio_out_pump(0, 100);
    ASSERT_EQ(cs.closed, 1) << "the recording must stop by itself";
    // 0xFFFFFFD8 is a multiple of 4, and with the 36 header bytes it gives 0xFFFFFFFC. One more
    // frame would make the RIFF size 0x100000000, which no longer fits 32 bits.
    EXPECT_EQ(cs.size, 44ull + 0xFFFFFFD8ull);
    EXPECT_EQ(le32(cs.header + 40), 0xFFFFFFD8u) << "data size: whole frames, RIFF size still fits";
    EXPECT_EQ(le32(cs.header + 4), 0xFFFFFFFCu);
    // Neither another pump nor the shutdown may write to or close the stream again.
    audio_out_pump(0, 100);
    audio_out_shutdown();
    EXPECT_EQ(cs.closed, 1);
    EXPECT_EQ(cs.size, 44ull + 0xFFFFFFD8ull);
}

TEST_F(AudioOut, WavCountsOnlyWrittenBytes) {
    counting_stream cs;
    cs.accept_until = 44 + 1000;  // the medium fills up after 1000 data bytes
    ASSERT_EQ(audio_out_dump_rw(open_counting(&cs)), 1);
    // 4096 samples are 16384 bytes, far more than the 1000 the stream still accepts.
    source.samples.assign(4096, 9);
    audio_out_pump(0, 100);
    EXPECT_EQ(cs.closed, 1) << "a failed write ends the recording";
    // The final sizes go to the header, which lies within what the medium holds.
    EXPECT_EQ(le32(cs.header + 40), 1000u);
    EXPECT_EQ(le32(cs.header + 4), 1036u);

    counting_stream tiny;
    tiny.accept_until = 10;  // not even the header fits
    EXPECT_EQ(audio_out_dump_rw(open_counting(&tiny)), 0);
    // The stream is handed over even when recording cannot start, so the caller must not close it
    // again.
    EXPECT_EQ(tiny.closed, 1);
}

TEST(AudioOutDevice, DummyDriverOpensReopensAndShutsDown) {
    // SDL picks its driver when the audio subsystem starts, so the variable has to be set first.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    // Null selects the real SDL device. This test does not use the fixture, so it installs and
    // removes its source itself.
    audio_out_set_sink(nullptr);
    source = fake_source_state{};
    audio_out_set_source(&fake_source);

    ASSERT_EQ(audio_out_init(48000, 1), 1) << SDL_GetError();
    EXPECT_LE(audio_out_queued_ms(), 32);  // the prefill, being played out
    source.samples.assign(800, 100);
    audio_out_pump(0, 100);
    EXPECT_TRUE(source.samples.empty());
    // The dummy device plays in real time, so the exact rate depends on timing; the bounds are the
    // 0.5 % limits.
    EXPECT_GE(audio_out_rate(), 47760);
    EXPECT_LE(audio_out_rate(), 48240);

    audio_out_set_preset(2);
    EXPECT_LE(audio_out_queued_ms(), 70);
    source.samples.assign(800, 100);
    audio_out_pump(0, 100);
    EXPECT_TRUE(source.samples.empty());

    audio_out_shutdown();
    EXPECT_EQ(audio_out_queued_ms(), 0);
    audio_out_pump(0, 100);
    // With the device closed, a pump falls back to the base rate, which the shutdown has not
    // forgotten; the reopening below relies on that too.
    EXPECT_EQ(audio_out_rate(), 48000);

    audio_out_set_preset(0);  // reopens after a shutdown
    EXPECT_LE(audio_out_queued_ms(), 16);
    // The device is closed before the subsystem it belongs to is shut down.
    audio_out_shutdown();
    audio_out_set_source(nullptr);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace
