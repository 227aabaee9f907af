// The test version of the loader's column storage: heap blocks, so the sanitizer still sees
// every overrun, prefilled with the marker and tracked until released.
#include "tests/support/test_storage.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "data/column_storage.h"

namespace {

int failAt = 0;
int requestCount = 0;
std::vector<int> counts;
std::vector<double*> pointers;
std::set<double*> held;
int foreign = 0;

}  // namespace

namespace testStorage {

void reset(int failRequest) {
    failAt = failRequest;
    requestCount = 0;
    counts.clear();
    pointers.clear();
    foreign = 0;
}

int requests() { return requestCount; }
const std::vector<int>& requestedCounts() { return counts; }
const std::vector<double*>& handedOut() { return pointers; }
int outstanding() { return static_cast<int>(held.size()); }
int foreignReleases() { return foreign; }

}  // namespace testStorage

double* obtainColumn(int count) {
    ++requestCount;
    counts.push_back(count);
    double* column = nullptr;
    if (requestCount != failAt) {
        column =
            static_cast<double*>(std::malloc(static_cast<std::size_t>(count) * sizeof(double)));
        for (int i = 0; i < count; ++i) {
            std::memcpy(&column[i], &testStorage::markerBits, sizeof(double));
        }
        held.insert(column);
    }
    pointers.push_back(column);
    return column;
}

void releaseColumn(double* column) {
    if (column == nullptr) return;
    if (held.erase(column) == 0) {
        ++foreign;
        return;  // not ours: freeing it would hide the fault behind a crash
    }
    std::free(column);
}
