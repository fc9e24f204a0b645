/*
 * Runs SQL through the SQLite C API and gathers each result into one flat array of cells and one
 * text buffer. A Statement borrows the raw handle of its Database and reads error texts from it,
 * so the Database has to outlive it. Failures to open, register, prepare or step surface as
 * std::runtime_error carrying SQLite's own message.
 */
#include "RawSqlite.h"
#include "data/Text.h"

#include <QString>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace Raw {

namespace {

// The same fold as the program's upper(): the UTF-8 fast path, the general
// fold for any other text.
void foldUpper(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    // The buffer is reused between calls on a thread; SQLITE_TRANSIENT makes SQLite take its own
    // copy before the next call overwrites it.
    thread_local std::string folded;
    if (Text::foldUpperUtf8(text, bytes, folded)) {
        sqlite3_result_text(ctx, folded.data(), int(folded.size()), SQLITE_TRANSIENT);
        return;
    }
    const QByteArray out = Text::foldUpper(QString::fromUtf8(text, bytes)).toUtf8();
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

[[noreturn]] void fail(sqlite3* db, const std::string& what)
{
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}

} // namespace

Database::Database(const std::string& path, bool writable)
{
    const int flags = writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) fail(db_, "open " + path);
    if (sqlite3_create_function_v2(db_, "upper", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, foldUpper, nullptr,
                                   nullptr, nullptr)
        != SQLITE_OK)
        fail(db_, "upper()");
    // A locked file is retried for up to about 3000 ms before a call gives up with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 3000);
}

Database::~Database() { sqlite3_close_v2(db_); }

Statement::Statement(const Database& db, const std::string& sql) : db_(db.handle())
{
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st_, nullptr) != SQLITE_OK)
        fail(db_, sql);
}

Statement::~Statement() { sqlite3_finalize(st_); }

Result Statement::select(const std::vector<std::string>& texts)
{
    // SQLite refuses to bind to a statement that has been stepped and not reset, so this comes
    // first.
    sqlite3_reset(st_);
    for (size_t i = 0; i < texts.size(); ++i)
        sqlite3_bind_text(st_, int(i) + 1, texts[i].data(), int(texts[i].size()), SQLITE_STATIC);
    Result out;
    out.columns = sqlite3_column_count(st_);
    int rc;
    while ((rc = sqlite3_step(st_)) == SQLITE_ROW) {
        for (int c = 0; c < out.columns; ++c) {
            Cell cell;
            cell.type = sqlite3_column_type(st_, c);
            switch (cell.type) {
            case SQLITE_INTEGER: cell.integer = sqlite3_column_int64(st_, c); break;
            case SQLITE_FLOAT: cell.real = sqlite3_column_double(st_, c); break;
            case SQLITE_NULL: break;
            default: {
                // The text is fetched before its byte count, since the fetch may convert the value
                // and change its length. The offset is taken before appending: "ab" then "cde" get
                // offsets 0 and 2.
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
                cell.bytes = std::uint32_t(sqlite3_column_bytes(st_, c));
                cell.offset = out.texts.size();
                out.texts.append(t, cell.bytes);
            }
            }
            out.cells.push_back(cell);
        }
    }
    if (rc != SQLITE_DONE) fail(db_, "step");
    return out;
}

long statusKb(const char* field)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    const size_t n = std::strlen(field);
    // Requiring the colon stops a field from matching a longer name. For "VmRSS:   5120 kB" strtol
    // skips the blanks and stops at the unit, giving 5120; an absent field leaves -1.
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::strtol(line + n + 1, nullptr, 10);
    std::fclose(f);
    return kb;
}

} // namespace Raw
