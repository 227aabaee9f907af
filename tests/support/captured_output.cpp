// Standard output captured through gtest's descriptor redirection, so printf output is caught.
#include "tests/support/captured_output.h"

#include <gtest/gtest.h>

#include <cstdio>

std::string standardOutputOf(const std::function<void()>& action) {
    std::fflush(stdout);  // nothing printed earlier may land in the capture
    testing::internal::CaptureStdout();
    action();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}
