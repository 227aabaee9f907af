// fmemopen in read mode: a stream over the buffer with getc and ungetc as on a file, and an end
// of file after its last byte (NUL bytes included, an empty buffer allowed).
#include "memory_input.h"

#include <cstdio>

#include "data/platform.h"

static std::string_view input;
static std::string openedName;

void setMemoryInput(std::string_view bytes) { input = bytes; }

const std::string& lastOpenedName() { return openedName; }

std::FILE* openInWorkingDirectory(const char* fileName) {
    openedName = fileName;
    // Read mode never writes to the buffer; an empty view may have no buffer at all.
    static char none[1];
    char* bytes = input.data() != nullptr ? const_cast<char*>(input.data()) : none;
    return fmemopen(bytes, input.size(), "r");
}
