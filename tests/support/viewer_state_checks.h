// ViewerState compared and printed field by field for the tests (the struct has padding, so its
// bytes cannot be compared), and one state that neither a load nor a key leaves behind.
#pragma once

#include <iterator>
#include <ostream>
#include <tuple>

#include "app/shared/viewer_state.h"

// Every field of s, in declaration order. The binding must name each field: a field added to
// ViewerState and not here fails to build, so no comparison can skip it.
inline auto viewerStateFields(const ViewerState& s) {
    const auto& [viewNumber, viewRotX, viewRotY, viewRotZ, frameIndex, rateValue, radius, azimuth,
                 height, arrowScale, ringHeight] = s;
    return std::make_tuple(viewNumber, viewRotX, viewRotY, viewRotZ, frameIndex, rateValue, radius,
                           azimuth, height, arrowScale, ringHeight);
}

constexpr const char* viewerStateFieldNames[] = {
    "viewNumber", "viewRotX", "viewRotY", "viewRotZ",   "frameIndex", "rateValue",
    "radius",     "azimuth",  "height",   "arrowScale", "ringHeight"};
static_assert(std::size(viewerStateFieldNames) ==
                  std::tuple_size_v<decltype(viewerStateFields(ViewerState{}))>,
              "one name for each field");

inline bool operator==(const ViewerState& a, const ViewerState& b) {
    return viewerStateFields(a) == viewerStateFields(b);
}
inline bool operator!=(const ViewerState& a, const ViewerState& b) { return !(a == b); }

// gtest prints states this way in failure messages.
inline void PrintTo(const ViewerState& s, std::ostream* out) {
    const char* const* name = viewerStateFieldNames;
    const char* separator = "{";
    std::apply(
        [&](const auto&... field) {
            ((*out << separator << *name++ << " " << field, separator = ", "), ...);
        },
        viewerStateFields(s));
    *out << "}";
}

// A state no load and no key leaves: view 3's number with angles no view has, every other field
// distinct. Set before a load or a key press, it shows which fields were written.
inline ViewerState distinctiveViewerState() {
    ViewerState state;
    state.viewNumber = 3;
    state.viewRotX = -11.0;
    state.viewRotY = 22.0;
    state.viewRotZ = 33.0;
    state.frameIndex = 44;
    state.rateValue = 5.5;
    state.radius = 6.5;
    state.azimuth = 7.5;
    state.height = 8.5;
    state.arrowScale = 9.5;
    state.ringHeight = 10.5;
    return state;
}
