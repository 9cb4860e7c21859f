// The one error of the session store, the limits a reader is given, and the budget of decoded bytes that one
// read or one write plan may use.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace quova_app_session_file {

enum class SessionErrorKind : std::uint8_t { Open, NotSession, NeedsNewerReader, Damaged, File, Cancelled };

struct SessionError {
    SessionErrorKind kind = SessionErrorKind::Damaged;
    std::string detail;  // the payload: a reason, or the file's minimum reader version

    /// "could not open session: …", "not a quova session file", "session needs a newer quova (min reader
    /// version …)", "session file is damaged: …", "file error: …", "session load cancelled".
    [[nodiscard]] std::string message() const;
    friend bool operator==(const SessionError&, const SessionError&) = default;
};

[[nodiscard]] inline SessionError damaged(std::string detail) {
    return {SessionErrorKind::Damaged, std::move(detail)};
}
[[nodiscard]] inline SessionError cancelled() {
    return {SessionErrorKind::Cancelled, {}};
}

template <class T>
using SessionResult = base::Result<T, SessionError>;

inline constexpr std::uint64_t kMaxSessionFileBytes = 209'715'200;     // 200 MiB, inclusive
inline constexpr std::uint64_t kMaxRowDecodedBytes = 52'428'800;       // 50 MiB
inline constexpr std::uint64_t kMaxPluginStateBytes = 67'108'864;      // 64 MiB, one instrument
inline constexpr std::uint64_t kMaxAllPluginStateBytes = 100'663'296;  // 96 MiB
inline constexpr std::size_t kMaxTracks = 4096;
inline constexpr std::size_t kMaxSourceRows = 50;
inline constexpr std::size_t kMaxChatRows = 10'000;
inline constexpr std::size_t kMaxConversations = 1000;

struct SessionLoadLimits {
    std::uint64_t max_row_decoded_bytes = kMaxRowDecodedBytes;
    std::uint64_t max_decoded_bytes = kMaxSessionFileBytes;
    std::size_t max_tracks = kMaxTracks;
    std::size_t max_source_rows = kMaxSourceRows;
    std::size_t max_chat_rows = kMaxChatRows;
    std::size_t max_conversations = kMaxConversations;
};

/// Decoded bytes charged so far against a limit; a charge that reaches the limit exactly is accepted.
struct DecodedBudget {
    std::uint64_t used = 0;
    std::uint64_t limit = kMaxSessionFileBytes;

    [[nodiscard]] SessionResult<void> charge(std::string_view label, std::uint64_t length);
};

}  // namespace quova_app_session_file
