// Real key events for the viewer: xdotool presses and releases a key through the X server's
// test extension, so the viewer receives them exactly as it would from a keyboard.
#pragma once

#include <string>
#include <vector>

// Presses and releases the key named as xdotool names keys ("y", "2", "Escape") on the display;
// false with the reason in *error when xdotool could not do it.
bool pressKey(int displayNumber, const std::string& key, std::string* error);

// Runs xdotool with the given arguments on the display; false with the reason in *error when it
// could not start, failed or did not finish in time.
bool runXdotool(int displayNumber, const std::vector<std::string>& args, std::string* error);
