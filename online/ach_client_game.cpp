// The achievement client's game: identification by hash, the load chain
// (game id, achievement set, session, unlocks in both modes), activation in
// the runtime, the per-frame evaluation and its events, hardcore mode and
// reset.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <rcheevos/rc_api_runtime.h>
#include <rcheevos/rc_api_user.h>
#include <rcheevos/rc_hash.h>

#include "core/bytes.h"
#include "online/ach_client_shared.h"

// ---------------------------------------------------------------- state

static bool unlocked_in_mode(const ach_cheevo &a, int hardcore) {
    // A hardcore unlock satisfies both modes, a softcore one only softcore: unlocked = 1 gives 1 &
    // 3 = 1 in softcore but 1 & 2 = 0 in hardcore.
    return (a.unlocked & (hardcore ? UNLOCKED_HARDCORE : (UNLOCKED_SOFTCORE | UNLOCKED_HARDCORE))) != 0;
}

// Returns to GAME_NONE with an empty, usable runtime. The load callback is dropped without being
// called, so a caller that owes it an answer must copy load_cb and load_ud first. The login, the
// mode and the queued submissions are not touched.
void ach_game_clear(ach_client *c) {
    rc_runtime_destroy(&c->runtime);
    rc_runtime_init(&c->runtime);
    c->cheevos.clear();
    c->lboards.clear();
    c->title.clear();
    c->game_id = c->console_id = 0;
    c->hash[0] = 0;
    c->game_state = GAME_NONE;
    c->load_seq = 0;
    c->load_cb = nullptr;
    c->waiting_for_reset = 0;
}

// Puts into the runtime exactly what the current mode evaluates: the core
// achievements not yet unlocked in it, and the leaderboards in hardcore only.
void ach_game_activate(ach_client *c) {
    for (ach_cheevo &a : c->cheevos) {
        // The active flag records what the runtime holds, so only differences are acted on and the
        // function can be called again after each mode change. An achievement unlocked in softcore
        // alone is taken out when softcore begins and put back when hardcore returns.
        bool want = !a.unsupported && !unlocked_in_mode(a, c->hardcore);
        if (want && !a.active) {
            int rc = rc_runtime_activate_achievement(&c->runtime, a.id, a.definition.c_str(), nullptr, 0);
            if (rc != RC_OK) {
                // Stays set until the game is loaded anew, so a definition that failed to parse is
                // not tried again, or logged again, at each mode change.
                a.unsupported = true;
                ach_log(c, 2, "Achievement %u is not supported: %s", a.id, rc_error_str(rc));
            } else {
                a.active = true;
            }
        } else if (!want && a.active) {
            rc_runtime_deactivate_achievement(&c->runtime, a.id);
            a.active = false;
        }
    }
    for (ach_lboard &l : c->lboards) {
        bool want = !l.unsupported && c->hardcore;
        if (want && !l.active) {
            int rc = rc_runtime_activate_lboard(&c->runtime, l.id, l.definition.c_str(), nullptr, 0);
            if (rc != RC_OK) {
                l.unsupported = true;
                ach_log(c, 2, "Leaderboard %u is not supported: %s", l.id, rc_error_str(rc));
            } else {
                l.active = true;
            }
        } else if (!want && l.active) {
            rc_runtime_deactivate_lboard(&c->runtime, l.id);
            l.active = false;
        }
    }
}

// Ends the load under way with result (its callback is called last).
static void load_failed(ach_client *c, int result, const char *message) {
    // Copied before ach_game_clear sets load_cb to null. The callback then finds the client
    // without a game and may begin another load. The message must not point into the fields being
    // cleared; ach_game_answer passes a local buffer.
    ach_client_callback cb = c->load_cb;
    void *ud = c->load_ud;
    ach_log(c, 1, "Loading the game failed: %s", message);
    ach_game_clear(c);
    if (cb) cb(result, message, c, ud);
}

// ---------------------------------------------------------------- the load chain

