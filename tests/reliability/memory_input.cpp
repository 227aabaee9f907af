// fmemopen in read mode: a stream over the buffer with getc and ungetc as on a file, and an end
// of file after its last byte (NUL bytes included, an empty buffer allowed).
#include "memory_input.h"

#include <cstdio>

#include "data/platform.h"

static std::string input;
static std::string openedName;

void setMemoryInput(const std::string& bytes) { input = bytes; }

const std::string& lastOpenedName() { return openedName; }

std::FILE* openInWorkingDirectory(const char* fileName) {
    openedName = fileName;
    return fmemopen(input.data(), input.size(), "r");
}
