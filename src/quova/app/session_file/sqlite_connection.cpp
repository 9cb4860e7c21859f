/*
 * Owns SQLite handles for as long as their objects live and turns SQLite's result codes into
 * results that carry its message. A connection prepares a statement, values are bound in a chain,
 * and run or step then executes it. A failed bind is remembered and reported only at that point.
 * Statements keep the raw database handle for their error texts, so the connection has to outlive
 * their use.
 */
#include "quova/app/session_file/sqlite_connection.h"

#include <sqlite3.h>

#include <cstdlib>

namespace quova_app_session_file::sqlite {

namespace {

// SQLite keeps only the message of the latest call on a connection, so this must be called before
// any other call on it. The handle is null when opening could not even allocate one.
DbError error_of(sqlite3* db) {
    return DbError{db != nullptr ? sqlite3_errmsg(db) : "out of memory"};
}

}  // namespace

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(other.statement_), bind_result_(std::move(other.bind_result_)) {
    // Finalizing null does nothing, so clearing the source leaves one owner. A remembered bind
    // error moves along with the handle.
    other.statement_ = nullptr;
}

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

Statement& Statement::bind(int index, std::string_view text) {
    // After a first failure the later binds are skipped, so the first error is the one reported.
    // SQLITE_TRANSIENT makes SQLite copy the text, which may therefore be gone before the
    // statement runs.
    if (bind_result_ &&
        sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
        bind_result_ = base::fail(error_of(db_));
    }
    return *this;
}

Statement& Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
    // A zero-length blob still binds as a blob, never as NULL, so that NOT NULL columns accept it.
    static const std::uint8_t none = 0;
    const void* data = bytes.empty() ? &none : bytes.data();
    if (bind_result_ && sqlite3_bind_blob64(statement_, index, data, bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
        bind_result_ = base::fail(error_of(db_));
    }
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (bind_result_ && sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) {
        bind_result_ = base::fail(error_of(db_));
    }
    return *this;
}

base::Result<void, DbError> Statement::run() {
    if (!bind_result_) {
        return base::fail(bind_result_.error());
    }
    int rc = sqlite3_step(statement_);
    // A row counts as success and is not read, so statements that return data belong with step().
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        return base::fail(error_of(db_));
    }
    return {};
}

base::Result<bool, DbError> Statement::step() {
    if (!bind_result_) {
        return base::fail(bind_result_.error());
    }
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    return base::fail(error_of(db_));
}

base::Result<std::string, DbError> Statement::text(int column) const {
    int type = sqlite3_column_type(statement_, column);
    // The type is checked first because SQLite would otherwise convert a number to text without an
    // error.
    if (type != SQLITE_TEXT) {
        return base::fail(DbError{"column " + std::to_string(column) + " does not hold text"});
    }
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    int size = sqlite3_column_bytes(statement_, column);
    return std::string(data != nullptr ? data : "", static_cast<std::size_t>(size));
}

base::Result<std::vector<std::uint8_t>, DbError> Statement::blob(int column) const {
    int type = sqlite3_column_type(statement_, column);
    if (type != SQLITE_BLOB && type != SQLITE_TEXT) {
        return base::fail(DbError{"column " + std::to_string(column) + " does not hold a blob"});
    }
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    int size = sqlite3_column_bytes(statement_, column);
    // SQLite returns a null pointer for a zero-length blob, so this is an empty value and not a
    // failure.
    if (data == nullptr) {
        return std::vector<std::uint8_t>{};
    }
    return std::vector<std::uint8_t>(data, data + size);
}

base::Result<std::int64_t, DbError> Statement::integer(int column) const {
    if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) {
        return base::fail(DbError{"column " + std::to_string(column) + " does not hold an integer"});
    }
    return static_cast<std::int64_t>(sqlite3_column_int64(statement_, column));
}

base::Result<Connection, DbError> Connection::in_memory() {
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The handle is wrapped before the result is checked, because a failed open usually still
    // leaves one that must be closed. NOMUTEX above means that two threads must not use this
    // connection at once.
    Connection connection(db);
    if (rc != SQLITE_OK) {
        return base::fail(error_of(db));
    }
    return connection;
}

base::Result<Connection, DbError> Connection::open_read_only(const std::string& path) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    Connection connection(db);
    if (rc != SQLITE_OK) {
        return base::fail(error_of(db));
    }
    // Defensive mode forbids the corrupting operations; with views off, a hostile file cannot stand a view in
    // for one of our tables (a recursive view would read for ever).
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK ||
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr) != SQLITE_OK) {
        return base::fail(error_of(db));
    }
    return connection;
}

Connection::Connection(Connection&& other) noexcept : db_(other.db_) {
    other.db_ = nullptr;
}

Connection::~Connection() {
    // With statements still unfinalized, close_v2 puts off the real close until the last one goes,
    // where sqlite3_close would refuse.
    sqlite3_close_v2(db_);
}

base::Result<void, DbError> Connection::exec(const char* sql) {
    // Runs each statement in the text and stops at the first that fails. Outside a transaction,
    // the ones before it stay applied.
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return base::fail(error_of(db_));
    }
    return {};
}

base::Result<Statement, DbError> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    // Only the first statement in the text is compiled and the rest is ignored, so batches go
    // through exec().
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return base::fail(error_of(db_));
    }
    return Statement(db_, statement);
}

base::Result<std::optional<std::string>, DbError> Connection::query_text(std::string_view sql) {
    Statement statement = TRY(prepare(sql));
    if (!TRY(statement.step())) {
        // No row is a normal outcome here, while a first row holding NULL or a number is an error.
        // query_integer() treats a missing row as an error too.
        return std::optional<std::string>{};
    }
    return std::optional<std::string>(TRY(statement.text(0)));
}

base::Result<std::int64_t, DbError> Connection::query_integer(std::string_view sql) {
    Statement statement = TRY(prepare(sql));
    if (!TRY(statement.step())) {
        return base::fail(DbError{"the query gave no row"});
    }
    return statement.integer(0);
}

base::Result<std::vector<std::uint8_t>, DbError> Connection::serialize() {
    sqlite3_int64 size = 0;
    unsigned char* data = sqlite3_serialize(db_, "main", &size, 0);
    if (data == nullptr) {
        return base::fail(DbError{"could not serialise the database"});
    }
    // The buffer belongs to SQLite's allocator, so it is copied out and then released with
    // sqlite3_free.
    std::vector<std::uint8_t> bytes(data, data + size);
    sqlite3_free(data);
    return bytes;
}

}  // namespace quova_app_session_file::sqlite
