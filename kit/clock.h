// A clock that only moves forward, for deadlines and measured times, and a pause.
#pragma once

long long monotonicNs();
long long monotonicMs();

void sleepMs(int ms);
