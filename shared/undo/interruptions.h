// Catching interruptions so that none lands inside a write.
#pragma once

namespace gau {

// What an interruption does while no write is in progress.
enum class OutsideWrites {
  kEndAtOnce,  // the program ends as it would without any handling (the window programs)
  kNote,       // it is noted, and the program asks InterruptionNoted where it may stop
};

// Catches the interruptions a user or the system sends: SIGINT, SIGTERM and SIGHUP on POSIX,
// and on Windows the console's Ctrl+C, Ctrl+Break, close, logoff and shutdown events. While
// an UninterruptedWrite lives, they are noted and the write goes on to its end; after it the
// program ends as they ask (kEndAtOnce) or carries on to its next stop (kNote). A kill that
// cannot be caught is left to the undo journal. On POSIX a file-size limit then makes a
// write fail (and be undone) instead of ending the program.
void CatchInterruptions(OutsideWrites outside);

// True once an interruption has been noted.
bool InterruptionNoted();

// Ends the program the way the noted interruption would have (status 128 + signal on POSIX,
// by the signal itself; on Windows the status Ctrl+C gives).
[[noreturn]] void EndAsInterrupted();

// Marks the part of a write that no interruption may cut: from the journal to the flush.
// On Windows a console close, logoff or shutdown waits for its end (a few seconds at most,
// as Windows allows).
class UninterruptedWrite {
 public:
  UninterruptedWrite();
  ~UninterruptedWrite();
  UninterruptedWrite(const UninterruptedWrite&) = delete;
  UninterruptedWrite& operator=(const UninterruptedWrite&) = delete;
};

}  // namespace gau
