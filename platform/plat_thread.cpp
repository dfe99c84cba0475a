/*
 * Starts detached threads, passing the function and its argument in a heap block that the new
 * thread frees.
 */
#include "platform/plat_thread.h"

#include <new>
#include <pthread.h>

namespace {
struct start_args {
    void (*fn)(void *);
    void *arg;
};
}

static void *run(void *p) {
    start_args a = *(start_args *)p;
    // Freed before the call, so a long-running fn does not hold the block.
    delete (start_args *)p;
    a.fn(a.arg);
    return nullptr;
}

int plat_thread_start(void (*fn)(void *), void *arg) {
    start_args *a = new (std::nothrow) start_args{fn, arg};
    if (!a) return 0;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete a;
        return 0;
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    int rc = pthread_create(&t, &attr, run, a);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread took the block over, so it is freed here.
        delete a;
        return 0;
    }
    return 1;
}
