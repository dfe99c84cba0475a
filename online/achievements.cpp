/*
 * Keeps one achievement client running and translates between it and the rest of the program, with
 * the state shared in g. ach_init creates the client with hooks for memory reads and server calls,
 * then resumes the stored login. From then on ach_pump drives the slow work: it delivers server
 * answers, whose callbacks update the login and load state, and then starts a waiting game load
 * once a user is logged in. Client events become toasts, a reset request or connection flags, and
 * ach_status condenses all of that into one line. Generation numbers let callbacks of replaced
 * logins and loads be recognised and ignored.
 */
#include "online/achievements.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <rcheevos/rc_api_request.h>

#include "core/mem.h"
#include "online/ach_client.h"
#include "online/ach_server.h"
#include "online/http.h"
#include "platform/plat_file.h"
#include "platform/plat_secret.h"
#include "platform/plat_wipe.h"

namespace {
// One queued notice. The texts are copies cut to these sizes, so a toast does not depend on the
// event that raised it.
struct ra_toast {
    char title[96];
    char text[192];
};

// The module's state (main thread only; the server threads read nothing here).
struct ra_state {
    // Client.
    ach_client *client;
    // Raised by both ach_init and ach_shutdown, so an answer to a call of an earlier client does
    // not match the current one and is freed without its callback running.
    int client_gen;
    // The player's wish, kept apart from the client's own flag so that it outlives a shutdown and
    // can be applied to the next client.
    int hardcore_wanted = 1;
    char user_agent[128];
    // Empty when there is no login file to use; the login code tests the first character before
    // touching the file.
    char session_path[1280];

    // Login.
    int login_state;          // 0 idle, 1 logging in, 2 the last login failed
    // Raised by each begin_login and passed along as callback data; login_callback ignores a
    // result that carries another number.
    int login_gen;
    int login_with_token;
    char login_user[128];
    char login_error[256];
    int token_saved;

    // Game.
    char game_path[1024];
    char game_title[128];
    // Valid means that a game is wanted and its path is filled in; pending means that a load for
    // it still has to be started. A load clears only pending, so a later login can set it again
    // from valid.
    int game_request_valid;
    int game_request_pending;
    int load_in_progress;
    // Raised when a load starts and also when one is given up, so that the late result of a
    // replaced load changes nothing.
    int load_gen;
    int game_state;           // 0 nothing to report, 1 identifying, 2 the load failed
    char game_error[256];
    // The dump handed to the client, owned here. It stays allocated after start_pending_load
    // returns, because identification ends later in load_callback.
    uint8_t *rom_data;

    // Connection, reset and notices.
    int offline;
    // Stays set, and in the status line, until a login or load succeeds, a load is abandoned or
    // the state is reset.
    char server_error[256];
    int reset_request;
    char status[512];
    ra_toast toasts[16];
    int toast_head, toast_count, toast_showing;
    uint64_t toast_started;   // clock value when the oldest went on screen
};
}  // namespace

// constinit demands initialisation at compile time, so the state, with its hardcore default of 1,
// is ready before any dynamic initialiser runs.
constinit static ra_state g{};
static char g_test_host[256];
static const ach_token_store *g_test_store;
static uint64_t (*g_test_clock)();
static int g_test_keep_last_toast;

// Must equal the length of ra_state::toasts, as the ring indices are taken modulo this value.
constexpr int TOAST_SLOTS = 16;
constexpr uint64_t TOAST_MS = 4500;

static const ach_token_store platform_store = {plat_secret_store, plat_secret_lookup, plat_secret_clear};
// Chosen anew at each use, so a test store takes effect at once. Only the pointer is kept, so that
// store must outlive its use.
static const ach_token_store &store() { return g_test_store ? *g_test_store : platform_store; }

