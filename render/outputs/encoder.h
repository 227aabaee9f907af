// One ffmpeg run: raw frames in on a pipe, the finished bytes into a descriptor it is handed (never
// a name), anything it prints on stdout kept in bounded memory, and its stderr kept as its last
// lines so that a failure is told in one line. Nothing that ffmpeg says is taken on trust: it has
// failed when it exits non-zero, when it is ended by a signal, or when it prints any error.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct Encoder {
    std::string context;  // what every failure message begins with
    pid_t pid = -1;
    int frames = -1;     // its stdin
    int produced = -1;   // its stdout, when kept
    int messages = -1;   // its stderr
    std::string output;  // what it wrote on stdout
    std::string errors;  // the end of what it wrote on stderr
};

// Starts ffmpeg (an absolute path) with these arguments after the program's name; extra
// descriptors are handed to it as 3, 4, ... Its stdout is kept when keepOutput, else discarded.
void startEncoder(Encoder& encoder, const std::string& ffmpeg, const std::vector<std::string>& args,
                  const std::vector<int>& extra, bool keepOutput);

// Hands it count bytes of frames, taking in what it prints meanwhile.
void sendFrames(Encoder& encoder, const unsigned char* bytes, std::size_t count);

// Ends its input and waits for it to end; fails with its last meaningful line unless it ended
// well and said nothing.
void finishEncoder(Encoder& encoder);
