// Background threads that run on their own and are never joined.
#pragma once

// Starts fn(arg) on a new detached thread. Returns 1 when it started.
int plat_thread_start(void (*fn)(void *), void *arg);
