// The output file: made without a name in the output's folder (O_TMPFILE; a hidden name where the
// file system has no such files), written and checked, and given its name only once complete,
// so that an output is never half written and nothing else is ever replaced. Every name is taken
// relative to the folder's descriptor, so any working directory and any name the file system
// takes will do.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

struct Output {
    std::string givenPath;   // as on the command line, for messages
    int folderFd = -1;       // the output's folder
    std::string name;        // the output's name in that folder
    int fd = -1;             // the file being written, open for reading and writing
    std::string hiddenName;  // its name meanwhile; empty while it has none
    bool force = false;      // replace a file or link of that name
    mode_t mode = 0;         // what it was made with (0666 less the umask), given back at the end
};

// Opens the folder and the unnamed file, after checking what stands at the name: nothing, or with
// force a file or a symbolic link. Fails with a one-line error.
void prepareOutput(const std::string& path, bool force, Output& output);

// The same for the one file a run makes, named as what the render is making (expectRender), so
// that an end before it is written says so.
void prepareTheOutput(const std::string& path, bool force, Output& output);

// The same check of what stands at the name, alone: for the pictures of --frames, all of which
// are checked before the first is drawn.
void checkOutputName(const std::string& path, bool force);

// Writes all count bytes to fd, again after an interruption; 0, or the errno of the write that
// failed (ENOSPC for one that wrote nothing).
int writeAll(int fd, const void* bytes, std::size_t count);

// A picture's pixels: width x height, RGB or RGBA (alpha not premultiplied), rows from the bottom,
// each row stride bytes on from the one below.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::size_t stride = 0;
    const unsigned char* bottomUp = nullptr;
};

// Writes the picture as a PNG file, with its resolution when dpi is not 0.
void writePicture(Output& output, const Picture& picture, int dpi);

// Makes the written file durable and gives it the output's name; with force it takes the replaced
// file's permission bits (and its owner and group where this user may give them).
void placeOutput(Output& output);

// "cannot write 'OUTPUT': <the system's reason for error>", as every failed write says it; for
// EFBIG, the file-size limit that was met.
[[noreturn]] void failWriting(const Output& output, int error);

// The file-size limit (ulimit -f) this process and its children may write up to, in bytes, or
// 0 when there is none.
unsigned long long fileSizeLimit();

// ": the file-size limit (ulimit -f) of N bytes is below what it writes: raise it", to end a
// message about a file that outgrew the limit.
std::string fileSizeLimitMet();
