// The achievement client: logs a user in to the achievement service,
// identifies a game by its hash, loads its achievement set and leaderboards,
// evaluates them once per emulated frame, submits unlocks and leaderboard
// entries (retrying while the service cannot be reached) and runs hardcore
// mode. It is built on rcheevos's request builders and parsers (rc_api), its
// condition runtime (rc_runtime) and its hashing (rc_hash).
//
// Single-threaded: every function here, every callback and every event runs
// on the caller's thread. The client never touches the network itself: each
// request goes to the caller's server-call function, which answers later (on
// the same thread) through the callback it was given. After
// ach_client_destroy no answer may be delivered for that client any more.
#pragma once
#include <cstddef>
#include <cstdint>

// Result codes beyond those of rc_error.h (the numbers newer rcheevos releases
// give them).
enum {
    ACH_API_FAILURE = -27,
    ACH_LOGIN_REQUIRED = -28,
    ACH_NO_GAME_LOADED = -29,
    ACH_HARDCORE_DISABLED = -30,
    ACH_ABORTED = -31,
    ACH_NO_RESPONSE = -32,
    ACH_ACCESS_DENIED = -33,
    ACH_INVALID_CREDENTIALS = -34,
    ACH_EXPIRED_TOKEN = -35,
};

// Event types (the others of the numbering are not raised).
enum {
    ACH_EVENT_ACHIEVEMENT_TRIGGERED = 1,
    ACH_EVENT_LEADERBOARD_STARTED = 2,
    ACH_EVENT_LEADERBOARD_FAILED = 3,
    ACH_EVENT_LEADERBOARD_SUBMITTED = 4,
    ACH_EVENT_RESET = 14,
    ACH_EVENT_GAME_COMPLETED = 15,
    ACH_EVENT_SERVER_ERROR = 16,
    ACH_EVENT_DISCONNECTED = 17,
    ACH_EVENT_RECONNECTED = 18,
};

// HTTP status values of answers that never reached the server.
constexpr int ACH_STATUS_CLIENT_ERROR = -1;
constexpr int ACH_STATUS_RETRYABLE_CLIENT_ERROR = -2;

// The NES in the service's console numbering.
constexpr uint32_t ACH_CONSOLE_NES = 7;

struct ach_client;

struct ach_client_request {
    const char *url;           // the service's address, without parameters
    const char *post_data;     // the parameters, credentials included: never log or keep them
    const char *content_type;
};

struct ach_client_response {
    const char *body;          // need not be NUL-terminated
    size_t body_length;
    int http_status_code;      // or ACH_STATUS_CLIENT_ERROR / ACH_STATUS_RETRYABLE_CLIENT_ERROR
};

typedef void (*ach_client_server_callback)(const ach_client_response *response, void *callback_data);
typedef void (*ach_client_server_call)(const ach_client_request *request, ach_client_server_callback callback,
                                       void *callback_data, ach_client *client);
// Copies count bytes of the console's address space from address on into
// buffer; returns the number copied.
typedef uint32_t (*ach_client_read_memory)(uint32_t address, uint8_t *buffer, uint32_t count, ach_client *client);
typedef void (*ach_client_callback)(int result, const char *error_message, ach_client *client, void *userdata);
typedef void (*ach_client_log)(const char *message, const ach_client *client);

struct ach_client_achievement {
    const char *title;
    const char *description;
    uint32_t id;
    uint32_t points;
};

struct ach_client_leaderboard {
    const char *title;
    const char *tracker_value;  // the value formatted as the leaderboard shows it
    uint32_t id;
};

struct ach_client_server_error {
    const char *error_message;
    const char *api;            // "award_achievement" or "submit_lboard_entry"
    int result;
    uint32_t related_id;        // the achievement or leaderboard
};

struct ach_client_event {
    uint32_t type;              // ACH_EVENT_*
    const ach_client_achievement *achievement;
    const ach_client_leaderboard *leaderboard;
    const ach_client_server_error *server_error;
};

typedef void (*ach_client_event_handler)(const ach_client_event *event, ach_client *client);

struct ach_client_user {
    const char *display_name;
    const char *username;
    const char *token;
    uint32_t score;             // hardcore points
    uint32_t score_softcore;
};

struct ach_client_game {
    uint32_t id;
    uint32_t console_id;
    const char *title;
    const char *hash;
};

struct ach_client_game_summary {
    uint32_t num_core_achievements;
    uint32_t num_unlocked_achievements;   // in the current mode
    uint32_t num_unsupported_achievements;
    uint32_t points_core;
    uint32_t points_unlocked;
};

// A new client (hardcore on), or null when there is no memory.
ach_client *ach_client_create(ach_client_read_memory read_memory, ach_client_server_call server_call);
// Forgets the client, its user, game and waiting submissions. A null client
// does nothing.
void ach_client_destroy(ach_client *client);

// Log lines up to level (1 errors, 2 warnings, 3 information, 4 details) go to
// callback. No line holds a request's parameters, a password or a token.
void ach_client_enable_logging(ach_client *client, int level, ach_client_log callback);
void ach_client_set_event_handler(ach_client *client, ach_client_event_handler handler);
// The monotonic millisecond clock that times retries (a steady clock by default).
void ach_client_set_time_function(ach_client *client, uint64_t (*now_ms)());

// Switching hardcore on with a game loaded raises ACH_EVENT_RESET and holds
// the evaluation until ach_client_reset.
void ach_client_set_hardcore_enabled(ach_client *client, int enabled);
int ach_client_get_hardcore_enabled(const ach_client *client);
// The clause naming this client for the User-Agent; returns its length.
size_t ach_client_get_user_agent_clause(const ach_client *client, char *buffer, size_t size);

// Starts a login; a login under way is abandoned (its callback is not called).
// The callback gets 0, or a result code with the reason.
void ach_client_begin_login_with_password(ach_client *client, const char *username, const char *password,
                                          ach_client_callback callback, void *userdata);
void ach_client_begin_login_with_token(ach_client *client, const char *username, const char *token,
                                       ach_client_callback callback, void *userdata);
// Forgets the user and the game, abandons a login or load under way (without
// calling back) and drops the submissions not yet sent.
void ach_client_logout(ach_client *client);
// The logged-in user, or null.
const ach_client_user *ach_client_get_user_info(const ach_client *client);

// Hashes the whole dump at once (data is not kept) and identifies and loads
// the game. Needs a logged-in user (else ACH_LOGIN_REQUIRED); an unknown hash
// gives ACH_NO_GAME_LOADED; a load under way is abandoned with ACH_ABORTED.
void ach_client_begin_identify_and_load_game(ach_client *client, uint32_t console_id, const char *path,
                                             const uint8_t *data, size_t size, ach_client_callback callback,
                                             void *userdata);
int ach_client_is_game_loaded(const ach_client *client);
// Unloads the game and abandons a load under way (without calling back).
void ach_client_unload_game(ach_client *client);
// The loaded game, or null.
const ach_client_game *ach_client_get_game_info(const ach_client *client);
// Counts of the loaded game for the current mode (zeros without one).
void ach_client_get_user_game_summary(const ach_client *client, ach_client_game_summary *out);

// Evaluates the loaded game's achievements and leaderboards for one frame.
void ach_client_do_frame(ach_client *client);
// Sends the submissions whose retry time has come.
void ach_client_idle(ach_client *client);
// The console was reset: restarts every condition (and ends a hold for reset).
void ach_client_reset(ach_client *client);

// English text of a result code (rc_error.h's and the ones above).
const char *ach_client_error_str(int result);
