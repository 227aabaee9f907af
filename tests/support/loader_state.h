// The process-wide state the loader touches, put back to its start values between tests.
#pragma once

// viewerState = ViewerState{}, wrapPhase = 0, frameCount = 513, framesLoaded = false, and every
// column released (its pointer set to nullptr).
void resetLoaderState();
