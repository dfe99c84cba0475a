// Fuzz target for the achievement client's handling of server answers: any
// body with any status, given as the answer to one step (the login, a step of
// the game's load, or an unlock's submission) after valid answers to the steps
// before it. The client must not crash or read outside the body (an exact-size
// copy), must finish the step it was on, and must report failures with a
// printable reason.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "online/ach_client.h"

static void check(bool ok) {
    if (!ok) __builtin_trap();
}

namespace {
struct pending {
    ach_client_server_callback cb = nullptr;
    void *data = nullptr;
    std::string post;
};
pending g_call;
int g_results, g_last_result;
uint8_t g_mem;
}  // namespace

static void server_call(const ach_client_request *r, ach_client_server_callback cb, void *data, ach_client *) {
    check(!g_call.cb);
    g_call = {cb, data, r->post_data ? r->post_data : ""};
}

static uint32_t read_memory(uint32_t, uint8_t *buffer, uint32_t count, ach_client *) {
    for (uint32_t i = 0; i < count; i++) buffer[i] = g_mem;
    return count;
}

static void done(int result, const char *message, ach_client *, void *) {
    g_results++;
    g_last_result = result;
    if (result != 0) {
        check(message != nullptr);
        for (const char *p = message; *p; p++) check(*p >= 0x20 && *p < 0x7F);
    }
}

static void on_event(const ach_client_event *e, ach_client *) {
    if (e->type == ACH_EVENT_SERVER_ERROR) {
        check(e->server_error && e->server_error->error_message);
        for (const char *p = e->server_error->error_message; *p; p++) check(*p >= 0x20 && *p < 0x7F);
    }
}

// Answers the waiting request with body and status; the body is an exact-size
// copy with no NUL after it.
static void answer(const char *body, size_t size, int status) {
    check(g_call.cb != nullptr);
    pending p = g_call;
    g_call = pending{};
    std::vector<char> copy(body, body + size);
    ach_client_response r{copy.data(), copy.size(), status};
    p.cb(&r, p.data);
}

static void answer(const std::string &body) { answer(body.data(), body.size(), 200); }

static const char *const valid[] = {
    "{\"Success\":true,\"User\":\"U\",\"Token\":\"T\",\"Score\":1,\"SoftcorePoints\":2,\"Messages\":0,"
    "\"DisplayName\":\"D\"}",
    "{\"Success\":true,\"GameID\":5}",
    "{\"Success\":true,\"PatchData\":{\"ID\":5,\"Title\":\"G\",\"ConsoleID\":7,\"ImageIcon\":\"/i.png\","
    "\"Achievements\":[{\"ID\":1,\"MemAddr\":\"0xH0000=1\",\"Title\":\"A\",\"Description\":\"d\",\"Points\":5,"
    "\"Author\":\"a\",\"BadgeName\":\"1\",\"Flags\":3,\"Created\":1,\"Modified\":1}],\"Leaderboards\":[]}}",
    "{\"Success\":true}",
    "{\"Success\":true,\"UserUnlocks\":[]}",
    "{\"Success\":true,\"UserUnlocks\":[]}",
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    static const int statuses[] = {200, 401, 403, 404, 429, 500, 503, -1, -2};
    int step = data[0] % 7;  // 0 login ... 5 softcore unlocks, 6 the unlock's submission
    int status = statuses[data[1] % (sizeof statuses / sizeof statuses[0])];
    const char *body = (const char *)data + 2;
    size_t len = size - 2;

    g_call = pending{};
    g_results = 0;
    g_mem = 0;
    ach_client *c = ach_client_create(read_memory, server_call);
    ach_client_set_event_handler(c, on_event);
    ach_client_set_hardcore_enabled(c, 0);
    ach_client_begin_login_with_password(c, "U", "P", done, nullptr);
    for (int i = 0; i < step && i < 6; i++) {
        answer(valid[i]);
        if (i == 0) {
            check(ach_client_get_user_info(c) != nullptr);
            static const uint8_t rom[32] = {'N', 'E', 'S', 0x1A};
            ach_client_begin_identify_and_load_game(c, ACH_CONSOLE_NES, "g.nes", rom, sizeof rom, done, nullptr);
        }
    }
    if (step < 6) {
        int before = g_results;
        answer(body, len, status);
        // The step ended (a result came) or the chain went on to the next request.
        check(g_results == before + 1 || g_call.cb != nullptr);
        if (step == 0) check((g_last_result == 0) == (ach_client_get_user_info(c) != nullptr));
    } else {
        check(ach_client_is_game_loaded(c));
        ach_client_do_frame(c);
        g_mem = 1;
        ach_client_do_frame(c);
        check(g_call.post.rfind("r=awardachievement", 0) == 0);
        answer(body, len, status);
        ach_client_idle(c);
    }
    ach_client_destroy(c);
    return 0;
}
