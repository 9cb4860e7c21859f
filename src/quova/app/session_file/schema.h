// The five tables of a session document, created by one batch.
#pragma once

namespace quova_app_session_file {

/// Session documents carry the application id "QVSD" read as a big-endian 32-bit number.
inline constexpr unsigned kSessionApplicationId = 0x51565344;

inline constexpr const char* kSchemaBatch =
    "CREATE TABLE meta   (key TEXT PRIMARY KEY, value TEXT NOT NULL);\n"
    "         CREATE TABLE state  (key TEXT PRIMARY KEY, json TEXT NOT NULL);\n"
    "         CREATE TABLE source (rev INTEGER PRIMARY KEY, ts INTEGER NOT NULL,\n"
    "                              origin TEXT NOT NULL, enc TEXT NOT NULL, body BLOB NOT NULL);\n"
    "         CREATE TABLE vovidar_conversation\n"
    "                             (id INTEGER PRIMARY KEY, title TEXT NOT NULL,\n"
    "                              created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);\n"
    "         CREATE TABLE chat   (id INTEGER PRIMARY KEY AUTOINCREMENT, ts INTEGER NOT NULL,\n"
    "                              conversation_id INTEGER NOT NULL,\n"
    "                              role TEXT NOT NULL, enc TEXT NOT NULL, json BLOB NOT NULL,\n"
    "                              FOREIGN KEY(conversation_id) REFERENCES vovidar_conversation(id));";

}  // namespace quova_app_session_file
