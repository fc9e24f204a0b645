#!/usr/bin/env bash
# The tests' server as a test program finds it: FOLIARII_TEST_SERVER names the
# file holding the URI. Through that URI the tests are the role "foliarii" in a
# UTF8 database, the server listens on no TCP address, and the role may create
# tables of its own in its database.
set -euo pipefail
FILE=${FOLIARII_TEST_SERVER:?FOLIARII_TEST_SERVER is not set}
URI=$(cat "$FILE")

fail() { echo "check: FAIL: $*"; exit 1; }

ask() { psql -X -At "$URI" -v ON_ERROR_STOP=1 -c "$1"; }

got=$(ask "select current_user, current_setting('server_encoding')")
[ "$got" = "foliarii|UTF8" ] || fail "user and encoding are '$got', not 'foliarii|UTF8'"

got=$(ask "select current_setting('listen_addresses')")
[ -z "$got" ] || fail "the server listens on TCP: '$got'"

got=$(psql -X -q -At "$URI" -v ON_ERROR_STOP=1 -c "begin" -c "create table check_rights(x int)" \
      -c "insert into check_rights values (7)" -c "select x from check_rights" -c "rollback") ||
    fail "the role cannot create a table in its database"
[ "$got" = 7 ] || fail "the table written reads back as '$got'"

echo "check: ok: $URI"
