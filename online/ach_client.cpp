// The achievement client: its record, the server calls, logging and events,
// the user's login and logout.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <rcheevos/rc_api_user.h>

#include "online/ach_client_shared.h"
#include "online/json.h"
#include "platform/plat_wipe.h"

// Owns the client's life, carries requests to the service and back, and keeps the user's login. A
// login goes through begin_login, which builds the request, to ach_send, which lists a call record
// and hands the request to the caller's transport. The answer returns through on_answer, which
// frees that record and passes the text on by kind, here to login_answer. Sequence numbers tie an
// answer to the login that asked for it, so an abandoned one is ignored. Request buffers and
// answer bodies can hold credentials, so they are wiped before they are freed.
static uint64_t steady_ms() {
    using namespace std::chrono;
    // steady_clock does not jump when the system time is set, so differences between two readings
    // stay usable as waiting times.
    return (uint64_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

ach_client *ach_client_create(ach_client_read_memory read_memory, ach_client_server_call server_call) {
    if (!read_memory || !server_call) return nullptr;
    ach_client *c = new (std::nothrow) ach_client;
    if (!c) return nullptr;
    c->read_memory = read_memory;
    c->server_call = server_call;
    c->now_ms = steady_ms;
    rc_runtime_init(&c->runtime);
    return c;
}

// The token is overwritten over its whole array, while the names are only emptied by ending them
// at the first byte.
static void forget_user(ach_client *c) {
    plat_wipe(c->token, sizeof c->token);
    c->username[0] = c->display_name[0] = 0;
    c->score = c->score_softcore = 0;
    c->logged_in = 0;
}

void ach_client_destroy(ach_client *c) {
    if (!c) return;
    ach_game_clear(c);
    rc_runtime_destroy(&c->runtime);
    forget_user(c);
    // Calls still unanswered are freed without calling anyone back. Their addresses were given to
    // the transport as callback data, so an answer delivered after this would use freed memory.
    while (ach_call *call = c->calls) {
        c->calls = call->next;
        delete call;
    }
    delete c;
}

void ach_client_enable_logging(ach_client *c, int level, ach_client_log callback) {
    if (!c) return;
    c->log_level = level;
    c->log = callback;
}

void ach_client_set_event_handler(ach_client *c, ach_client_event_handler handler) {
    if (c) c->event_handler = handler;
}

void ach_client_set_time_function(ach_client *c, uint64_t (*now_ms)()) {
    // Null restores the default clock instead of being stored, so ach_now can call the pointer
    // without a check.
    if (c) c->now_ms = now_ms ? now_ms : steady_ms;
}

size_t ach_client_get_user_agent_clause(const ach_client *, char *buffer, size_t size) {
    int n = snprintf(buffer, size, "rcheevos/10.6");
    // snprintf returns the full length, 13 here, even when the text was cut. With size 8 the
    // buffer holds 7 characters and 7 is returned; with size 0 nothing is written and the result
    // is 0.
    return n < 0 ? 0 : (size_t)n < size ? (size_t)n : size ? size - 1 : 0;
}

void ach_log(const ach_client *c, int level, const char *format, ...) {
    // A lower level is more serious: with log_level 2, a level 3 line is dropped before any
    // formatting. Lines that pass are cut to 511 characters.
    if (!c || !c->log || level > c->log_level) return;
    char line[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    c->log(line, c);
}

void ach_raise(ach_client *c, const ach_client_event &e) {
    if (c->event_handler) c->event_handler(&e, c);
}

uint64_t ach_now(const ach_client *c) { return c->now_ms(); }

// Walks the chain of chunks and wipes each from data to end, its whole capacity and not just the
// part written. It must run before the rc_api destroy call, which frees the chained chunks. A
// zeroed buffer has a null end and is skipped.
void ach_wipe_buffer(rc_api_buffer_t *buffer) {
    for (rc_api_buffer_t *b = buffer; b; b = b->next)
        if (b->end && b->end > b->data) plat_wipe(b->data, (size_t)(b->end - b->data));
}

const char *ach_client_error_str(int result) {
    switch (result) {
    case ACH_API_FAILURE: return "API failure";
    case ACH_LOGIN_REQUIRED: return "Login required";
    case ACH_NO_GAME_LOADED: return "No game loaded";
    case ACH_HARDCORE_DISABLED: return "Hardcore disabled";
    case ACH_ABORTED: return "Aborted";
    case ACH_NO_RESPONSE: return "No response from server";
    case ACH_ACCESS_DENIED: return "Access denied";
    case ACH_INVALID_CREDENTIALS: return "Invalid credentials";
    case ACH_EXPIRED_TOKEN: return "Expired token";
    default: return rc_error_str(result);
    }
}

// ---------------------------------------------------------------- calls

static void login_answer(ach_client *c, uint32_t seq, const char *body, ach_answer a);

// Answers one call: the server-call function's callback.
static void on_answer(const ach_client_response *r, void *data) {
    // data is the record ach_send listed. It is freed here, so the transport must answer each call
    // exactly once.
    ach_call *call = (ach_call *)data;
    ach_client *c = call->client;
    for (ach_call **p = &c->calls; *p; p = &(*p)->next)
        if (*p == call) {
            *p = call->next;
            break;
        }
    // Kind and sequence are copied out and the record is unlinked and freed before the dispatch,
    // so a handler that sends another request finds the list consistent.
    ach_call_kind kind = call->kind;
    uint32_t seq = call->seq;
    delete call;

    // The parsers read NUL-terminated text; the copy may hold a token.
    size_t len = r && r->body ? r->body_length : 0;
    char *body = (char *)malloc(len + 1);
    ach_answer a{};
    // Stands in for a null response, so that it is judged as a client error with an empty body.
    ach_client_response none{nullptr, 0, ACH_STATUS_CLIENT_ERROR};
    if (!body) {
        a.result = RC_OUT_OF_MEMORY;
        snprintf(a.message, sizeof a.message, "out of memory");
    } else {
        if (len) memcpy(body, r->body, len);
        body[len] = 0;
        ach_answer_check(r ? r : &none, body, &a);
    }
    const char *text = body ? body : "";
    if (kind == CALL_LOGIN)
        login_answer(c, seq, text, a);
    else if (kind == CALL_SUBMISSION)
        ach_queue_answer(c, seq, text, a);
    else
        ach_game_answer(c, kind, seq, text, a);
    if (body) {
        plat_wipe(body, len);
        free(body);
    }
}

// Takes over the request and destroys it on every path. It returns 0 only when no call record
// could be allocated, and then no answer follows. Otherwise it returns 1 and the outcome comes
// through on_answer, possibly before this returns. A builder's failure code in rc is reported that
// way too, so callers need no separate path for it.
int ach_send(ach_client *c, int rc, rc_api_request_t *request, ach_call_kind kind, uint32_t seq) {
    ach_call *call = new (std::nothrow) ach_call{c, kind, seq, c->calls};
    if (!call) {
        ach_wipe_buffer(&request->buffer);
        rc_api_destroy_request(request);
        return 0;
    }
    c->calls = call;
    // The service is reached only over https, whatever host rc_api was given.
    const char *refusal = nullptr;
    if (rc != RC_OK)
        refusal = ach_client_error_str(rc);
    else if (!request->url || strncmp(request->url, "https://", 8) != 0)
        refusal = "the service's address is not https";
    if (refusal) {
        ach_log(c, 1, "Request not sent: %s", refusal);
        // The refusal text serves as the body of a made-up client error, so a request that was not
        // sent takes the same route as a failed one.
        ach_client_response r{refusal, strlen(refusal), ACH_STATUS_CLIENT_ERROR};
        on_answer(&r, call);
    } else {
        ach_client_request r{request->url, request->post_data, "application/x-www-form-urlencoded"};
        c->server_call(&r, on_answer, call, c);
    }
    // The URL and parameters live in this buffer, so a transport that works later must have copied
    // them before server_call returned.
    ach_wipe_buffer(&request->buffer);
    rc_api_destroy_request(request);
    return 1;
}

// ---------------------------------------------------------------- login

static void copy_text(char *out, size_t size, const char *text) { snprintf(out, size, "%s", text ? text : ""); }

// A user name or token goes into a line of the login file and into the secret
// store: it must be non-empty, fit, and hold no control characters.
static bool usable_field(const char *text, size_t cap) {
    if (!text || !*text) return false;
    size_t n = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++, n++)
        if (*p < 0x20 || *p == 0x7F) return false;
    // cap counts the terminator: a 32-byte field takes at most 31 characters. Longer text is
    // refused because copy_text would silently cut it.
    return n < cap;
}

static void begin_login(ach_client *c, const char *user, const char *password, const char *token,
                        ach_client_callback cb, void *ud) {
    if (!c) return;
    // Logging out comes before the argument check, so even a call rejected below ends the current
    // session, its game and its waiting submissions.
    if (c->logged_in || c->login_seq) ach_client_logout(c);
    if (!user || !*user || strlen(user) >= sizeof c->username || ((!password || !*password) && (!token || !*token))) {
        if (cb) cb(RC_INVALID_STATE, "a user name and a password or token are required", c, ud);
        return;
    }
    uint32_t seq = c->next_seq++;
    // The login's state is stored before sending, because ach_send may deliver the answer before
    // it returns and login_answer compares against login_seq.
    c->login_seq = seq;
    c->login_cb = cb;
    c->login_ud = ud;
    rc_api_login_request_t params{};
    params.username = user;
    // A password wins when both are given; the token is used only without one.
    if (password && *password)
        params.password = password;
    else
        params.api_token = token;
    rc_api_request_t request;
    memset(&request, 0, sizeof request);
    int rc = rc_api_init_login_request(&request, &params);
    ach_log(c, 3, "Logging in %s (with a %s)", user, params.password ? "password" : "token");
    if (!ach_send(c, rc, &request, CALL_LOGIN, seq)) {
        c->login_seq = 0;
        if (cb) cb(RC_OUT_OF_MEMORY, "out of memory", c, ud);
    }
}

void ach_client_begin_login_with_password(ach_client *c, const char *user, const char *password,
                                          ach_client_callback cb, void *ud) {
    begin_login(c, user, password, nullptr, cb, ud);
}

void ach_client_begin_login_with_token(ach_client *c, const char *user, const char *token, ach_client_callback cb,
                                       void *ud) {
    begin_login(c, user, nullptr, token, cb, ud);
}

// The softcore score, which rc_api's login parser does not read.
static uint32_t softcore_points(const char *body) {
    const char *end = body + strlen(body);
    const char *p = body;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) p++;
    int64_t v = 0;
    const char *at = json_member(p, end, "SoftcorePoints");
    // A missing or oversized value counts as 0 points and does not fail the login.
    if (!at || !json_int64(at, end, &v) || v > UINT32_MAX) return 0;
    return (uint32_t)v;
}

static void login_answer(ach_client *c, uint32_t seq, const char *body, ach_answer a) {
    // If login 5 was replaced by login 6, the answer to 5 differs from login_seq and is dropped,
    // leaving login 6 pending. After a logout login_seq is 0.
    if (seq != c->login_seq) return;  // abandoned
    ach_client_callback cb = c->login_cb;
    void *ud = c->login_ud;
    // Cleared before the callback runs, so the callback may start a new login without it being
    // taken for one under way or overwritten afterwards.
    c->login_seq = 0;
    c->login_cb = nullptr;
    if (a.result == 0) {
        rc_api_login_response_t resp;
        memset(&resp, 0, sizeof resp);
        int rc = rc_api_process_login_response(&resp, body);
        ach_answer_parsed(rc, &resp.response, &a);
        if (a.result == 0) {
            // Both fields are checked before either is copied, so a refused answer leaves no
            // half-filled user.
            if (!usable_field(resp.username, sizeof c->username) || !usable_field(resp.api_token, sizeof c->token)) {
                a.result = RC_MISSING_VALUE;
                snprintf(a.message, sizeof a.message, "the login answer has no usable user name or token");
            } else {
                copy_text(c->username, sizeof c->username, resp.username);
                ach_printable(c->display_name, sizeof c->display_name, resp.display_name ? resp.display_name : "",
                              resp.display_name ? strlen(resp.display_name) : 0);
                copy_text(c->token, sizeof c->token, resp.api_token);
                c->score = resp.score;
                c->score_softcore = softcore_points(body);
                c->logged_in = 1;
            }
        }
        // The parsed strings point into this buffer, so it is wiped and released only after they
        // have been copied into the client.
        ach_wipe_buffer(&resp.response.buffer);
        rc_api_destroy_login_response(&resp);
    }
    if (a.result != 0) {
        ach_log(c, 1, "Login failed: %s", a.message);
        if (cb) cb(a.result, a.message, c, ud);
        return;
    }
    ach_log(c, 3, "Logged in as %s (%u points)", c->username, c->score);
    if (cb) cb(RC_OK, nullptr, c, ud);
}

void ach_client_logout(ach_client *c) {
    if (!c) return;
    // Zeroing the sequence is what abandons a pending login: its answer may still arrive, but
    // login_answer discards it.
    c->login_seq = 0;
    c->login_cb = nullptr;
    ach_client_unload_game(c);
    ach_queue_clear(c);
    if (c->logged_in) ach_log(c, 3, "Logged out %s", c->username);
    forget_user(c);
}

const ach_client_user *ach_client_get_user_info(const ach_client *c) {
    if (!c || !c->logged_in) return nullptr;
    // The const is cast away only to refill the record kept inside the client. The result points
    // at the client's own arrays, so it must not outlive the client, and its scores are those at
    // the time of the call.
    ach_client *w = (ach_client *)c;
    w->user_info = {c->display_name, c->username, c->token, c->score, c->score_softcore};
    return &w->user_info;
}

int ach_client_get_hardcore_enabled(const ach_client *c) { return c ? c->hardcore : 0; }
