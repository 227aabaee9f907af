// The process-wide state the loader touches, put back to its start values between tests.
#pragma once

// The addresses of the loader's eight column pointers, in the order it requests them.
double** const* loaderColumns();
constexpr int loaderColumnCount = 8;

// Releases every column the loader holds and sets its pointer to nullptr.
void releaseLoaderColumns();

// viewerState = ViewerState{}, wrapPhase = 0, frameCount = 513, framesLoaded = false, and the
// columns released.
void resetLoaderState();
