// A thin owner of one SQLite connection and its prepared statements, private to the session store.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quova_app_session_file::sqlite {

/// The database's own error text.
struct DbError {
    std::string text;
};

class Statement {
  public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    Statement& bind(int index, std::string_view text);
    Statement& bind_blob(int index, std::span<const std::uint8_t> bytes);
    Statement& bind(int index, std::int64_t value);
    /// Runs a statement that gives no rows.
    base::Result<void, DbError> run();
    /// Steps to the next row: true with a row, false at the end.
    base::Result<bool, DbError> step();

    /// Column readers refuse a value of another storage class, as a damaged file would have.
    base::Result<std::string, DbError> text(int column) const;
    base::Result<std::vector<std::uint8_t>, DbError> blob(int column) const;
    base::Result<std::int64_t, DbError> integer(int column) const;

  private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    sqlite3* db_;
    sqlite3_stmt* statement_;
    base::Result<void, DbError> bind_result_;
};

class Connection {
  public:
    /// An empty database in memory, to be written and then serialised.
    static base::Result<Connection, DbError> in_memory();
    /// An existing file, read-only, in defensive mode with views and triggers off.
    static base::Result<Connection, DbError> open_read_only(const std::string& path);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&&) = delete;
    ~Connection();

    base::Result<void, DbError> exec(const char* sql);
    base::Result<Statement, DbError> prepare(std::string_view sql);
    /// The first column of the first row, as text, or none when there is no row.
    base::Result<std::optional<std::string>, DbError> query_text(std::string_view sql);
    base::Result<std::int64_t, DbError> query_integer(std::string_view sql);
    /// The database as the bytes of a file.
    base::Result<std::vector<std::uint8_t>, DbError> serialize();

  private:
    explicit Connection(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

}  // namespace quova_app_session_file::sqlite