static int begin_request(ach_client *c, ach_call_kind kind) {
    rc_api_request_t request;
    memset(&request, 0, sizeof request);
    int rc;
    switch (kind) {
    case CALL_GAMEID: {
        rc_api_resolve_hash_request_t p{};
        p.username = c->username;
        p.api_token = c->token;
        p.game_hash = c->hash;
        rc = rc_api_init_resolve_hash_request(&request, &p);
        break;
    }
    case CALL_PATCH: {
        rc_api_fetch_game_data_request_t p{};
        p.username = c->username;
        p.api_token = c->token;
        p.game_id = c->game_id;
        rc = rc_api_init_fetch_game_data_request(&request, &p);
        break;
    }
    case CALL_SESSION: {
        rc_api_start_session_request_t p{};
        p.username = c->username;
        p.api_token = c->token;
        p.game_id = c->game_id;
        rc = rc_api_init_start_session_request(&request, &p);
        break;
    }
    // Serves both unlock kinds; the flag below is 1 for CALL_UNLOCKS_HARDCORE and 0 for
    // CALL_UNLOCKS_SOFTCORE.
    default: {
        rc_api_fetch_user_unlocks_request_t p{};
        p.username = c->username;
        p.api_token = c->token;
        p.game_id = c->game_id;
        p.hardcore = kind == CALL_UNLOCKS_HARDCORE;
        rc = rc_api_init_fetch_user_unlocks_request(&request, &p);
        break;
    }
    }
    // A failed build is passed on in rc, so the caller has a single zero return to test. load_seq
    // goes along so that ach_game_answer can tell this load's answers from those of an earlier
    // one.
    return ach_send(c, rc, &request, kind, c->load_seq);
}

// Sends the next request of the chain; on failure to send, ends the load.
static void next_request(ach_client *c, ach_call_kind kind) {
    if (!begin_request(c, kind)) load_failed(c, RC_OUT_OF_MEMORY, "out of memory");
}

