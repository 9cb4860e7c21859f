// Reading a session document back. Nothing in the file is trusted: its size, identity, integrity and version
// are checked before anything is read, every decoded byte and every row count is bounded, and a damaged file
// is an error, never a crash or a partial session.
#pragma once

#include <filesystem>
#include <utility>
#include <vector>

#include "quova/app/assistant/conversation.h"
#include "quova/app/session_file/snapshot.h"
#include "quova/app/session_file/sqlite_connection.h"
#include "quova/app/session_file/writer.h"

namespace quova_app_session_file {

[[nodiscard]] SessionResult<SessionSnapshot> load_qsn_cancellable_with_limits(const std::filesystem::path& path,
                                                                              const CancelFlag& cancel,
                                                                              const SessionLoadLimits& limits);
/// A read-only, defensive connection to a file that passed the size, identity and integrity checks.
[[nodiscard]] SessionResult<sqlite::Connection> open_validated(const std::filesystem::path& path,
                                                               const CancelFlag& cancel);
/// (rack id, set key) of every stored rack that carries a freeze manifest, in stored order.
[[nodiscard]] SessionResult<std::vector<std::pair<std::uint64_t, std::uint64_t>>> referenced_rack_freeze_sets(
    const std::filesystem::path& path);
/// The assistant's conversations from the stored rows, a trailing image marker split off each message.
[[nodiscard]] std::vector<quova_app_assistant::VovidarConversation> restored_conversations(
    const std::vector<VovidarConversationRow>& rows);

}  // namespace quova_app_session_file
