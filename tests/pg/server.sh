#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests: a fresh cluster reachable only
# through a Unix socket of its own, with the role and database "foliarii".
#
# Usage: server.sh start DIR   prints the connection URI and writes it to DIR/uri
#        server.sh restart DIR stops the server and starts it again
#        server.sh stop DIR    stops the server and removes DIR
#
# The cluster (data/, the socket and log) lives in DIR when the server's user
# can reach DIR and the socket's path fits; otherwise in a folder under /tmp.
# DIR/home always names the folder it went to, so that stop, and the next
# start after a killed run, find the server again.
#
# The server never runs as root: under root the cluster belongs to the
# "postgres" system user and its programs run as that user.
set -euo pipefail
export LC_ALL=C

BIN=${FOLIARII_PG_BIN:-/usr/lib/postgresql/15/bin}
ROLE=foliarii
# The server's superuser, whatever the OS user: the tests connect as ROLE.
SUPER=postgres

usage() { echo "usage: server.sh start|restart|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
ACTION=$1
DIR=$2
case $DIR in /*) ;; *) DIR=$PWD/$DIR ;; esac

if [ "$(id -u)" -eq 0 ]; then
    OWNER=postgres
    id -u "$OWNER" >/dev/null 2>&1 || { echo "server.sh: no system user $OWNER (package postgresql-common)" >&2; exit 1; }
    # From / so that the server's programs never start in a folder they cannot read.
    as_owner() { (cd / && runuser -u "$OWNER" -- "$@"); }
else
    OWNER=$(id -un)
    as_owner() { "$@"; }
fi

# stop_home <folder>: the server whose cluster is <folder>/data, if it runs,
# is stopped; the folder is removed.
stop_home() {
    local home=$1
    if [ -f "$home/data/postmaster.pid" ]; then
        # Says "no server running" (exit 3) after a killed postmaster: that is fine.
        as_owner "$BIN/pg_ctl" stop -D "$home/data" -m immediate -w -t 30 >/dev/null 2>&1 || true
    fi
    rm -rf "$home"
}

# stop_all: the server of DIR, wherever its cluster went, and DIR itself.
stop_all() {
    if [ -f "$DIR/home" ]; then
        local home
        home=$(cat "$DIR/home")
        [ -n "$home" ] && [ "$home" != "$DIR" ] && stop_home "$home"
    fi
    stop_home "$DIR"
}

# A query value of a URI: every byte but the unreserved ones and "/" as %XX.
uri_encode() {
    local s=$1 out='' c i
    for (( i = 0; i < ${#s}; i++ )); do
        c=${s:i:1}
        case $c in
            [A-Za-z0-9._~/-]) out+=$c ;;
            *) out+=$(printf '%%%02X' "'$c") ;;
        esac
    done
    printf '%s' "$out"
}

# A string literal of postgresql.conf.
conf_quote() { printf "'%s'" "${1//\'/\'\'}"; }

# The longest socket path the kernel takes (sun_path holds 108 bytes with the
# terminating zero); the socket is <folder>/.s.PGSQL.<port>.
fits_socket() { [ $(( ${#1} + 16 )) -le 107 ]; }

start() {
    stop_all
    mkdir -p "$DIR"
    local home=$DIR
    [ "$OWNER" = "$(id -un)" ] || chown "$OWNER" "$DIR"
    if ! fits_socket "$DIR" || ! as_owner test -w "$DIR" -a -x "$DIR"; then
        home=$(mktemp -d /tmp/foliarii-pg.XXXXXX)
        chmod 755 "$home"
        [ "$OWNER" = "$(id -un)" ] || chown "$OWNER" "$home"
    fi
    # Written before anything starts, so that a run killed from here on leaves
    # a server the next start or stop can find.
    printf '%s\n' "$home" > "$DIR/home"

    as_owner "$BIN/initdb" -D "$home/data" -U "$SUPER" --locale=C --encoding=UTF8 \
        --auth-local=trust --auth-host=reject --no-sync >"$home/initdb.log" 2>&1 ||
        { cat "$home/initdb.log" >&2; echo "server.sh: initdb failed" >&2; exit 1; }

    # The socket folder belongs to this server alone, so the first port whose
    # socket is not there is free; it only names the socket file.
    local port
    for port in $(seq 54329 54429); do
        [ -e "$home/.s.PGSQL.$port" ] || [ -e "$home/.s.PGSQL.$port.lock" ] || break
    done

    # One more role that must give its password (the test of the password
    # messages); every other role is trusted on the socket.
    sed -i '1i local all foliarii_password scram-sha-256' "$home/data/pg_hba.conf"

    # No TCP at all; durability is of no use to a server thrown away after the run.
    cat >> "$home/data/postgresql.conf" <<EOF

# server.sh
listen_addresses = ''
unix_socket_directories = $(conf_quote "$home")
port = $port
fsync = off
synchronous_commit = off
full_page_writes = off
EOF

    if ! as_owner "$BIN/pg_ctl" start -D "$home/data" -l "$home/log" -w -t 60 >/dev/null 2>&1; then
        echo "server.sh: the server did not start; its log:" >&2
        cat "$home/log" >&2 2>/dev/null || true
        exit 1
    fi

    "$BIN/psql" -X -q -h "$home" -p "$port" -U "$SUPER" -d postgres -v ON_ERROR_STOP=1 \
        -c "CREATE ROLE $ROLE LOGIN" -c "CREATE DATABASE $ROLE OWNER $ROLE" \
        -c "CREATE ROLE foliarii_password LOGIN PASSWORD 'пароль библиотеки' IN ROLE $ROLE" >/dev/null

    local uri
    uri="postgresql:///$ROLE?host=$(uri_encode "$home")&port=$port&user=$ROLE"
    "$BIN/psql" -X -q -At "$uri" -c 'select 1' >/dev/null ||
        { echo "server.sh: the server does not answer at $uri" >&2; exit 1; }
    printf '%s\n' "$uri" > "$DIR/uri"
    printf '%s\n' "$uri"
}

# restart: the running server stopped (its sessions end) and started again,
# as an administrator's restart does.
restart() {
    local home
    home=$(cat "$DIR/home")
    as_owner "$BIN/pg_ctl" restart -D "$home/data" -m fast -w -t 60 -l "$home/log" >/dev/null
}

case $ACTION in
    start) start ;;
    restart) restart ;;
    stop) stop_all ;;
    *) usage ;;
esac
