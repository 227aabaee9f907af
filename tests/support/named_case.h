// For the tables of cases of parameterised tests, each a struct with a name: the name gives the
// test's name and is what gtest prints of the case, in place of its bytes.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// The name generator of INSTANTIATE_TEST_SUITE_P for a case with a name member.
struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return std::string(info.param.name);
    }
};
constexpr CaseName caseName;

// What gtest prints of a case with a name member in the global namespace (and in a namespace that
// takes it in with "using ::operator<<;").
template <typename Case>
auto operator<<(std::ostream& os, const Case& c) -> decltype(std::string(c.name), os) {
    return os << c.name;
}
