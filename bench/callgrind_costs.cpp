// Callgrind's format, as much of it as self costs by object need: "ob=" sets the object of the
// cost lines that follow, "(id) name" defines a compressed name that "(id)" then stands for (ob=
// and cob= share the table), and the cost line after a "calls=" line is the callee's inclusive
// cost, already counted where the callee's own lines are.
#include "callgrind_costs.h"

#include <cstdlib>
#include <fstream>

// Name of "ob=(id) name", "ob=(id)" or "ob=name", remembering definitions.
static std::string objectName(const std::string& value, std::map<long, std::string>& names) {
    if (value.empty() || value[0] != '(') return value;
    std::size_t close = value.find(')');
    long id = std::atol(value.c_str() + 1);
    if (close != std::string::npos && close + 1 < value.size()) {
        std::size_t start = value.find_first_not_of(' ', close + 1);
        names[id] = start == std::string::npos ? "" : value.substr(start);
    }
    return names[id];
}

ObjectCosts readCallgrindCosts(const std::string& path) {
    ObjectCosts costs;
    std::ifstream in(path);
    if (!in) return costs;
    std::map<long, std::string> names;
    std::string object;
    std::string line;
    bool callCost = false;
    bool sawTotals = false;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const char first = line[0];
        if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '*') {
            if (callCost) {
                callCost = false;
                continue;
            }
            // "<position> <Ir>": a line with no event count costs nothing.
            std::size_t space = line.find(' ');
            if (space == std::string::npos) continue;
            std::uint64_t ir = std::strtoull(line.c_str() + space + 1, nullptr, 10);
            const std::string& name = object == "???" ? jitCodeName : object;
            costs.byObject[name] += ir;
        } else if (line.compare(0, 3, "ob=") == 0) {
            object = objectName(line.substr(3), names);
        } else if (line.compare(0, 4, "cob=") == 0) {
            objectName(line.substr(4), names);
        } else if (line.compare(0, 6, "calls=") == 0) {
            callCost = true;
        } else if (line.compare(0, 7, "totals:") == 0) {
            costs.total = std::strtoull(line.c_str() + 7, nullptr, 10);
            sawTotals = true;
        }
    }
    std::uint64_t sum = 0;
    for (const auto& entry : costs.byObject) sum += entry.second;
    // The split must account for every instruction the file counts.
    costs.ok = sawTotals && sum == costs.total;
    return costs;
}

ObjectCosts sumOf(const ObjectCosts& a, const ObjectCosts& b) {
    ObjectCosts sum = a;
    for (const auto& [object, ir] : b.byObject) sum.byObject[object] += ir;
    sum.total += b.total;
    sum.ok = a.ok && b.ok;
    return sum;
}
