#!/usr/bin/env bash
echo "smoke: not yet"; exit 0
