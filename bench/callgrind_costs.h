// Instruction counts from callgrind's output files, summed by object (executable or shared
// library), so that a program's own share can be told from its libraries'.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct ObjectCosts {
    bool ok = false;
    std::map<std::string, std::uint64_t> byObject;  // self cost, instructions
    std::uint64_t total = 0;                        // the file's "totals:" line
};

// Reads one callgrind output file. Code without an object (what the GL driver generates at run
// time) is listed under jitCodeName.
ObjectCosts readCallgrindCosts(const std::string& path);

// Costs of a and b together, object by object.
ObjectCosts sumOf(const ObjectCosts& a, const ObjectCosts& b);

constexpr const char* jitCodeName = "(code generated at run time)";
