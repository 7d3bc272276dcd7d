/*
 * Turns SIGTERM, SIGHUP and SIGINT into a call of onQuit from owner's event loop. The handler only
 * writes the signal number into a non-blocking pipe. A socket notifier on the read end drains the
 * pipe, sets gQuitRequested and then calls onQuit.
 */
#include "platform/quit_signals.h"

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>

namespace vel {

namespace {

int gSignalPipe[2] = {-1, -1};
bool gQuitRequested = false;

extern "C" void OnQuitSignal(int sig) {
  // write may change errno, which the interrupted code could be reading.
  const int saved = errno;
  const char byte = char(sig);
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void CatchQuitSignals(QObject* owner, std::function<void()> onQuit) {
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [quit = std::move(onQuit)] {
    char bytes[16];
    while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
    }
    gQuitRequested = true;
    quit();
  });
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &action, nullptr);
}

bool QuitSignalReceived() { return gQuitRequested; }

}  // namespace vel
