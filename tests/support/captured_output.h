// What an action prints to standard output, for the tests of the loader's messages.
#pragma once

#include <functional>
#include <string>

std::string standardOutputOf(const std::function<void()>& action);
