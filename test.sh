#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless.
source "$(dirname "$0")/tools/common.sh"
install_missing
build build/test Release
cd build/test
ctest --output-on-failure --timeout 600
