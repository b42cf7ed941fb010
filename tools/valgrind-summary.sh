#!/usr/bin/env bash
# valgrind-summary.sh DIR -- reads the memcheck logs DIR/memcheck.*.log of
# make valgrind-r and fails (exit 1) on any memory error or definitely or
# indirectly lost block whose stack passes through vondra's code.  Errors
# and leaks of R itself (stacks without vondra) are counted and shown, but
# do not fail the run.
set -u
dir=$1
logs=("$dir"/memcheck.*.log)
[ -e "${logs[0]}" ] || { echo "valgrind: no memcheck logs in $dir"; exit 1; }
awk '
  # A record starts at a line "==PID== <text>" after an empty "==PID==" line
  # and runs to the next empty one; its first line names it.
  function flush() {
    if (head != "") {
      kind = ""
      if (head ~ /are definitely lost|are indirectly lost/) kind = "leak"
      else if (head ~ /^(Invalid|Conditional jump|Use of uninitialised|Syscall param|Mismatched|Source and destination|Argument .* of function)/) kind = "error"
      if (kind != "") {
        if (ours) { mine[kind]++; if (shown < 5) { print "---- " FILENAME; print body; shown++ } }
        else theirs[kind]++
      }
    }
    head = ""; body = ""; ours = 0
  }
  {
    line = $0
    sub(/^==[0-9]+== ?/, "", line)
    if (line == "") { flush(); next }
    if (head == "") head = line
    body = body "\n" line
    if (line ~ /vondra/) ours = 1
  }
  ENDFILE { flush() }
  END {
    printf("valgrind: %d errors and %d lost blocks in vondra; R itself: %d errors, %d lost blocks\n",
           mine["error"], mine["leak"], theirs["error"], theirs["leak"])
    exit (mine["error"] + mine["leak"] > 0)
  }
' "${logs[@]}"
