#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

#include "gaulight/interrupt.h"

namespace gau {

namespace {

volatile std::sig_atomic_t noted = 0;

extern "C" void NoteSignal(int signal) {
  if (noted == 0) {
    noted = signal;
  }
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ::sigaction(signal, &action, nullptr);
  }
  // A file-size limit then makes the write fail with EFBIG, and the run undoes its writes.
  ::signal(SIGXFSZ, SIG_IGN);
}

bool InterruptRequested() {
  return noted != 0;
}

void EndAsInterrupted() {
  const int signal = noted != 0 ? static_cast<int>(noted) : SIGTERM;
  // The default action ends the process with the status a shell expects for the signal.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  ::_exit(128 + signal);
}

bool BeginFileWork() {
  return !InterruptRequested();
}

void EndFileWork() {}

}  // namespace gau
