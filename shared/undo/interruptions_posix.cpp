// Interruptions on POSIX: SIGINT, SIGTERM and SIGHUP held off while a write is in progress.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <initializer_list>

#include "shared/undo/interruptions.h"

namespace gau {

namespace {

// Lock-free, so that the handler may use them from any thread.
std::atomic<int> gNoted{0};
std::atomic<int> gWritesInProgress{0};
std::atomic<bool> gEndAtOnce{false};

extern "C" void OnInterruption(int signal) {
  if (gEndAtOnce.load() && gWritesInProgress.load() == 0) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  int none = 0;
  gNoted.compare_exchange_strong(none, signal);
}

}  // namespace

void CatchInterruptions(OutsideWrites outside) {
  gEndAtOnce = outside == OutsideWrites::kEndAtOnce;
  struct sigaction action {};
  action.sa_handler = OnInterruption;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ::sigaction(signal, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

bool InterruptionNoted() {
  return gNoted.load() != 0;
}

void EndAsInterrupted() {
  const int noted = gNoted.load();
  const int signal = noted != 0 ? noted : SIGTERM;
  // The default action ends the process with the status a shell expects for the signal.
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

UninterruptedWrite::UninterruptedWrite() {
  ++gWritesInProgress;
}

UninterruptedWrite::~UninterruptedWrite() {
  // An interruption that comes after the count fell to 0 ends the program by itself.
  if (--gWritesInProgress == 0 && gEndAtOnce.load() && gNoted.load() != 0) {
    EndAsInterrupted();
  }
}

}  // namespace gau
