// What a render leaves behind until it has finished: the output's temporary file, the staged data
// file, the encoder and the private X server. undoAll removes them all; it runs at every exit, on
// every error and on SIGINT, SIGTERM and SIGHUP, after which the signal still ends the process.
#pragma once

#include <sys/types.h>

#include <string>

// First thing in main, before any thread exists: blocks the three signals in every thread to come
// and leaves them to one watching thread; registers undoAll to run at exit.
void guardAgainstSignals();

// A file to remove, or an empty directory to remove after the files, unless forgotten first.
void registerTemporaryFile(const std::string& path);
void registerTemporaryDirectory(const std::string& path);
void forgetTemporaryFile(const std::string& path);
void forgetTemporaryDirectory(const std::string& path);

// A child process to stop with stopSignal (then SIGKILL if it lingers) and to reap; children are
// stopped in the reverse order of their registration.
void registerChild(pid_t pid, int stopSignal);
void forgetChild(pid_t pid);

// Stops the children and removes the files and directories; safe to call more than once.
void undoAll();

// The one-line error of a failed render: "viewer-render: <message>" on stderr, undoAll, exit 1.
// While a signal is being handled it prints nothing and waits for the signal to end the process.
[[noreturn]] void fail(const std::string& message);

// Whether a progress line without its line end stands on stderr; fail ends it first.
void setProgressLineOpen(bool open);

// Whether a signal has started the cleanup; the render then stops where it stands.
bool interrupted();

// The prefix of every message on stderr.
constexpr char programName[] = "viewer-render";
