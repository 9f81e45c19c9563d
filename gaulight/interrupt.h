#pragma once

namespace gau {

// Ctrl-C, termination and hang-up (on Windows the console's Ctrl+C, Ctrl+Break and close
// events) do not end the program at once: they are noted, the run in progress finishes or
// stops before it writes, and the program then ends as the signal would have ended it.
// A file-size limit makes a write fail (and be undone) instead of killing the program.
void CatchInterrupts();

// True once an interruption has been noted.
bool InterruptRequested();

// Ends the program the way the noted interruption would have (status 128 + signal on POSIX,
// by the signal itself; on Windows the status Ctrl+C gives). Only after InterruptRequested.
[[noreturn]] void EndAsInterrupted();

// Brackets the work on one file (its run, from open to close). Windows ends a process as
// soon as the handler of a console close, logoff or shutdown event returns; that handler
// waits (a few seconds at most) while a file is being worked on, so that a write-back is
// never cut short. Once an interruption has been noted, BeginFileWork refuses (false) and
// the program ends with EndAsInterrupted instead of starting on another file. On POSIX the
// signal handler only notes, and these do no more than that check.
bool BeginFileWork();
void EndFileWork();

// BeginFileWork and EndFileWork for one scope.
class FileWork {
 public:
  FileWork() : begun_(BeginFileWork()) {}
  ~FileWork() {
    if (begun_) {
      EndFileWork();
    }
  }
  FileWork(const FileWork&) = delete;
  FileWork& operator=(const FileWork&) = delete;

  // False when the program was interrupted before this file: do not touch it.
  bool begun() const { return begun_; }

 private:
  bool begun_;
};

}  // namespace gau
