// How a render ends when it fails, and its other messages: every message is one line on stderr,
// with control characters escaped.
#pragma once

#include <cstddef>
#include <string>

// The one-line error of a failed render: "orbit-viewer-render: <message>" on stderr, undoAll, exit
// 1; from any thread. While a signal, a missed deadline or another failure is ending the process it
// prints nothing and waits for that end.
[[noreturn]] void fail(const std::string& message);

// A warning in the same one-line form; the render goes on.
void warn(const std::string& message);

// text with every control character written as \n, \t or \xHH: C0, DEL and C1, a C1 control as its
// raw byte or in UTF-8 (both bytes), so that a name prints as one line and changes nothing on a
// terminal. Every other character of valid UTF-8 is kept as it is.
std::string printable(const std::string& text);

// The length of the valid UTF-8 sequence of two to four bytes that starts at text[at], or 0.
std::size_t utf8SequenceLength(const std::string& text, std::size_t at);

// What the render is doing now, for the one line of a failure to get memory: "out of memory while
// <what>", with the address-space limit (ulimit -v) when one is set.
void setActivity(const std::string& what);

// "; the address-space limit (ulimit -v) is N MiB" when one is set, else empty: for the end of a
// message about what running short of memory may have caused.
std::string addressSpaceLimit();

// "cannot start <thread>: <the system's reason for error>", and the address-space limit.
[[noreturn]] void failThreadStart(const std::string& thread, int error);

// Whether a progress line without its line end stands on stderr; fail ends it first.
void setProgressLineOpen(bool open);

// Whether a signal or a missed deadline has started the cleanup; the render then stops.
bool interrupted();

// The prefix of every message on stderr.
constexpr char programName[] = "orbit-viewer-render";

// For the watcher: whether this caller is the first to end the process; a later one waits for that
// end in waitForTheEnd.
bool claimTheEnd();
[[noreturn]] void waitForTheEnd();

// A message in the one-line form, after any open progress line.
void printError(const std::string& message);

// The same as the last line of a failed render, which a thread that crashes meanwhile leaves
// standing alone.
void printLastLine(const std::string& message);

// text as it is on the render's own stderr (a progress line).
void printMessage(const std::string& text);
bool messagesToTerminal();

// From the start, what the libraries (and the C++ runtime) write on descriptor 2 is held, not
// shown: a library that runs out of memory prints its own text before it aborts, and the
// render's one line stands alone. The render's own messages go to the stderr it was given.
void holdLibraryMessages();
// At a good end: what the libraries wrote, on the render's stderr.
void passOnLibraryMessages();

// Has a failure to get memory and a crash (SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE) end in one
// line, with all undone.
void catchCrashesAndOutOfMemory();