static uint64_t now_ms() {
    if (g_test_clock) return g_test_clock();
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, which would cut a toast short or
    // hold it on screen.
    return (uint64_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

static void copy(char *out, size_t size, const char *text) { snprintf(out, size, "%s", text ? text : ""); }

// Accepts both separators: "roms\a.nes" and "roms/a.nes" both give "a.nes". The result points into
// path, and is empty when path ends in a separator.
static const char *file_part(const char *path) {
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// ---------------------------------------------------------------- toasts

static void toast_push(const char *title, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void toast_push(const char *title, const char *format, ...) {
    // A full ring gives up its oldest toast to make room. Clearing toast_showing makes
    // toast_timing start the clock afresh for the toast that is now oldest, instead of letting it
    // inherit the dropped one's age.
    if (g.toast_count == TOAST_SLOTS) {
        g.toast_count = TOAST_SLOTS - 1;
        g.toast_head = (g.toast_head + 1) % TOAST_SLOTS;
        g.toast_showing = 0;
    }
    // The first free slot lies count places after the head, wrapping round: with head 14 and 3
    // toasts queued, the new one goes to slot (14 + 3) % 16 = 1.
    ra_toast &t = g.toasts[(g.toast_head + g.toast_count) % TOAST_SLOTS];
    copy(t.title, sizeof t.title, title);
    va_list ap;
    va_start(ap, format);
    vsnprintf(t.text, sizeof t.text, format, ap);
    va_end(ap);
    g.toast_count++;
}

// Only the oldest toast is timed, and its time starts when it is first noticed here, not when it
// was pushed. A toast started at 1000 ms leaves on the first call at or after 5500 ms, and the
// next one then gets its own full 4500 ms.
static void toast_timing() {
    if (g.toast_count == 0) {
        g.toast_showing = 0;
        return;
    }
    uint64_t now = now_ms();
    if (!g.toast_showing) {
        g.toast_showing = 1;
        g.toast_started = now;
    } else if (now - g.toast_started >= TOAST_MS && !(g_test_keep_last_toast && g.toast_count == 1)) {
        g.toast_head = (g.toast_head + 1) % TOAST_SLOTS;
        g.toast_count--;
        g.toast_showing = g.toast_count > 0;
        g.toast_started = now;
    }
}

int ach_toast(char *title, size_t title_size, char *text, size_t text_size, double *age) {
    // A freshly pushed toast is not reported until toast_timing has put it on screen, so
    // toast_started is valid whenever an age is computed.
    if (!g.toast_showing || g.toast_count == 0) return 0;
    const ra_toast &t = g.toasts[g.toast_head];
    if (title && title_size) copy(title, title_size, t.title);
    if (text && text_size) copy(text, text_size, t.text);
    if (age) *age = (double)(now_ms() - g.toast_started) / 1000.0;
    return 1;
}

// ---------------------------------------------------------------- the login file

// Reads one line into out (at most cap - 1 characters are kept) without its
// trailing CR and LF. Returns 0 at the end of the file.
static int read_line(FILE *f, char *out, size_t cap) {
    size_t n = 0;
    int ch, any = 0;
    while ((ch = fgetc(f)) != EOF) {
        any = 1;
        if (ch == '\n') break;
        // Characters beyond the capacity are read but dropped, so an overlong line does not spill
        // into the next one. An empty line still counts as read, because its newline sets any.
        if (n + 1 < cap) out[n++] = (char)ch;
    }
    while (n > 0 && out[n - 1] == '\r') n--;
    out[n] = 0;
    return any;
}

// Reads the first two lines of the login file (511 characters each).
// Returns the number of lines read.
static int read_login_file(char user[512], char token[512]) {
    user[0] = token[0] = 0;
    if (!g.session_path[0]) return 0;
    FILE *f = nes_fopen(g.session_path, "rb");
    if (!f) return 0;
    int lines = read_line(f, user, 512);
    if (lines) lines += read_line(f, token, 512);
    fclose(f);
    return lines;
}

// Writes the login file in its current form: the user name line alone.
static int write_login_file(const char *user) {
    char line[130];
    int n = snprintf(line, sizeof line, "%s\n", user);
    // A name too long for the buffer fails the call rather than being written cut, since a cut
    // name would no longer find its token in the secret store. Names of up to 128 characters fit
    // with the newline and the terminator.
    return n > 0 && (size_t)n < sizeof line && plat_write_file_atomic(g.session_path, line, (size_t)n);
}

// Deletes the login file and removes the tokens filed under its user and the
// current one.
static void forget_stored_login() {
    // The file may name a different user from the one logged in, for instance when it could not be
    // rewritten after a login, so both names are cleared. The file is read before it is removed,
    // as it is the only record of the first name.
    char user[512], token[512];
    read_login_file(user, token);
    plat_wipe(token, sizeof token);
    if (user[0]) store().clear(user);
    if (g.client) {
        const ach_client_user *u = ach_client_get_user_info(g.client);
        if (u && u->username[0] && strcmp(u->username, user) != 0) store().clear(u->username);
    }
    if (g.session_path[0]) remove(g.session_path);
}

// ---------------------------------------------------------------- library hooks

static uint32_t read_memory(uint32_t address, uint8_t *buffer, uint32_t count, ach_client *) {
    // Reads stop at the end of the 16-bit address space, and the count returned tells the client
    // how much it got: 4 bytes asked at 0xFFFE give 2.
    uint32_t i = 0;
    for (; i < count && address + i <= 0xFFFF; i++) buffer[i] = nes_peek((uint16_t)(address + i));
    return i;
}

static void server_call(const ach_client_request *request, ach_client_server_callback callback, void *data,
                        ach_client *) {
    // The call is stamped with the client's current generation, which ach_pump later compares when
    // it delivers the answers.
    ach_server_call(request, callback, data, g.client_gen, g.user_agent);
}

static void log_message(const char *message, const ach_client *) {
    printf("[ra] %s\n", message);
    fflush(stdout);
}

// Name and points are set to empty and 0 first, so callers may print them without a logged-in
// user. The score follows the hardcore flag, as the service keeps separate hardcore and softcore
// totals.
static void user_name_and_points(char *name, size_t size, uint32_t *points) {
    const ach_client_user *u = g.client ? ach_client_get_user_info(g.client) : nullptr;
    *points = 0;
    name[0] = 0;
    if (!u) return;
    copy(name, size, u->display_name[0] ? u->display_name : u->username);
    *points = ach_client_get_hardcore_enabled(g.client) ? u->score : u->score_softcore;
}

// The client's title wins once it has one; until then the title stored by ach_load_game, or the
// file name it fell back to, is shown.
static const char *game_title() {
    const ach_client_game *game = g.client ? ach_client_get_game_info(g.client) : nullptr;
    return game && game->title[0] ? game->title : g.game_title;
}

static void event_handler(const ach_client_event *e, ach_client *) {
    switch (e->type) {
    case ACH_EVENT_ACHIEVEMENT_TRIGGERED:
        if (e->achievement)
            toast_push("Achievement Unlocked", "%s (+%u)", e->achievement->title ? e->achievement->title : "",
                       e->achievement->points);
        break;
    case ACH_EVENT_LEADERBOARD_STARTED:
        if (e->leaderboard) toast_push("Leaderboard attempt started", "%s", e->leaderboard->title);
        break;
    case ACH_EVENT_LEADERBOARD_SUBMITTED:
        if (!e->leaderboard) break;
        if (e->leaderboard->tracker_value && e->leaderboard->tracker_value[0])
            toast_push("Leaderboard submitted", "%s: %s", e->leaderboard->title, e->leaderboard->tracker_value);
        else
            toast_push("Leaderboard submitted", "%s", e->leaderboard->title);
        break;
    // Only noted here, in the middle of a client callback; the main loop collects it through
    // ach_take_reset_request and carries out the reset itself.
    case ACH_EVENT_RESET: g.reset_request = 1; break;
    case ACH_EVENT_GAME_COMPLETED: toast_push("Mastered!", "%s: every achievement unlocked", game_title()); break;
    case ACH_EVENT_SERVER_ERROR: {
        const ach_client_server_error *err = e->server_error;
        const char *message = err && err->error_message && err->error_message[0] ? err->error_message
                                                                                 : "unknown error";
        if (err && err->api && err->api[0])
            snprintf(g.server_error, sizeof g.server_error, "%s (%s)", message, err->api);
        else
            copy(g.server_error, sizeof g.server_error, message);
        toast_push("Server error", "%s", message);
        break;
    }
    case ACH_EVENT_DISCONNECTED:
        g.offline = 1;
        toast_push("Offline", "unlocks will be sent when the connection returns");
        break;
    case ACH_EVENT_RECONNECTED:
        g.offline = 0;
        toast_push("Reconnected", "pending unlocks have been sent");
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- login

static void free_rom_data() {
    free(g.rom_data);
    g.rom_data = nullptr;
}

// Drops the running load but keeps the player's game request: pending is restored from valid, so
// the same game loads again after the next login. The raised load_gen turns the dropped load's
// late callback into a no-op.
static void abandon_load() {
    g.load_gen++;
    g.game_state = 0;
    g.game_error[0] = 0;
    g.load_in_progress = 0;
    free_rom_data();
    g.game_request_pending = g.game_request_valid;
    g.offline = 0;
    g.server_error[0] = 0;
}

static void login_callback(int result, const char *error_message, ach_client *, void *user_data) {
    // A result of a login that has since been replaced must not touch the state of the newer one.
    if ((int)(intptr_t)user_data != g.login_gen) return;
    if (result == 0) {
        g.login_error[0] = g.server_error[0] = 0;
        g.login_state = 0;
        char name[128];
        uint32_t points;
        user_name_and_points(name, sizeof name, &points);
        const ach_client_user *u = ach_client_get_user_info(g.client);
        if (g.session_path[0] && u && u->username[0] && u->token[0]) {
            int file_ok = write_login_file(u->username);
            if (!file_ok) printf("[ra] could not write the session file\n");
            int kept = store().store(u->username, u->token);
            if (!kept) printf("[ra] could not keep the login token: no secret store answered; log in again next time\n");
            // The token is looked up by the name in the login file, so a stored token counts as
            // saved only when that file was written too.
            if (file_ok) g.token_saved = kept;
            fflush(stdout);
        }
        toast_push("Logged in", "%s, %u points", name, points);
        // Covers a game requested before the login, and one whose earlier load failed; ach_pump
        // starts the load.
        if (g.game_request_valid) g.game_request_pending = 1;
        return;
    }
    if (result == ACH_ABORTED) {
        g.login_state = 0;
        return;
    }
    g.login_state = 2;
    copy(g.login_error, sizeof g.login_error,
         error_message && error_message[0] ? error_message : ach_client_error_str(result));
    // Only a refused token erases the stored login. A network failure keeps it for the next start,
    // and a mistyped password leaves it alone, because that secret did not come from the store.
    if (g.login_with_token &&
        (result == ACH_ACCESS_DENIED || result == ACH_INVALID_CREDENTIALS || result == ACH_EXPIRED_TOKEN)) {
        g.token_saved = 0;
        forget_stored_login();
    }
}

static void begin_login(const char *user, const char *secret, int with_token) {
    // An earlier user or a login in progress is dropped first. This comes before the new state is
    // set, so that anything the logout reports to login_callback cannot overwrite it.
    if (ach_client_get_user_info(g.client) || g.login_state == 1) {
        ach_client_logout(g.client);
        abandon_load();
    }
    // All login state is set before the client is called, because the callback can arrive during
    // the call: ach_server_call answers at once when it cannot allocate a job.
    g.login_gen++;
    g.login_with_token = with_token;
    g.login_state = 1;
    g.login_error[0] = 0;
    copy(g.login_user, sizeof g.login_user, user);
    void *gen = (void *)(intptr_t)g.login_gen;
    if (with_token)
        ach_client_begin_login_with_token(g.client, user, secret, login_callback, gen);
    else
        ach_client_begin_login_with_password(g.client, user, secret, login_callback, gen);
}

void ach_login(const char *user, const char *password) {
    if (!g.client) return;
    // Rejected input only shows an error; a user who is already logged in stays logged in.
    if (!user || !*user || !password || !*password) {
        g.login_state = 2;
        copy(g.login_error, sizeof g.login_error, "a user name and password are required");
        return;
    }
    begin_login(user, password, 0);
}

void ach_logout() {
    if (g.client) {
        // The stored login goes first, while the client can still name its user. The branch
        // without a client serves a logout after ach_shutdown, which leaves session_path set.
        if (g.session_path[0]) forget_stored_login();
        ach_client_logout(g.client);
        abandon_load();
    } else if (g.session_path[0]) {
        forget_stored_login();
    }
    g.login_error[0] = g.login_user[0] = 0;
    g.login_state = 0;
    g.token_saved = 0;
}

int ach_token_saved() { return g.token_saved; }

int ach_logged_in() { return g.client && ach_client_get_user_info(g.client) ? 1 : 0; }

const char *ach_username() {
    const ach_client_user *u = g.client ? ach_client_get_user_info(g.client) : nullptr;
    return u ? u->username : "";
}

// Step 9 of the start: the stored login. A token found in the file itself
// (the older form) moves into the secret store, and the file is rewritten
// without it whether or not the store took it.
static void resume_stored_login() {
    char user[512], token[512];
    int lines = read_login_file(user, token);
    if (lines == 0 || !user[0]) {
        plat_wipe(token, sizeof token);
        return;
    }
    // Cuts the name to the 127 characters that login_user can hold.
    user[127] = 0;
    int kept = 0;
    if (token[0]) {
        // The result only decides what token_saved reports. When the store refuses the token, this
        // run still logs in with the copy in memory, and login_callback offers the store the token
        // again after a success.
        kept = store().store(user, token);
        if (!kept) printf("[ra] could not keep the login token: no secret store answered; log in again next time\n");
        if (!write_login_file(user)) printf("[ra] could not write the session file\n");
        fflush(stdout);
    } else {
        // token is empty at this point, so a lookup that finds nothing and writes nothing leaves
        // it empty and no login is started.
        kept = store().lookup(user, token, 256);
    }
    token[255] = 0;
    if (token[0]) {
        g.token_saved = kept;
        begin_login(user, token, 1);
    }
    plat_wipe(token, sizeof token);
}

// ---------------------------------------------------------------- start and stop

static void reset_state() {
    // Leaves the generation counters, the requested game, the hardcore wish and the session path
    // alone. The counters must not restart, or an old callback could match a new number.
    g.login_state = 0;
    g.login_error[0] = g.login_user[0] = 0;
    g.token_saved = g.login_with_token = 0;
    g.game_state = 0;
    g.game_error[0] = 0;
    g.load_in_progress = 0;
    free_rom_data();
    g.server_error[0] = 0;
    g.offline = g.reset_request = 0;
    g.toast_head = g.toast_count = g.toast_showing = 0;
}

int ach_available() { return 1; }

int ach_init(const char *data_dir) {
    if (g.client) return 0;
    // A null data_dir leaves the bare file name, relative to the working directory. A path that
    // does not fit is refused instead of cut, since a cut path would name another file.
    int n = snprintf(g.session_path, sizeof g.session_path, "%sretroachievements.txt", data_dir ? data_dir : "");
    if (n < 0 || (size_t)n >= sizeof g.session_path) {
        g.session_path[0] = 0;
        return -1;
    }
    ach_server_start();
    g.client_gen++;
    http_init(nullptr);
    // The library's own https host, unless a test named its loopback service.
    rc_api_set_host(g_test_host[0] ? g_test_host : nullptr);
    g.client = ach_client_create(read_memory, server_call);
    if (!g.client) return -1;
    ach_client_enable_logging(g.client, 3, log_message);
    ach_client_set_event_handler(g.client, event_handler);
    ach_client_set_time_function(g.client, g_test_clock);
    ach_client_set_hardcore_enabled(g.client, g.hardcore_wanted);
    char clause[64] = "";
    ach_client_get_user_agent_clause(g.client, clause, sizeof clause);
    // Has to be ready before resume_stored_login, whose login request already goes out through
    // server_call with this text.
    snprintf(g.user_agent, sizeof g.user_agent, "%s %s", update_user_agent(), clause);
    reset_state();
    // A game requested before the start, or left over from before a shutdown, is loaded as soon as
    // a login succeeds.
    g.game_request_pending = g.game_request_valid;
    resume_stored_login();
    return 0;
}

void ach_shutdown() {
    // The server side stops before the client is destroyed: finished answers are discarded and
    // running exchanges cancelled, so no answer is delivered to a client that is gone. reset_state
    // comes last, freeing the dump only after its user has been destroyed.
    ach_server_stop();
    if (g.client) ach_client_destroy(g.client);
    g.client = nullptr;
    g.client_gen++;
    reset_state();
}

// ---------------------------------------------------------------- games

static void load_callback(int result, const char *error_message, ach_client *, void *user_data) {
    // Past this check the result belongs to the current load, so the dump freed below is the one
    // that load was given, not a newer one.
    if ((int)(intptr_t)user_data != g.load_gen) return;
    g.load_in_progress = 0;
    free_rom_data();
    const char *why = error_message && error_message[0] ? error_message : ach_client_error_str(result);
    switch (result) {
    case 0: {
        g.game_error[0] = g.server_error[0] = 0;
        g.game_state = 0;
        ach_client_game_summary s;
        ach_client_get_user_game_summary(g.client, &s);
        toast_push(game_title(), "%u of %u achievements unlocked, %u points", s.num_unlocked_achievements,
                   s.num_core_achievements, s.points_unlocked);
        break;
    }
    case ACH_NO_GAME_LOADED:
        g.game_state = 2;
        copy(g.game_error, sizeof g.game_error, "this ROM is not in the RetroAchievements database");
        toast_push("RetroAchievements", "this ROM is not in the database");
        break;
    case ACH_ABORTED: g.game_state = 0; break;
    case ACH_LOGIN_REQUIRED:
        g.game_state = 0;
        // The request goes back to waiting instead of failing; start_pending_load picks it up once
        // a user is logged in.
        g.game_request_pending = 1;
        break;
    default:
        g.game_state = 2;
        snprintf(g.game_error, sizeof g.game_error, "could not load the achievement set: %s", why);
        break;
    }
}

static void start_pending_load() {
    // Called on every pump, so it returns early unless a request waits, no load is running and a
    // user is logged in.
    if (!g.client || !g.game_request_pending || g.load_in_progress || !ach_client_get_user_info(g.client)) return;
    // Cleared before the file is read, so an unreadable dump is reported once and not tried again
    // on every pump.
    g.game_request_pending = 0;
    uint8_t *data = nullptr;
    long size = 0;
    FILE *f = nes_fopen(g.game_path, "rb");
    // data ends up non-null only when the whole file was read. A failed seek, an empty file or a
    // failed allocation ends the chain with data still null; a short read enters the body, which
    // frees the buffer.
    if (f && fseek(f, 0, SEEK_END) == 0 && (size = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0 &&
        (data = (uint8_t *)malloc((size_t)size)) && fread(data, 1, (size_t)size, f) != (size_t)size) {
        free(data);
        data = nullptr;
    }
    if (f) fclose(f);
    if (!data) {
        g.game_state = 2;
        // The 200-character limit keeps the message within game_error: 15 characters of text plus
        // 200 of name fit in 256.
        snprintf(g.game_error, sizeof g.game_error, "could not read %.200s", file_part(g.game_path));
        return;
    }
    free_rom_data();
    g.rom_data = data;
    // The state is complete before the client is called, so a load_callback that runs during the
    // call finds its own generation and its result is not overwritten afterwards.
    g.load_gen++;
    g.game_state = 1;
    g.game_error[0] = 0;
    g.load_in_progress = 1;
    ach_client_begin_identify_and_load_game(g.client, ACH_CONSOLE_NES, g.game_path, data, (size_t)size,
                                            load_callback, (void *)(intptr_t)g.load_gen);
}

void ach_load_game(const char *path, const char *title) {
    if (!path || !*path) {
        ach_unload_game();
        return;
    }
    copy(g.game_path, sizeof g.game_path, path);
    copy(g.game_title, sizeof g.game_title, title && *title ? title : file_part(path));
    // Disowns a load still running for the previous game. Clearing load_in_progress below is
    // needed too, or start_pending_load would hold the new request back for a callback that is now
    // ignored.
    g.load_gen++;
    g.game_request_valid = g.game_request_pending = 1;
    g.load_in_progress = g.game_state = 0;
    g.game_error[0] = 0;
    start_pending_load();
}

void ach_unload_game() {
    // Raised before the client unloads, so that a load cut off by it cannot report into the
    // cleared state. The dump is freed only after the client has let go of the game.
    g.load_gen++;
    g.game_request_pending = g.game_request_valid = g.load_in_progress = g.game_state = 0;
    g.game_error[0] = g.game_title[0] = g.game_path[0] = 0;
    if (g.client) ach_client_unload_game(g.client);
    free_rom_data();
}

// ---------------------------------------------------------------- the loop

void ach_reset() {
    if (g.client) ach_client_reset(g.client);
}

void ach_frame() {
    if (g.client) ach_client_do_frame(g.client);
}

void ach_pump() {
    // Delivery comes first because a login answer can set game_request_pending, which
    // start_pending_load then serves in the same pump. toast_timing runs last, so a toast raised
    // by an answer can go on screen at once. Without a client, -1 frees finished calls unanswered.
    ach_server_deliver(g.client ? g.client_gen : -1);
    if (g.client) {
        ach_client_idle(g.client);
        start_pending_load();
    }
    toast_timing();
}

void ach_set_hardcore(int flag) {
    g.hardcore_wanted = flag != 0;
    if (g.client) ach_client_set_hardcore_enabled(g.client, g.hardcore_wanted);
}

int ach_hardcore() { return g.client ? ach_client_get_hardcore_enabled(g.client) : g.hardcore_wanted; }

int ach_take_reset_request() {
    int r = g.reset_request;
    g.reset_request = 0;
    return r;
}

// ---------------------------------------------------------------- status

const char *ach_status() {
    // The text lives in g.status and is overwritten by the next call, so a caller that keeps it
    // must copy it.
    char *s = g.status;
    size_t n = sizeof g.status;
    if (!g.client) {
        snprintf(s, n, "RetroAchievements client is not running");
    } else if (g.offline) {
        // The first matching case wins: connection trouble hides the login state, and the login
        // state hides the game.
        snprintf(s, n, "Offline: unlocks will be sent when the connection returns");
    } else if (g.server_error[0]) {
        snprintf(s, n, "Server error: %s", g.server_error);
    } else if (!ach_client_get_user_info(g.client)) {
        if (g.login_state == 1 && g.login_user[0])
            snprintf(s, n, "Logging in as %s...", g.login_user);
        else if (g.login_state == 1)
            snprintf(s, n, "Logging in...");
        else if (g.login_state == 2)
            snprintf(s, n, "Login failed: %s", g.login_error);
        else
            snprintf(s, n, "Not logged in");
    } else {
        char name[128];
        uint32_t points;
        user_name_and_points(name, sizeof name, &points);
        ach_client_game_summary sum;
        ach_client_get_user_game_summary(g.client, &sum);
        // With a game loaded, the points shown are those unlocked in that game; the other lines
        // show the account's total.
        if (ach_client_is_game_loaded(g.client))
            snprintf(s, n, "Logged in as %s - %s: %u/%u achievements, %u points", name, game_title(),
                     sum.num_unlocked_achievements, sum.num_core_achievements, sum.points_unlocked);
        else if (g.game_state == 1)
            snprintf(s, n, "Logged in as %s (%u points) - identifying %s...", name, points, g.game_title);
        else if (g.game_state == 2)
            snprintf(s, n, "Logged in as %s (%u points) - %s", name, points, g.game_error);
        else
            snprintf(s, n, "Logged in as %s (%u points) - no game loaded", name, points);
    }
    return s;
}

int ach_game_progress(uint32_t *unlocked, uint32_t *total, uint32_t *points) {
    // Zeroed so that the outputs below receive 0s when there is no loaded game.
    ach_client_game_summary s{};
    int ok = g.client && ach_client_is_game_loaded(g.client);
    if (ok) ach_client_get_user_game_summary(g.client, &s);
    if (unlocked) *unlocked = s.num_unlocked_achievements;
    if (total) *total = s.num_core_achievements;
    if (points) *points = s.points_unlocked;
    return ok;
}

// ---------------------------------------------------------------- test hooks

int ach_test_set_host(const char *https_origin) {
    if (!https_origin) {
        g_test_host[0] = 0;
        return 1;
    }
    size_t n = strlen(https_origin);
    if (strncmp(https_origin, "https://", 8) != 0 || n <= 8 || n >= sizeof g_test_host) return 0;
    copy(g_test_host, sizeof g_test_host, https_origin);
    return 1;
}

void ach_test_set_token_store(const ach_token_store *s) { g_test_store = s; }

void ach_test_set_clock(uint64_t (*clock)()) {
    g_test_clock = clock;
    // A running client is switched over at once; otherwise ach_init passes the clock on when it
    // creates one.
    if (g.client) ach_client_set_time_function(g.client, clock);
}

void ach_test_keep_last_toast(int keep) { g_test_keep_last_toast = keep; }
