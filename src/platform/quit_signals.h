#pragma once

#include <functional>

class QObject;

namespace vel {

// SIGTERM, SIGHUP and SIGINT (logout, kill, Ctrl+C) end a program the way its own Close
// does, so that an open album's work folder, which may hold decrypted pictures, is removed.
// The handler only writes the signal into a pipe; owner's event loop reads it and calls
// onQuit. Installed once per process.
void CatchQuitSignals(QObject* owner, std::function<void()> onQuit);

// True once one of those signals has arrived.
bool QuitSignalReceived();

}  // namespace vel
