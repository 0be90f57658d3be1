#!/usr/bin/env bash
# Runs every fuzz target once over its seed inputs (scripts/fuzz --seeds).
cd "$(dirname "$0")/../.."
scripts/fuzz --seeds
status=$?
if [ "$status" -eq 2 ]; then
  echo "fuzz: skipped, the fuzz compiler is missing"
  echo "0 passed, 0 failed"
  exit 0
fi
exit "$status"
