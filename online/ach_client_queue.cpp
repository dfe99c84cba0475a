// The achievement client's submissions: unlocks and leaderboard entries go to
// the service in order, and one that finds no server is sent again after a
// growing pause (1 s doubling to 2 min) until it is answered. The first such
// failure raises ACH_EVENT_DISCONNECTED; once nothing is left waiting for a
// retry, ACH_EVENT_RECONNECTED follows. An answer that refuses a submission
// raises ACH_EVENT_SERVER_ERROR and drops it.
#include <cstring>

#include <rcheevos/rc_api_runtime.h>

#include "online/ach_client_shared.h"

constexpr uint64_t FIRST_RETRY_MS = 1000, LONGEST_RETRY_MS = 120000;

static ach_submission *find(ach_client *c, uint32_t seq) {
    for (ach_submission &s : c->queue)
        if (s.seq == seq) return &s;
    return nullptr;
}

static void send(ach_client *c, uint32_t seq) {
    ach_submission *s = find(c, seq);
    if (!s || s->in_flight) return;
    s->in_flight = true;
    s->attempts++;
    rc_api_request_t request;
    memset(&request, 0, sizeof request);
    int rc;
    if (s->lboard) {
        rc_api_submit_lboard_entry_request_t p{};
        p.username = c->username;
        p.api_token = c->token;
        p.leaderboard_id = s->id;
        p.score = s->score;
        p.game_hash = s->hash;
        rc = rc_api_init_submit_lboard_entry_request(&request, &p);
    } else {
        rc_api_award_achievement_request_t p{};
        p.username = c->username;
        p.api_token = c->token;
        p.achievement_id = s->id;
        p.hardcore = s->hardcore;
        p.game_hash = s->hash;
        rc = rc_api_init_award_achievement_request(&request, &p);
    }
    // The answer may come at once: s is not used after this.
    if (!ach_send(c, rc, &request, CALL_SUBMISSION, seq)) {
        if ((s = find(c, seq))) {
            s->in_flight = false;
            s->due_ms = ach_now(c) + FIRST_RETRY_MS;
        }
    }
}

void ach_queue_add(ach_client *c, bool lboard, uint32_t id, int score) {
    ach_submission s;
    s.seq = c->next_seq++;
    s.lboard = lboard;
    s.id = id;
    s.hardcore = c->hardcore;
    s.score = score;
    memcpy(s.hash, c->hash, sizeof s.hash);
    s.due_ms = ach_now(c);
    c->queue.push_back(s);
    send(c, s.seq);
}

// Parses the answer of a submission the checks let through.
static void parse(const ach_submission &s, const char *body, ach_answer *a) {
    if (s.lboard) {
        rc_api_submit_lboard_entry_response_t r;
        memset(&r, 0, sizeof r);
        ach_answer_parsed(rc_api_process_submit_lboard_entry_response(&r, body), &r.response, a);
        rc_api_destroy_submit_lboard_entry_response(&r);
    } else {
        rc_api_award_achievement_response_t r;
        memset(&r, 0, sizeof r);
        ach_answer_parsed(rc_api_process_award_achievement_response(&r, body), &r.response, a);
        rc_api_destroy_award_achievement_response(&r);
    }
}

void ach_queue_answer(ach_client *c, uint32_t seq, const char *body, const ach_answer &answer) {
    ach_submission *s = find(c, seq);
    if (!s) return;  // dropped by a logout
    s->in_flight = false;
    ach_answer a = answer;
    if (a.result == 0) parse(*s, body, &a);
    // The service refuses a second unlock of the same achievement: it is
    // there, which is all the submission wanted.
    if (!s->lboard && a.result == ACH_API_FAILURE && strstr(a.message, "already has")) a.result = 0;

    if (a.result != 0 && a.retryable) {
        uint64_t pause = FIRST_RETRY_MS << (s->attempts - 1 < 7 ? s->attempts - 1 : 7);
        if (pause > LONGEST_RETRY_MS) pause = LONGEST_RETRY_MS;
        s->due_ms = ach_now(c) + pause;
        s->failed = true;
        ach_log(c, 2, "%s %u not sent (%s); trying again in %u s", s->lboard ? "Leaderboard entry" : "Unlock of",
                s->id, a.message, (unsigned)(pause / 1000));
        if (!c->disconnected) {
            c->disconnected = 1;
            ach_client_event e{};
            e.type = ACH_EVENT_DISCONNECTED;
            ach_raise(c, e);
        }
        return;
    }

    ach_submission done = *s;
    c->queue.erase(c->queue.begin() + (s - c->queue.data()));
    // The server answered: whatever waits for a retry may go at once.
    bool waiting = false;
    for (ach_submission &w : c->queue) {
        if (!w.in_flight) w.due_ms = 0;
        waiting = waiting || w.failed;
    }
    if (a.result != 0) {
        const char *api = done.lboard ? "submit_lboard_entry" : "award_achievement";
        ach_log(c, 1, "%s %u refused: %s", done.lboard ? "Leaderboard entry" : "Unlock of", done.id, a.message);
        ach_client_server_error err{a.message, api, a.result, done.id};
        ach_client_event e{};
        e.type = ACH_EVENT_SERVER_ERROR;
        e.server_error = &err;
        ach_raise(c, e);
    } else {
        ach_log(c, 3, done.lboard ? "Leaderboard %u entry submitted" : "Achievement %u awarded", done.id);
    }
    if (c->disconnected && !waiting) {
        c->disconnected = 0;
        ach_client_event e{};
        e.type = ACH_EVENT_RECONNECTED;
        ach_raise(c, e);
    }
}

void ach_queue_run(ach_client *c) {
    if (!c) return;
    uint64_t now = ach_now(c);
    std::vector<uint32_t> due;
    for (const ach_submission &s : c->queue)
        if (!s.in_flight && s.due_ms <= now) due.push_back(s.seq);
    for (uint32_t seq : due) send(c, seq);
}

void ach_client_idle(ach_client *c) { ach_queue_run(c); }

void ach_queue_clear(ach_client *c) {
    c->queue.clear();
    c->disconnected = 0;
}
