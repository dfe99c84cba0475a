/*
 * Plays the server side of an achievement service: it answers form-encoded POST requests to
 * /dorequest.php with JSON. A request is decoded and logged first, then gets the next reply a test
 * has queued for its kind, or else one built from the object's account data, games and unlock
 * sets. Awards change the unlock sets, so later unlock lists and repeated awards depend on what
 * came before. One mutex covers the log and the queues, whether they are reached from a request or
 * from a test's own call.
 */
#include "fake_ra.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Escapes only the quote and the backslash, so a"b becomes "a\"b" with its outer quotes. Control
// characters pass through as they are, so texts given here must not contain them if the JSON is to
// stay valid.
std::string json_text(const std::string &s) {
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + "\"";
}

test_reply json(int status, const std::string &body) {
    test_reply r;
    r.status = status;
    r.headers = "Content-Type: application/json\r\n";
    r.body = body;
    return r;
}

// An empty code leaves the Code member out altogether rather than sending it as an empty string.
test_reply failure(int status, const std::string &error, const std::string &code) {
    std::string body = "{\"Success\":false,\"Error\":" + json_text(error);
    if (!code.empty()) body += ",\"Code\":" + json_text(code);
    return json(status, body + "}");
}

std::string id_list(const std::set<uint32_t> &ids) {
    std::string out = "[";
    for (uint32_t id : ids) {
        // A length above 1 means an id already follows the bracket, so the set {3, 5} gives [3,5]
        // and an empty set gives [].
        if (out.size() > 1) out += ',';
        out += std::to_string(id);
    }
    return out + "]";
}

}  // namespace

// Splits at each & and then at the first = of a pair, so a=b=c gives the key a with the value b=c.
// A pair without = becomes a key with an empty value, a pair with an empty key is dropped, and of
// duplicate keys the last one wins.
std::map<std::string, std::string> fake_ra::decode_form(const std::string &body) {
    std::map<std::string, std::string> out;
    size_t at = 0;
    // The bound includes body.size() so that an empty last pair is visited too; at then becomes
    // size + 1, which ends the loop.
    while (at <= body.size()) {
        size_t end = body.find('&', at);
        if (end == std::string::npos) end = body.size();
        std::string pair = body.substr(at, end - at), key, value;
        size_t eq = pair.find('=');
        std::string *dst = &key;
        for (size_t i = 0; i < pair.size(); i++) {
            if (i == eq) {
                dst = &value;
                continue;
            }
            char ch = pair[i];
            if (ch == '+') {
                // Decoding happens after the splitting, so %26 and %3D put a literal & or = into
                // the text. A % without two characters after it is kept as it is.
                ch = ' ';
            } else if (ch == '%' && i + 2 < pair.size()) {
                ch = (char)strtol(pair.substr(i + 1, 2).c_str(), nullptr, 16);
                i += 2;
            }
            *dst += ch;
        }
        if (!key.empty()) out[key] = value;
        at = end + 1;
    }
    return out;
}

bool fake_ra::start() {
    if (!server.start(true)) return false;
    // The handler keeps a pointer to this object, which must therefore stay alive and in place for
    // as long as the server can call it.
    server.handle([this](const test_request &req) { return answer(req); });
    return true;
}

// Replies of one kind are used up in the order they were queued, one per request; after that the
// built-in answers return.
void fake_ra::script(const std::string &kind, const test_reply &reply, int times) {
    std::lock_guard<std::mutex> hold(lock);
    for (int i = 0; i < times; i++) scripted[kind].push_back(reply);
}

std::vector<fake_ra_call> fake_ra::calls() {
    std::lock_guard<std::mutex> hold(lock);
    // The copy is made while the lock is held, so the caller can walk through it while further
    // requests are logged.
    return log;
}

// Takes the lock through calls(), so it must not be called with the lock held: the mutex is not
// recursive. An empty key counts every request of the kind.
int fake_ra::count(const std::string &kind, const std::string &key, const std::string &value) {
    int n = 0;
    for (const fake_ra_call &c : calls()) {
        auto r = c.params.find("r");
        if (r == c.params.end() || r->second != kind) continue;
        if (!key.empty()) {
            auto v = c.params.find(key);
            if (v == c.params.end() || v->second != value) continue;
        }
        n++;
    }
    return n;
}

