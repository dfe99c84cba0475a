// The achievement client's record, shared by its files (ach_client.cpp: user,
// calls and logging; ach_client_game.cpp: loading and evaluation;
// ach_client_queue.cpp: submissions); not for other modules.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <rcheevos/rc_api_request.h>
#include <rcheevos/rc_runtime.h>

#include "online/ach_client.h"

// What a server call is for.
enum ach_call_kind : int {
    CALL_LOGIN,
    CALL_GAMEID,
    CALL_PATCH,
    CALL_SESSION,
    CALL_UNLOCKS_HARDCORE,
    CALL_UNLOCKS_SOFTCORE,
    CALL_SUBMISSION,
};

// One request waiting for its answer; the callback data of the server call.
struct ach_call {
    ach_client *client;
    ach_call_kind kind;
    uint32_t seq;        // the login, load or submission it belongs to
    ach_call *next;
};

// Unlock bits of an achievement.
constexpr uint8_t UNLOCKED_SOFTCORE = 1, UNLOCKED_HARDCORE = 2;

struct ach_cheevo {
    uint32_t id = 0, points = 0;
    std::string title, description, definition;
    uint8_t unlocked = 0;
    bool active = false;        // in the runtime
    bool unsupported = false;   // its definition does not parse
};

struct ach_lboard {
    uint32_t id = 0;
    int format = 0;
    std::string title, definition;
    bool active = false;
    bool unsupported = false;
};

// An unlock or a leaderboard entry on its way to the service.
struct ach_submission {
    uint32_t seq = 0;
    bool lboard = false;
    uint32_t id = 0;
    int hardcore = 0;
    int score = 0;
    char hash[33] = {};         // the game's, kept for retries after an unload
    int attempts = 0;
    uint64_t due_ms = 0;
    bool in_flight = false;
    bool failed = false;        // found no server at least once
};

enum : int { GAME_NONE = 0, GAME_LOADING = 1, GAME_LOADED = 2 };

struct ach_client {
    ach_client_read_memory read_memory = nullptr;
    ach_client_server_call server_call = nullptr;
    ach_client_event_handler event_handler = nullptr;
    ach_client_log log = nullptr;
    int log_level = 0;
    uint64_t (*now_ms)() = nullptr;
    int hardcore = 1;
    uint32_t next_seq = 1;
    ach_call *calls = nullptr;

    // User.
    int logged_in = 0;
    uint32_t login_seq = 0;              // the login under way, 0 when none
    ach_client_callback login_cb = nullptr;
    void *login_ud = nullptr;
    char username[128] = {}, display_name[128] = {}, token[256] = {};
    uint32_t score = 0, score_softcore = 0;
    ach_client_user user_info{};

    // Game.
    int game_state = GAME_NONE;
    uint32_t load_seq = 0;
    ach_client_callback load_cb = nullptr;
    void *load_ud = nullptr;
    uint32_t game_id = 0, console_id = 0;
    char hash[33] = {};
    std::string title;
    std::vector<ach_cheevo> cheevos;
    std::vector<ach_lboard> lboards;
    ach_client_game game_info{};
    rc_runtime_t runtime{};
    int waiting_for_reset = 0;

    // Submissions.
    std::vector<ach_submission> queue;
    int disconnected = 0;
};

// ach_client.cpp
void ach_log(const ach_client *c, int level, const char *format, ...) __attribute__((format(printf, 3, 4)));
void ach_raise(ach_client *c, const ach_client_event &e);
uint64_t ach_now(const ach_client *c);
// Sends a built request and releases it (wiping its buffers). Returns 0 when
// the request could not be built (rc non-zero) or no call record could be had;
// the caller then fails the operation.
int ach_send(ach_client *c, int rc, rc_api_request_t *request, ach_call_kind kind, uint32_t seq);
// Wipes and frees an rc_api buffer chain's contents (not the first block).
void ach_wipe_buffer(rc_api_buffer_t *buffer);

// ach_client_answer.cpp: the common checks of a server answer.
struct ach_answer {
    int result;          // 0 when the answer may go to its parser
    int retryable;       // the request may be sent again later
    char message[256];   // why it failed, printable ASCII
};
// Reads status, "Success", "Error" and "Code" of an answer.
void ach_answer_check(const ach_client_response *r, const char *body, ach_answer *out);
// After rc_api's parser: fills out when the parser failed or the answer says so.
void ach_answer_parsed(int rc, const rc_api_response_t *response, ach_answer *out);
// Copies text as printable ASCII (others become '?'), at most size - 1 bytes.
void ach_printable(char *out, size_t size, const char *text, size_t len);

// ach_client_game.cpp
void ach_game_answer(ach_client *c, ach_call_kind kind, uint32_t seq, const char *body, const ach_answer &a);
void ach_game_clear(ach_client *c);
void ach_game_activate(ach_client *c);

// ach_client_queue.cpp
void ach_queue_add(ach_client *c, bool lboard, uint32_t id, int score);
void ach_queue_answer(ach_client *c, uint32_t seq, const char *body, const ach_answer &a);
void ach_queue_run(ach_client *c);
void ach_queue_clear(ach_client *c);
