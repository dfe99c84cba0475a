// Waiting for the updater's background work: for the update tests and for
// the install child, which runs an installation in a process of its own.
#pragma once
#include <chrono>
#include <thread>

#include "online/update.h"

// Polls the updater until its state leaves `busy`, for at most `limit`;
// returns the last record.
inline update_info wait_while(int busy, std::chrono::seconds limit = std::chrono::seconds(20)) {
    update_info info{};
    auto until = std::chrono::steady_clock::now() + limit;
    do {
        update_poll(&info);
        if (info.state != busy) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
    return info;
}
