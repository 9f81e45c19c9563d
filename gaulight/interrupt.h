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

}  // namespace gau
