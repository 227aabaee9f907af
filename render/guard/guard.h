// What a render leaves behind until it has finished: the hidden names it made and the encoder
// are undone at every exit, on every error, on SIGINT, SIGTERM, SIGHUP and
// SIGQUIT (after which the signal still ends the process), and when a wait outlasts its limit,
// after a failure to get memory and after a crash.
#pragma once

#include <sys/types.h>

#include <string>

// First thing in main, before any thread exists: opens closed standard descriptors on /dev/null,
// blocks the guarded signals in every thread to come and leaves them, and the deadline, to one
// watching thread; has undoAll run at exit, and a new-handler that fails with "out of memory
// while ..." (setActivity).
void guardProcess();

// Whether standard input was closed when the process started (it is /dev/null since).
bool standardInputWasClosed();

// A name in the folder open as folderFd to remove, unless forgotten first.
void registerTemporaryName(int folderFd, const std::string& name);
void forgetTemporaryName(int folderFd, const std::string& name);

// A child process to stop with stopSignal (then SIGKILL if it lingers) and to reap; children are
// stopped in the reverse order of their registration.
void registerChild(pid_t pid, int stopSignal);
void forgetChild(pid_t pid);

// Milliseconds since the start that the process was not stopped (Ctrl-Z, SIGSTOP), in steps of
// the watcher's look, every 20 ms: the clock of every limit.
long long runningMs();

// The wait now starting must end within ms of running time, or the render fails with "<what>
// within N s". The limit holds wherever the render waits, in a system call or inside a library;
// a later call replaces it.
void setDeadline(int ms, const std::string& what);
void clearDeadline();

// Stops the children and removes the names; safe to call more than once.
void undoAll();

// For a crash: undoes the list unless another thread holds it; no allocation, no waiting.
void undoUnlessHeld();

// From now on, until renderFinished, the process ending any other way than by fail or a signal
// (exit() from the viewer or a library it uses, the viewer's main returning early) is a failure:
// a message, status 1, and all undone. work names what is being made, as messages quote it:
// "'loop.mp4'".
void expectRender(const std::string& work);
void renderFinished();

// Has the exit-time check run again, before whatever a library registered to run at exit since
// (the GL driver may register its own teardown).
void checkExitFirst();

// The work of expectRender, for the messages of failures on the way.
std::string workInProgress();
