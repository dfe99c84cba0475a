// The achievement client's server calls: each request runs its HTTPS exchange
// on a detached thread of its own; a finished call waits on a list under a
// mutex until the main thread drains it, so that the client's callbacks only
// ever run on the main thread. A generation number on every call keeps
// answers meant for a client that is gone away from a newer one.
#pragma once
#include "online/ach_client.h"

// Starts taking calls (again after a stop). Main thread.
void ach_server_start();
// Frees the finished calls without answering them; calls still running free
// themselves when they end. Main thread.
void ach_server_stop();
// Starts one call (main thread). generation is the client's at this moment;
// user_agent is copied. Failures are answered like the exchange's own: status
// -1 with "out of memory", -2 with "could not start a network thread".
void ach_server_call(const ach_client_request *request, ach_client_server_callback callback, void *callback_data,
                     int generation, const char *user_agent);
// Answers the finished calls, oldest first, whose generation equals
// `generation` and frees them all (a negative generation answers none). Main
// thread.
void ach_server_deliver(int generation);
