#!/usr/bin/env bash
# COMSPEC of the network test: runs karncmd as KARN would and notes each
# command tail with the exit code it ended with, one line each, so that the
# test sees every archiver run of a step.
"$KARN_TEST_KARNCMD" "$@"
code=$?
printf '%s|%s\n' "$*" "$code" >> "$KARN_TEST_COMMANDS"
exit "$code"
