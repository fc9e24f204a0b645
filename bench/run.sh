#!/bin/sh
# The figures of the program at scale, each beside the raw SQLite C API doing
# the same selection on the same file, for 10,000 / 100,000 / 1,000,000 books
# with 1,000,000 loans and 5,000 readers.
#
#   bench/run.sh
#
# Builds in build/bench (with -DFOLIARII_BENCH=ON), fills the libraries once
# into build/bench-data (a second run reuses them), then runs bench_scale per
# size and the peak-memory measurements, one process each. The figures
# change the libraries a little as another desk would (a book renamed,
# added, deleted, a loan added) and undo it.
# Then the same 100,000-book library on a throwaway PostgreSQL server of its
# own (tests/pg/server.sh, filled anew each run): keystrokes, also after
# another desk's change, and start-up beside raw libpq, and start-up beside
# the same library in its file; the circulation windows opened there.
# Then the circulation windows (Return books, Issue books, Issues on date,
# the Debtors) opened at 1,000,000 loans in the 100,000-book library beside
# the raw engine's statement and the loans' image filtered by state, and the
# memory each keeps (bench_circulation).
# Then the readers' catalogue's search at the server (bench_catalog).
# Last, the reminders to 5,000 late readers written to PDF beside the same
# pages drawn with QPainter alone (bench_reminders).
# Environment: FOLIARII_BENCH_SIZES (books, e.g. "10000 100000"),
# FOLIARII_BENCH_LOANS, FOLIARII_BENCH_READERS, FOLIARII_BENCH_DATA (folder),
# FOLIARII_BENCH_SERVER_BOOKS (the server's library; 0: no server figures).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
data=${FOLIARII_BENCH_DATA:-"$root/build/bench-data"}
sizes=${FOLIARII_BENCH_SIZES:-"10000 100000 1000000"}
loans=${FOLIARII_BENCH_LOANS:-1000000}
readers=${FOLIARII_BENCH_READERS:-5000}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DFOLIARII_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target foliarii-fill bench_scale bench_circulation bench_reminders bench_catalog \
    foliarii-catalog >/dev/null

export QT_QPA_PLATFORM=offscreen
export LANG=ru_RU.UTF-8

# The libraries, generated once: the mark file is written only when a fill ends.
library() {
    dir="$data/books-$1-readers-$readers-loans-$loans"
    if [ ! -f "$dir/filled" ]; then
        rm -rf "$dir"
        mkdir -p "$dir"
        echo "filling $dir ..." >&2
        "$build/foliarii-fill" --database "$dir" --books "$1" --readers "$readers" --loans "$loans" --seed 1 >&2
        touch "$dir/filled"
    fi
    echo "$dir"
}
empty="$data/empty"
mkdir -p "$empty"
for n in $sizes; do library "$n" >/dev/null; done

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Timings are wall-clock medians; the machine is shared, so they are noisy."

for n in $sizes; do
    dir=$(library "$n")
    log="$data/bench-$n.log"
    # The per-repetition output goes to the log; the table to the screen.
    "$build/bench/bench_scale" --db "$dir" --empty "$empty" 2>"$log.stderr" | tee "$log" | sed -n '/^== /,$p'

    program=$("$build/bench/bench_scale" --peak-memory program --db "$dir" 2>>"$log.stderr")
    raw=$("$build/bench/bench_scale" --peak-memory raw --db "$dir" 2>>"$log.stderr")
    start=$(echo "$program" | sed -n 's/^peak start-up //p')
    images=$(echo "$program" | sed -n 's/^peak images //p')
    peak=$(echo "$program" | sed -n 's/^peak program //p')
    rawpeak=$(echo "$raw" | sed -n 's/^peak raw //p')
    awk -v s="$start" -v i="$images" -v p="$peak" -v r="$rawpeak" -v n="$n" 'BEGIN {
        printf "Peak memory (VmHWM), %d books: after start-up %.0f MB; images made in the background %.0f MB;", n, s/1024, i/1024
        printf " then every window (every list) opened once %.0f MB", p/1024
        printf " | raw engine holding every table %.0f MB | ratio %.2f", r/1024, p/r
        goal = n == 100000 ? 200 : n == 1000000 ? 400 : 0
        if (goal) printf " (goal < %d MB %s)", goal, (p/1024 < goal ? "met" : "MISSED")
        printf "\n" }'
    # What each window adds when first opened (its lists; the images are
    # counted above), largest first.
    echo "$program" | sed -n 's/^window //p' | sort -k2,2nr | awk -v n="$n" '
        { title = $0; sub(/^[^ ]+ [^ ]+ /, "", title); total += $2
          line = line sprintf("%s%s (%s) %.1f", (NR > 1 ? "; " : ""), title, $1, $2/1024) }
        END { printf "Memory by window, %d books (MB added at its first opening): %s | all windows %.0f MB\n", n, line, total/1024 }'
done

# The same library on a server.
server_books=${FOLIARII_BENCH_SERVER_BOOKS:-100000}
if [ "$server_books" -gt 0 ]; then
    pg="$root/build/bench-pg"
    trap '"$root/tests/pg/server.sh" stop "$pg" >/dev/null 2>&1 || true' EXIT
    uri=$("$root/tests/pg/server.sh" start "$pg")
    echo "filling the server ..." >&2
    "$build/foliarii-fill" --server "$uri" --books "$server_books" --readers "$readers" --loans "$loans" --seed 1 >&2
    psql "$uri" -q -c 'vacuum analyze inventarnaia_kniga1' -c 'vacuum analyze formuliar_chitatelia2' \
        -c 'vacuum analyze vidacha_knig31' >&2
    "$build/bench/bench_scale" --db "$(library "$server_books")" --server "$uri" \
        2>"$data/bench-server.log.stderr" | tee "$data/bench-server.log" | sed -n '/^== /,$p'
    # The circulation windows there (last: another desk's loans stay).
    "$build/bench/bench_circulation" --server "$uri" --runs 3 \
        2>"$data/bench-circulation-server.log.stderr" | tee "$data/bench-circulation-server.log"
fi

# The circulation windows' lists of loans, in the library of 100,000 books
# (or the largest filled when that size is not asked for).
circ_books=100000
case " $sizes " in *" 100000 "*) ;; *) circ_books=$(echo $sizes | tr ' ' '\n' | tail -1) ;; esac
"$build/bench/bench_circulation" --db "$(library "$circ_books")" \
    2>"$data/bench-circulation.log.stderr" | tee "$data/bench-circulation.log"

# The readers' catalogue: a search answered at the server beside its limit,
# in the same library, then 50 clients at once against the service.
"$build/bench/bench_catalog" --db "$(library "$circ_books")" --service "$build/src/catalog/foliarii-catalog" \
    2>"$data/bench-catalog.log.stderr" | tee "$data/bench-catalog.log"

# The reminders to late readers, beside the same pages drawn alone.
"$build/bench/bench_reminders" --out "$data" 2>"$data/bench-reminders.log.stderr" | tee "$data/bench-reminders.log"
