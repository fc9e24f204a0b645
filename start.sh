#!/usr/bin/env bash
# Installs what is missing, builds the release program and starts it.
# Arguments go to the program (for example --database DIR).
source "$(dirname "$0")/tools/common.sh"
install_missing
build build/release Release foliarii
exec build/release/foliarii "$@"
