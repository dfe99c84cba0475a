// A fake achievement service for the tests, served by test_server on the
// loopback address: it reads the form requests rcheevos builds (login with
// password or token, gameid, patch, postactivity, unlocks, awardachievement,
// submitlbentry, ping) and answers in the service's JSON forms, written here
// from the fields rcheevos's parsers read. Scripted replies stand in for the
// next requests of one kind (failures, dropped connections). It keeps a log
// of every request with its decoded parameters. Thread-safe.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "test_server.h"

struct fake_ra_achievement {
    uint32_t id;
    std::string title;
    std::string memaddr;
    uint32_t points = 5;
    int flags = 3;  // 3 core, 5 unofficial
};

struct fake_ra_leaderboard {
    uint32_t id;
    std::string title;
    std::string mem;
    std::string format = "SCORE";
};

struct fake_ra_game {
    uint32_t id;
    std::string hash;  // as rc_hash gives it for the dump
    std::string title;
    std::vector<fake_ra_achievement> achievements;
    std::vector<fake_ra_leaderboard> leaderboards;
};

struct fake_ra_call {
    std::map<std::string, std::string> params;  // the decoded form fields
    std::string head;                           // the request's header lines
};

struct fake_ra {
    // The one account.
    std::string user = "Tester", display_name = "Test Player", password = "correct horse", token = "tok-9f8e7d6c5b4a";
    uint32_t score = 120, softcore_score = 30;
    std::vector<fake_ra_game> games;
    std::set<uint32_t> hardcore_unlocks, softcore_unlocks;  // grows with awards

    // Starts serving on a fresh loopback TLS server; false when it cannot.
    bool start();
    std::string origin() const { return server.origin(); }

    // The next `times` requests "r=<kind>" get `reply` instead of an answer.
    void script(const std::string &kind, const test_reply &reply, int times = 1);
    // Every request so far, oldest first.
    std::vector<fake_ra_call> calls();
    // Requests of one kind, optionally with one parameter's value.
    int count(const std::string &kind, const std::string &key = "", const std::string &value = "");

    // The answer to one request (what the server sends).
    test_reply answer(const test_request &req);

    // Percent-decoding of a form body ("+" is a space).
    static std::map<std::string, std::string> decode_form(const std::string &body);

    test_server server;
    std::mutex lock;
    std::vector<fake_ra_call> log;
    std::map<std::string, std::deque<test_reply>> scripted;
};