test_reply fake_ra::answer(const test_request &req) {
    std::lock_guard<std::mutex> hold(lock);
    fake_ra_call call{decode_form(req.body), req.head};
    // Logged before any check, so refused and scripted requests count as well. The log gets its
    // own copy, which the p[...] lookups below, adding empty entries for absent parameters, do not
    // touch.
    log.push_back(call);
    auto &p = call.params;
    std::string kind = p["r"];
    if (req.method != "POST" || req.target != "/dorequest.php") return failure(404, "Not found", "");
    auto s = scripted.find(kind);
    // A scripted reply skips the credential checks and leaves the unlock sets alone. A request
    // with the wrong method or path has already been refused and uses none up.
    if (s != scripted.end() && !s->second.empty()) {
        test_reply r = s->second.front();
        s->second.pop_front();
        return r;
    }
    if (kind == "gameid") {
        // An id of 0 with Success true tells the client that no game has this hash.
        uint32_t id = 0;
        for (const fake_ra_game &g : games)
            if (g.hash == p["m"]) id = g.id;
        return json(200, "{\"Success\":true,\"GameID\":" + std::to_string(id) + "}");
    }
    if (kind == "login") {
        if (p["u"] != user) return failure(401, "Unknown user", "invalid_credentials");
        // A password takes precedence over a token. count() has to come before p["p"], because the
        // lookup would insert the key and make the token check below see a password.
        if (p.count("p") && p["p"] != password)
            return failure(401, "Invalid User/Password combination. Please try again", "invalid_credentials");
        if (!p.count("p") && p["t"] != token)
            return failure(401, "The access token has expired. Please log in again.", "expired_token");
        char body[512];
        // The reply is cut at 511 bytes, so the user, token and display name must be short enough
        // to fit with the fixed text.
        snprintf(body, sizeof body,
                 "{\"Success\":true,\"User\":%s,\"Token\":%s,\"Score\":%u,\"SoftcorePoints\":%u,\"Messages\":0,"
                 "\"Permissions\":1,\"AccountType\":\"Registered\",\"DisplayName\":%s}",
                 json_text(user).c_str(), json_text(token).c_str(), score, softcore_score,
                 json_text(display_name).c_str());
        return json(200, body);
    }
    if (kind == "ping" || kind == "postactivity" || kind == "patch" || kind == "unlocks" ||
        kind == "awardachievement" || kind == "submitlbentry") {
        if (p["u"] != user || p["t"] != token) return failure(401, "Invalid user/token combination.", "invalid_credentials");
    }
    const fake_ra_game *game = nullptr;
    for (const fake_ra_game &g : games)
        if (std::to_string(g.id) == p["g"] || std::to_string(g.id) == p["m"]) game = &g;
    if (kind == "patch") {
        if (!game) return failure(404, "Unknown game", "not_found");
        std::string body = "{\"Success\":true,\"PatchData\":{\"ID\":" + std::to_string(game->id) +
                           ",\"Title\":" + json_text(game->title) +
                           ",\"ConsoleID\":7,\"ImageIcon\":\"/Images/000001.png\",\"RichPresencePatch\":\"\","
                           "\"Achievements\":[";
        for (size_t i = 0; i < game->achievements.size(); i++) {
            const fake_ra_achievement &a = game->achievements[i];
            if (i) body += ',';
            body += "{\"ID\":";
            body += std::to_string(a.id);
            body += ",\"MemAddr\":";
            body += json_text(a.memaddr);
            body += ",\"Title\":";
            body += json_text(a.title);
            body += ",\"Description\":\"A test achievement\",\"Points\":";
            body += std::to_string(a.points);
            body += ",\"Author\":\"tests\",\"BadgeName\":\"00001\",\"Flags\":";
            body += std::to_string(a.flags);
            body += ",\"Created\":1700000000,\"Modified\":1700000000}";
        }
        body += "],\"Leaderboards\":[";
        for (size_t i = 0; i < game->leaderboards.size(); i++) {
            const fake_ra_leaderboard &l = game->leaderboards[i];
            if (i) body += ',';
            body += "{\"ID\":";
            body += std::to_string(l.id);
            body += ",\"Mem\":";
            body += json_text(l.mem);
            body += ",\"Format\":";
            body += json_text(l.format);
            body += ",\"Title\":";
            body += json_text(l.title);
            body += ",\"Description\":\"A test leaderboard\",\"LowerIsBetter\":false,\"Hidden\":false}";
        }
        return json(200, body + "]}}");
    }
    if (kind == "postactivity" || kind == "ping") return json(200, "{\"Success\":true}");
    if (kind == "unlocks") {
        // Any value of h other than 1, or none at all, selects the softcore set.
        bool hard = p["h"] == "1";
        return json(200, "{\"Success\":true,\"UserUnlocks\":" + id_list(hard ? hardcore_unlocks : softcore_unlocks) +
                             ",\"GameID\":" + p["g"] + ",\"HardcoreMode\":" + (hard ? "true" : "false") + "}");
    }
    if (kind == "awardachievement") {
        uint32_t id = (uint32_t)strtoul(p["a"].c_str(), nullptr, 10);
        bool hard = p["h"] == "1";
        std::set<uint32_t> &set = hard ? hardcore_unlocks : softcore_unlocks;
        // A repeat is reported with status 200 and Success false, not as an HTTP error.
        if (set.count(id))
            return json(200, "{\"Success\":false,\"Error\":\"User already has this achievement unlocked.\","
                             "\"AchievementID\":" + std::to_string(id) + ",\"Score\":" + std::to_string(score) + "}");
        set.insert(id);
        // A hardcore award counts for softcore too: after id 5 with h=1, a softcore award of 5 is
        // a repeat. The other way round, hardcore is still open after a softcore award. The score
        // does not change in either case.
        if (hard) softcore_unlocks.insert(id);
        return json(200, "{\"Success\":true,\"AchievementID\":" + std::to_string(id) +
                             ",\"AchievementsRemaining\":0,\"Score\":" + std::to_string(score) + "}");
    }
    if (kind == "submitlbentry") {
        // Nothing is stored: the submitted score comes back as the best one, at rank 1. It goes in
        // unquoted, so s and i must be numbers for the reply to be valid JSON.
        std::string s = p["s"];
        return json(200, "{\"Success\":true,\"Response\":{\"Score\":" + s + ",\"BestScore\":" + s +
                             ",\"RankInfo\":{\"Rank\":1,\"NumEntries\":\"1\"},\"TopEntries\":[{\"User\":" +
                             json_text(user) + ",\"Score\":" + s + ",\"Rank\":1}],\"TopEntriesFriends\":[],"
                             "\"LBData\":{\"Format\":\"SCORE\",\"LeaderboardID\":" + p["i"] +
                             ",\"GameID\":1,\"Title\":\"x\",\"LowerIsBetter\":false}}}");
    }
    return failure(400, "Unknown request", "invalid_parameter");
}
