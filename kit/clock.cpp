// CLOCK_MONOTONIC: wall-clock steps (NTP, a changed date) move no deadline.
#include "kit/clock.h"

#include <time.h>

long long monotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

long long monotonicMs() { return monotonicNs() / 1000000; }

void sleepMs(int ms) {
    const timespec step = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&step, nullptr);
}
