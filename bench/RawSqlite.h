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

// One value as copied out of the engine; a text lies in its result's arena.
struct Cell {
    int type = SQLITE_NULL;
    std::uint32_t bytes = 0;
    union {
        std::int64_t integer = 0;
        double real;
        std::uint64_t offset;  // of a text in Result::texts
    };
};

// A result as a tight program keeps it: the cells row after row in one
// array, the texts back to back in one buffer.
struct Result {
    int columns = 0;
    std::vector<Cell> cells;
    std::string texts;
    size_t rows() const { return columns ? cells.size() / size_t(columns) : 0; }
    const Cell& at(size_t row, int column) const { return cells[row * size_t(columns) + size_t(column)]; }
    std::string text(const Cell& c) const { return texts.substr(c.offset, c.bytes); }
};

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
    Result select(const std::vector<std::string>& texts = {});

private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

// Peak resident set size of this process, in kB (VmHWM), and the current one (VmRSS).
long statusKb(const char* field);

} // namespace Raw
