#pragma once
// The raw-engine limit the program's figures are compared with: the SQLite C
// API on the same file, with the same upper() fold registered, each statement
// prepared once, then bound, stepped and every row's values copied out into
// plain C++ values.
#include <sqlite3.h>
#include <cstdint>
#include <string>
#include <vector>

namespace Raw {

struct Cell {
    int type = SQLITE_NULL;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;
};

// One row as copied out of the engine.
using Row = std::vector<Cell>;

class Database {
public:
    // Opens the file read-only (or read-write) and registers upper() as the program does.
    explicit Database(const std::string& path, bool writable = false);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(const Database& db, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Resets, binds the texts in order, steps through every row and copies
    // it out; returns the rows.
    std::vector<Row> select(const std::vector<std::string>& texts = {});

private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

// Peak resident set size of this process, in kB (VmHWM), and the current one (VmRSS).
long statusKb(const char* field);

} // namespace Raw