// Starts the chain that ach_game_answer carries on. A game already loaded, or a load under way, is
// given up first, even if the login or hash check then fails. Those failures are reported through
// cb before this returns; with a null client cb is not called. The path serves only the log line.
void ach_client_begin_identify_and_load_game(ach_client *c, uint32_t console_id, const char *path,
                                             const uint8_t *data, size_t size, ach_client_callback cb, void *ud) {
    if (!c) return;
    if (c->game_state == GAME_LOADING) {
        // The old load's callback is saved before the clear and told ACH_ABORTED after it.
        ach_client_callback old = c->load_cb;
        void *old_ud = c->load_ud;
        ach_game_clear(c);
        if (old) old(ACH_ABORTED, ach_client_error_str(ACH_ABORTED), c, old_ud);
    } else if (c->game_state == GAME_LOADED) {
        ach_client_unload_game(c);
    }
    if (!c->logged_in) {
        if (cb) cb(ACH_LOGIN_REQUIRED, ach_client_error_str(ACH_LOGIN_REQUIRED), c, ud);
        return;
    }
    // Room for 32 hex digits and the terminator. A local buffer keeps c->hash unchanged when
    // hashing fails.
    char hash[33] = "";
    if (!data || !size || !rc_hash_generate_from_buffer(hash, (int)console_id, data, size)) {
        if (cb) cb(RC_INVALID_STATE, "the game's hash could not be computed", c, ud);
        return;
    }
    memcpy(c->hash, hash, sizeof hash);
    c->console_id = console_id;
    // The load's state must be complete before next_request: an answer is accepted only in
    // GAME_LOADING with a matching load_seq, and a failure to send reports through load_cb.
    c->game_state = GAME_LOADING;
    // Numbers come from the counter that submissions use too, so a new load does not share its
    // number with the one it replaces.
    c->load_seq = c->next_seq++;
    c->load_cb = cb;
    c->load_ud = ud;
    const char *name = path ? path : "";
    // Moves name past each separator, so "roms/gb/a.gb" is logged as "a.gb".
    for (const char *p = name; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    ach_log(c, 3, "Identifying %s (hash %s)", name, c->hash);
    next_request(c, CALL_GAMEID);
}

// Copies what the client keeps, because the caller destroys the response right afterwards. Entries
// are appended, so both lists must be empty when the load starts. Texts for display go through
// ach_printable, while definitions are kept byte for byte for the runtime to parse.
static void take_game_data(ach_client *c, const rc_api_fetch_game_data_response_t &g) {
    c->title = g.title ? g.title : "";
    // Shared by all texts below, which are therefore cut to 255 characters.
    char clean[256];
    ach_printable(clean, sizeof clean, c->title.c_str(), c->title.size());
    c->title = clean;
    for (unsigned i = 0; i < g.num_achievements; i++) {
        const rc_api_achievement_definition_t &d = g.achievements[i];
        // Other categories are dropped here, so the summary and the completion check count core
        // achievements only.
        if (d.category != RC_ACHIEVEMENT_CATEGORY_CORE) continue;
        ach_cheevo a;
        a.id = d.id;
        a.points = d.points;
        ach_printable(clean, sizeof clean, d.title ? d.title : "", d.title ? strlen(d.title) : 0);
        a.title = clean;
        ach_printable(clean, sizeof clean, d.description ? d.description : "",
                      d.description ? strlen(d.description) : 0);
        a.description = clean;
        a.definition = d.definition ? d.definition : "";
        c->cheevos.push_back(a);
    }
    for (unsigned i = 0; i < g.num_leaderboards; i++) {
        const rc_api_leaderboard_definition_t &d = g.leaderboards[i];
        ach_lboard l;
        l.id = d.id;
        l.format = d.format;
        ach_printable(clean, sizeof clean, d.title ? d.title : "", d.title ? strlen(d.title) : 0);
        l.title = clean;
        l.definition = d.definition ? d.definition : "";
        c->lboards.push_back(l);
    }
}

// Bits are added, never removed, so the hardcore and softcore answers add up: an id in the first
// has 3 and keeps it after the second. Ids that are not in the set are ignored.
static void take_unlocks(ach_client *c, const rc_api_fetch_user_unlocks_response_t &u, uint8_t bits) {
    for (unsigned i = 0; i < u.num_achievement_ids; i++)
        for (ach_cheevo &a : c->cheevos)
            if (a.id == u.achievement_ids[i]) a.unlocked |= bits;
}

static void load_done(ach_client *c) {
    // Must come before the summary below, which is all zeros unless the game counts as loaded.
    c->game_state = GAME_LOADED;
    c->waiting_for_reset = 0;
    ach_game_activate(c);
    ach_client_game_summary s;
    ach_client_get_user_game_summary(c, &s);
    ach_log(c, 3, "Loaded game %u: %s, %u of %u achievements unlocked (%s)", c->game_id, c->title.c_str(),
            s.num_unlocked_achievements, s.num_core_achievements, c->hardcore ? "hardcore" : "softcore");
    ach_client_callback cb = c->load_cb;
    void *ud = c->load_ud;
    // Detached before the call: the callback may unload the game or begin another load, and
    // clearing these fields afterwards would wipe the new load's own values.
    c->load_cb = nullptr;
    c->load_seq = 0;
    if (cb) cb(RC_OK, nullptr, c, ud);
}

// Takes one step of the chain per answer: kind selects the parser and the request that follows,
// from CALL_GAMEID through CALL_PATCH, CALL_SESSION and CALL_UNLOCKS_HARDCORE to
// CALL_UNLOCKS_SOFTCORE. A failure at any step, the unlocks included, ends the whole load.
void ach_game_answer(ach_client *c, ach_call_kind kind, uint32_t seq, const char *body, const ach_answer &answer) {
    // The state alone is not enough: if load 5 was replaced by load 6, the client is still
    // loading, and only the number rejects a late answer to 5.
    if (c->game_state != GAME_LOADING || seq != c->load_seq) return;  // abandoned
    ach_answer a = answer;
    ach_call_kind next = CALL_GAMEID;
    bool done = false;
    if (a.result == 0) {
        switch (kind) {
        case CALL_GAMEID: {
            rc_api_resolve_hash_response_t r;
            // Zeroed first because r.response is read and r destroyed whatever the parser returns.
            memset(&r, 0, sizeof r);
            ach_answer_parsed(rc_api_process_resolve_hash_response(&r, body), &r.response, &a);
            // An unknown hash is answered successfully with game id 0; making it a failure here
            // keeps the chain from asking for game 0.
            if (a.result == 0 && r.game_id == 0) {
                a.result = ACH_NO_GAME_LOADED;
                snprintf(a.message, sizeof a.message, "Unknown game");
            }
            c->game_id = r.game_id;
            rc_api_destroy_resolve_hash_response(&r);
            next = CALL_PATCH;
            break;
        }
        case CALL_PATCH: {
            rc_api_fetch_game_data_response_t r;
            memset(&r, 0, sizeof r);
            ach_answer_parsed(rc_api_process_fetch_game_data_response(&r, body), &r.response, &a);
            // Must run before the destroy call, which releases the strings it copies.
            if (a.result == 0) take_game_data(c, r);
            rc_api_destroy_fetch_game_data_response(&r);
            next = CALL_SESSION;
            break;
        }
        case CALL_SESSION: {
            rc_api_start_session_response_t r;
            memset(&r, 0, sizeof r);
            ach_answer_parsed(rc_api_process_start_session_response(&r, body), &r.response, &a);
            rc_api_destroy_start_session_response(&r);
            next = CALL_UNLOCKS_HARDCORE;
            break;
        }
        default: {
            rc_api_fetch_user_unlocks_response_t r;
            memset(&r, 0, sizeof r);
            ach_answer_parsed(rc_api_process_fetch_user_unlocks_response(&r, body), &r.response, &a);
            bool hard = kind == CALL_UNLOCKS_HARDCORE;
            // A hardcore unlock counts in softcore too.
            if (a.result == 0) take_unlocks(c, r, hard ? (UNLOCKED_HARDCORE | UNLOCKED_SOFTCORE) : UNLOCKED_SOFTCORE);
            rc_api_destroy_fetch_user_unlocks_response(&r);
            next = CALL_UNLOCKS_SOFTCORE;
            // Softcore unlocks are the last step; next is then not used.
            done = !hard;
            break;
        }
        }
    }
    // Comes after the response is destroyed and ends the function, since these calls can run
    // callbacks that change the client.
    if (a.result != 0)
        load_failed(c, a.result, a.message);
    else if (done)
        load_done(c);
    else
        next_request(c, next);
}

// ---------------------------------------------------------------- queries

int ach_client_is_game_loaded(const ach_client *c) { return c && c->game_state == GAME_LOADED; }

// Also drops a load under way, without calling its callback. Submissions already queued remain and
// are still sent.
void ach_client_unload_game(ach_client *c) {
    if (!c || c->game_state == GAME_NONE) return;
    if (c->game_state == GAME_LOADED) ach_log(c, 3, "Unloading game %u", c->game_id);
    ach_game_clear(c);
}

const ach_client_game *ach_client_get_game_info(const ach_client *c) {
    if (!ach_client_is_game_loaded(c)) return nullptr;
    // The cast allows filling the record kept in the client. Its strings point into the client
    // too, so the result holds only until the game is cleared, and callers must copy what they
    // want to keep.
    ach_client *w = (ach_client *)c;
    w->game_info = {c->game_id, c->console_id, c->title.c_str(), c->hash};
    return &w->game_info;
}

// out is zeroed first, so a null client or one without a loaded game gives zeros. Unsupported
// achievements count in the totals as well as in their own field.
void ach_client_get_user_game_summary(const ach_client *c, ach_client_game_summary *out) {
    *out = ach_client_game_summary{};
    if (!ach_client_is_game_loaded(c)) return;
    for (const ach_cheevo &a : c->cheevos) {
        out->num_core_achievements++;
        out->points_core += a.points;
        if (a.unsupported) out->num_unsupported_achievements++;
        // Depends on the current mode, so the same set can show fewer unlocks after a switch to
        // hardcore.
        if (unlocked_in_mode(a, c->hardcore)) {
            out->num_unlocked_achievements++;
            out->points_unlocked += a.points;
        }
    }
}

// ---------------------------------------------------------------- hardcore and reset

void ach_client_set_hardcore_enabled(ach_client *c, int enabled) {
    if (!c) return;
    // Reduced to 0 or 1 so that the comparison with c->hardcore holds: 5 while hardcore is on
    // changes nothing.
    enabled = enabled != 0;
    if (enabled == c->hardcore) return;
    c->hardcore = enabled;
    // With no game loaded only the mode is stored; load_done later activates by it, and no reset
    // is asked for.
    if (c->game_state != GAME_LOADED) {
        ach_log(c, 3, "Hardcore %s", enabled ? "enabled" : "disabled");
        return;
    }
    ach_game_activate(c);
    if (!enabled) {
        c->waiting_for_reset = 0;
        ach_log(c, 3, "Hardcore disabled");
        return;
    }
    // Progress made in softcore must not count: nothing is evaluated until
    // the console has been reset.
    c->waiting_for_reset = 1;
    ach_log(c, 3, "Hardcore enabled, waiting for a reset");
    ach_client_event e{};
    e.type = ACH_EVENT_RESET;
    // Raised last, with the flag already set: a handler that calls ach_client_reset at once clears
    // it, and setting it afterwards would stop evaluation again.
    ach_raise(c, e);
}

// To be called when the console is reset. It ends the wait begun by
// ach_client_set_hardcore_enabled and clears the progress the runtime has gathered, such as hit
// counts; unlocks are kept.
void ach_client_reset(ach_client *c) {
    if (!c) return;
    c->waiting_for_reset = 0;
    if (c->game_state == GAME_LOADED) rc_runtime_reset(&c->runtime);
}

// ---------------------------------------------------------------- the frame

namespace {
// The runtime's events of one frame, acted on after the evaluation (the
// runtime must not change while it runs).
struct frame_events {
    rc_runtime_event_t list[64];
    int count;
    int dropped;
};
}  // namespace

static frame_events g_frame;

// The runtime hands its callback only the event, without a user pointer, hence the file-wide
// g_frame. The first 64 events are kept, and from the 65th on they are only counted.
static void collect(const rc_runtime_event_t *e) {
    if (g_frame.count < (int)(sizeof g_frame.list / sizeof g_frame.list[0]))
        g_frame.list[g_frame.count++] = *e;
    else
        g_frame.dropped++;
}

// Little-endian value of num_bytes bytes at address; missing bytes read 0.
static unsigned peek(unsigned address, unsigned num_bytes, void *ud) {
    ach_client *c = (ach_client *)ud;
    uint8_t b[4] = {0, 0, 0, 0};
    if (num_bytes > 4) num_bytes = 4;
    // Bytes the reader does not fill stay 0. Two bytes 34 12 (hex) make b {34, 12, 0, 0}, which
    // reads as 0x1234.
    c->read_memory(address, b, num_bytes, c);
    return bytes_le32(b);
}

static void achievement_triggered(ach_client *c, uint32_t id) {
    ach_cheevo *a = nullptr;
    for (ach_cheevo &x : c->cheevos)
        if (x.id == id) a = &x;
    // An unknown id, or one already unlocked in this mode, is ignored, so a repeated event does
    // not award twice.
    if (!a || unlocked_in_mode(*a, c->hardcore)) return;
    a->unlocked |= c->hardcore ? (UNLOCKED_HARDCORE | UNLOCKED_SOFTCORE) : UNLOCKED_SOFTCORE;
    // Taken out so that it does not trigger again. After a softcore unlock, switching to hardcore
    // makes ach_game_activate put it back, as the hardcore bit is still missing.
    if (a->active) rc_runtime_deactivate_achievement(&c->runtime, id);
    a->active = false;
    ach_log(c, 3, "Awarding achievement %u: %s", id, a->title.c_str());
    // Borrows the record's strings, so the event's data is for use during the handler only.
    ach_client_achievement info{a->title.c_str(), a->description.c_str(), a->id, a->points};
    ach_client_event e{};
    e.type = ACH_EVENT_ACHIEVEMENT_TRIGGERED;
    e.achievement = &info;
    ach_raise(c, e);
    ach_queue_add(c, false, id, 0);
    if (c->game_state != GAME_LOADED) return;  // the event handler unloaded the game
    // Reached only after a new unlock, so completion is announced by the award that leaves nothing
    // locked in the current mode.
    for (const ach_cheevo &x : c->cheevos)
        if (!unlocked_in_mode(x, c->hardcore)) return;
    ach_log(c, 3, "Every achievement of game %u unlocked", c->game_id);
    ach_client_event done{};
    done.type = ACH_EVENT_GAME_COMPLETED;
    ach_raise(c, done);
}

static void leaderboard_event(ach_client *c, const rc_runtime_event_t &ev) {
    ach_lboard *l = nullptr;
    for (ach_lboard &x : c->lboards)
        if (x.id == ev.id) l = &x;
    if (!l) return;
    char value[32] = "";
    // info keeps a pointer to value, so the text formatted further down appears in it; for a
    // started or failed attempt it stays empty.
    ach_client_leaderboard info{l->title.c_str(), value, l->id};
    ach_client_event e{};
    e.leaderboard = &info;
    if (ev.type == RC_RUNTIME_EVENT_LBOARD_STARTED) {
        ach_log(c, 3, "Leaderboard %u started: %s", l->id, l->title.c_str());
        e.type = ACH_EVENT_LEADERBOARD_STARTED;
    } else if (ev.type == RC_RUNTIME_EVENT_LBOARD_CANCELED) {
        ach_log(c, 3, "Leaderboard %u failed: %s", l->id, l->title.c_str());
        e.type = ACH_EVENT_LEADERBOARD_FAILED;
    } else {
        // Only LBOARD_TRIGGERED gets here, since ach_client_do_frame passes on just three event
        // types.
        rc_runtime_format_lboard_value(value, (int)sizeof value, ev.value, l->format);
        ach_log(c, 3, "Submitting %s for leaderboard %u: %s", value, l->id, l->title.c_str());
        e.type = ACH_EVENT_LEADERBOARD_SUBMITTED;
        ach_queue_add(c, true, l->id, ev.value);
    }
    ach_raise(c, e);
}

// Marks the entry unsupported as well as inactive; with active alone cleared, the next
// ach_game_activate would put it back.
static void definition_disabled(ach_client *c, const rc_runtime_event_t &ev) {
    bool lboard = ev.type == RC_RUNTIME_EVENT_LBOARD_DISABLED;
    ach_log(c, 2, "%s %u disabled: it reads memory that does not exist", lboard ? "Leaderboard" : "Achievement",
            ev.id);
    if (lboard) {
        for (ach_lboard &l : c->lboards)
            if (l.id == ev.id && l.active) {
                rc_runtime_deactivate_lboard(&c->runtime, l.id);
                l.active = false;
                l.unsupported = true;
            }
    } else {
        for (ach_cheevo &a : c->cheevos)
            if (a.id == ev.id && a.active) {
                rc_runtime_deactivate_achievement(&c->runtime, a.id);
                a.active = false;
                a.unsupported = true;
            }
    }
}

// Evaluates one frame in two phases: the runtime runs and collect stores its events, then they are
// sorted and acted on. Nothing is evaluated while a load is under way or a reset is awaited.
void ach_client_do_frame(ach_client *c) {
    if (!c || c->game_state != GAME_LOADED || c->waiting_for_reset) return;
    g_frame.count = g_frame.dropped = 0;
    rc_runtime_do_frame(&c->runtime, collect, peek, c, nullptr);
    // A local copy, because the handlers run below may call ach_client_do_frame again, which
    // refills g_frame.
    frame_events events = g_frame;
    // The runtime walks its list backwards: unlocks of one frame are told in
    // the order of the set, everything else after them in the runtime's order.
    auto rank = [c](const rc_runtime_event_t &e) {
        if (e.type == RC_RUNTIME_EVENT_ACHIEVEMENT_TRIGGERED)
            for (size_t i = 0; i < c->cheevos.size(); i++)
                if (c->cheevos[i].id == e.id) return i;
        // One past the last index puts all other events after the unlocks. With ids 10 and 20 in
        // the set, a leaderboard start, 20 and 10 rank 2, 1 and 0 and are handled as 10, 20,
        // leaderboard.
        return c->cheevos.size();
    };
    // Must be stable: events of equal rank, such as all those of leaderboards, keep the runtime's
    // order.
    std::stable_sort(events.list, events.list + events.count,
                     [&](const rc_runtime_event_t &a, const rc_runtime_event_t &b) { return rank(a) < rank(b); });
    if (events.dropped) ach_log(c, 2, "%d runtime events of one frame were dropped", events.dropped);
    uint32_t game = c->game_id;
    for (int i = 0; i < events.count; i++) {
        // An event handler may unload the game or load another.
        if (c->game_state != GAME_LOADED || c->game_id != game) return;
        const rc_runtime_event_t &ev = events.list[i];
        switch (ev.type) {
        case RC_RUNTIME_EVENT_ACHIEVEMENT_TRIGGERED: achievement_triggered(c, ev.id); break;
        case RC_RUNTIME_EVENT_LBOARD_STARTED:
        case RC_RUNTIME_EVENT_LBOARD_CANCELED:
        case RC_RUNTIME_EVENT_LBOARD_TRIGGERED: leaderboard_event(c, ev); break;
        case RC_RUNTIME_EVENT_ACHIEVEMENT_DISABLED:
        case RC_RUNTIME_EVENT_LBOARD_DISABLED: definition_disabled(c, ev); break;
        // Other event types are ignored, though they too take up places among the 64.
        default: break;
        }
    }
}
