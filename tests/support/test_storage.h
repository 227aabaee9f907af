// Column storage for tests, linked in place of the heap version: it can fail a chosen request,
// counts the columns still held, and fills every new column with a marker pattern so a test can
// tell a value that was computed from one read out of storage nobody filled.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace testStorage {

// A signalling NaN with a payload no computation produces. Arithmetic on it yields the quiet
// form with the same payload, which carriesMarker also recognises.
constexpr std::uint64_t markerBits = 0x7FF4DEADBEEF0001;

// Starts a new count of requests and releases; request number failRequest (1 = the next one)
// returns nullptr, 0 fails none. Columns still held stay counted.
void reset(int failRequest = 0);

// Requests since the last reset, failed ones included.
int requests();
// Sizes asked for and pointers handed out (nullptr for the failed one), in request order.
const std::vector<int>& requestedCounts();
const std::vector<double*>& handedOut();

// Columns obtained and not yet released, over the whole process.
int outstanding();
// Releases, since the last reset, of a pointer that is neither nullptr nor a column held here.
int foreignReleases();

// Whether value carries the marker pattern (in its signalling or quiet form, either sign).
// Inline: the fuzz target asks it of every value after every input.
inline bool carriesMarker(double value) {
    constexpr std::uint64_t quietBit = 0x0008000000000000;
    constexpr std::uint64_t signBit = 0x8000000000000000;
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & ~(quietBit | signBit)) == markerBits;
}

}  // namespace testStorage
