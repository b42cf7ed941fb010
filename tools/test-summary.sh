#!/usr/bin/env bash
# test-summary.sh DIR STAGE... -- prints the result of each stage of make test
# from DIR/<stage> ("PASS detail" or "FAIL detail"; a missing file means the
# stage failed before it could record anything, or did not run because a
# stage it needs failed).  Exits 1 unless every stage passed.
set -u
dir=$1
shift
failed=()
echo
echo "==================== make test: summary ===================="
for stage in "$@"; do
  if [ -f "$dir/$stage" ]; then
    read -r result detail < "$dir/$stage"
  else
    result=FAIL
    detail="did not complete (a build error, or a stage it needs failed)"
  fi
  printf '  %-13s %-5s %s\n' "$stage" "$result" "$detail"
  [ "$result" = PASS ] || failed+=("$stage")
done
echo "============================================================"
if [ ${#failed[@]} -eq 0 ]; then
  echo "make test: all stages passed"
  exit 0
fi
echo "make test: FAILED (${failed[*]})"
exit 1
