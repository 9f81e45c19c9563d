#!/usr/bin/env bash
# A program run in the background whose process number stays its own until the caller is done
# with it, for the tests that stop and kill a run at chosen moments. The shell reaps a child of
# its own as soon as it ends, and a busy system gives the number to another process within a
# minute or less (process numbers go up to 32768 by default): a signal sent to the number after
# that stops or kills whatever process has it then, such as another test's run. Here a small
# parent (perl, which Debian always has) waits for the program only when told, so that until
# then the number is the program's, or its zombie's.
#   held_run_start DIR OUTPUT PROGRAM [ARG...]  starts PROGRAM in DIR, its output and errors
#                                                to OUTPUT; sets held_pid
#   held_run_ended                               true once the program has ended
#   held_run_end                                 waits for it and its parent; sets held_status
# One program at a time.

held_pid=""
held_status=""
held_parent=""
held_to=""

held_run_start() {
  local dir="$1" output="$2"
  shift 2
  coproc HELD_RUN {
    exec perl -e '
      my ($dir, $output, @command) = @ARGV;
      my $pid = fork() // die "fork: $!\n";
      if ($pid == 0) {
        chdir $dir or die "$dir: $!\n";
        open(STDIN, "<", "/dev/null") or die "/dev/null: $!\n";
        open(STDOUT, ">", $output) or die "$output: $!\n";
        open(STDERR, ">&", \*STDOUT) or die "$output: $!\n";
        exec { $command[0] } @command or die "$command[0]: $!\n";
      }
      $| = 1;
      print "$pid\n";
      my $go = <STDIN>;  # a line (or the end) when the caller lets go
      waitpid($pid, 0) == $pid or die "waitpid: $!\n";
      my $signal = $? & 127;
      exit($signal ? 128 + $signal : $? >> 8);
    ' "$dir" "$output" "$@"
  }
  held_parent="$HELD_RUN_PID"
  held_to="${HELD_RUN[1]}"
  read -r held_pid <&"${HELD_RUN[0]}"
}

held_run_ended() {
  local state
  [[ -r /proc/$held_pid/stat ]] || return 0
  read -r _ _ state _ <"/proc/$held_pid/stat" 2>/dev/null || return 0
  [[ "$state" == Z ]]
}

# shellcheck disable=SC2034 # held_status is the caller's to read
held_run_end() {
  held_status=0
  { echo >&"$held_to"; } 2>/dev/null || true
  wait "$held_parent" || held_status=$?
  held_pid=""
  held_parent=""
}
