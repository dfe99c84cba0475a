// The main loop's state buffers when memory runs out: each buffer that cannot
// be had turns off its own feature with one line, and the game plays on.
#include "tests/shell/shell_kit.h"

#include "app/startup.h"
#include "frontend/input.h"

namespace {

// malloc, except for the calls whose bit is set in fail_mask (0 = the first call).
int fail_mask, alloc_calls;
void *failing_alloc(size_t n) {
    int call = alloc_calls++;
    return fail_mask >> call & 1 ? nullptr : malloc(n);
}

enum : int { RUNAHEAD_BUF = 1, CHORD_BUF = 2, REWIND_BUF = 4 };

TEST_F(Shell, StateBufferThatCannotBeHadTurnsOffItsFeatureAlone) {
    struct row {
        int fail;        // buffers whose allocation fails
        bool ring_fails; // the history ring is too big to be had
        const char *lines;
    };
    const row rows[] = {
        {0, false, ""},
        {RUNAHEAD_BUF, false, "run-ahead: out of memory, disabled\n"},
        {CHORD_BUF, false, "chord undo: out of memory, disabled\n"},
        {REWIND_BUF, false, "rewind: out of memory, disabled\n"},
        {0, true, "rewind: out of memory, disabled\n"},
        {REWIND_BUF, true, "rewind: out of memory, disabled\n"},
        {RUNAHEAD_BUF | CHORD_BUF | REWIND_BUF, true,
         "run-ahead: out of memory, disabled\nchord undo: out of memory, disabled\nrewind: out of memory, disabled\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "failing " << r.fail << (r.ring_fails ? " and the ring" : ""));
        fail_mask = r.fail;
        alloc_calls = 0;
        char *text = nullptr;
        size_t len = 0;
        FILE *log = open_memstream(&text, &len);
        startup_state_buffers(nes_state_size(), r.ring_fails ? (size_t)1 << 40 : 4 << 20, failing_alloc, log);
        fclose(log);
        EXPECT_EQ(std::string(text, len), r.lines);
        free(text);
        EXPECT_EQ(alloc_calls, 3);
        bool runahead_on = !(r.fail & RUNAHEAD_BUF), chord_on = !(r.fail & CHORD_BUF);
        bool rewind_on = !(r.fail & REWIND_BUF) && !r.ring_fails;
        EXPECT_EQ(shell.runahead_state != nullptr, runahead_on);
        EXPECT_EQ(controls.chord_states != nullptr, chord_on);
        EXPECT_EQ(shell.rewind_ok, rewind_on ? 1 : 0);

        // The game plays on with every feature switched on in the settings.
        config.runahead = 2;
        config.rewind_enabled = 1;
        play();
        controls.pad_override = 0;
        for (int i = 0; i < 200; i++) loop_branch();
        EXPECT_EQ(mainloop.frame_count, 200);
        EXPECT_EQ(rewind_count() > 0, rewind_on);
        // Holding the rewind key steps back only with a history.
        std::vector<uint8_t> before_rewind = machine();
        input_set_key_hook([](int sc) { return sc == SDL_SCANCODE_BACKSPACE ? 1 : 0; });
        controls.pad_override = -1;
        for (int i = 0; i < 5; i++) loop_branch();
        input_set_key_hook(nullptr);
        EXPECT_EQ(machine() != before_rewind, rewind_on);
        EXPECT_EQ(mainloop.frame_count, 200);
        // Start + Select after three Select frames: undone only with the chord ring.
        controls.pad_override = 0;
        controls.prev_game_pad = 0;
        for (int i = 0; i < 20; i++) loop_branch();
        std::vector<uint8_t> before_select = machine();
        controls.pad_override = NES_SELECT;
        for (int i = 0; i < 3; i++) loop_branch();
        controls.pad_override = NES_SELECT | NES_START;
        loop_branch();
        EXPECT_EQ(shell.state, SHELL_MENU);
        EXPECT_EQ(machine() == before_select, chord_on);

        rewind_shutdown();
        free(controls.chord_states);
        free(shell.rw_state);
        free(shell.runahead_state);
        controls = controls_record{};
        controls.pad_override = controls.trig_override = -1;
        shell.rw_state = shell.runahead_state = nullptr;
        mainloop = loop_record{};
    }
}

} // namespace
