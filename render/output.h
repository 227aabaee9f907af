// Where the rendered frames go: a temporary file beside the output, written by libpng (a picture)
// or by ffmpeg from raw frames on a pipe (a movie), and given the output's name only once it is
// complete, so that an output file is never half written and never replaced unless asked.
#pragma once

#include <sys/types.h>

#include <string>

#include "render/options.h"

struct Output {
    std::string givenPath;      // as on the command line, for messages
    std::string finalPath;      // absolute: the working directory changes while the data loads
    std::string temporaryPath;  // absolute, in the output's folder
    int temporaryFd = -1;
    OutputKind kind = OutputKind::png;
    int width = 0;
    int height = 0;
    int fps = 0;
    bool force = false;
    pid_t encoder = -1;
    int encoderInput = -1;
    int framesTotal = 0;
    int framesDone = 0;
};

// Checks the output path (not an existing file unless forced, a folder that can be written to)
// by creating the temporary file. Fails with a one-line error.
void prepareOutput(const RenderJob& job, int framesTotal, Output& output);

// Starts ffmpeg (at the absolute path given) reading raw RGB frames from a pipe.
void startEncoder(Output& output, const std::string& ffmpeg);

// One frame, width x height RGB bytes, rows from the bottom as GL reads them.
void addFrame(Output& output, const unsigned char* rgbBottomUp);

// Closes the picture or waits for the encoder, then renames the temporary file to the output.
void finishOutput(Output& output);
