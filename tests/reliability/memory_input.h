// The input file served from memory: the loader's one platform step, opening "dat.dat", hands
// out a stream over bytes the caller set, read through the same FILE* calls as a real file.
#pragma once

#include <string>
#include <string_view>

// The bytes the next opening of the input file will read; they are not copied, so they must
// outlive the stream.
void setMemoryInput(std::string_view bytes);

// The name the loader asked for at its last opening ("" before the first).
const std::string& lastOpenedName();
