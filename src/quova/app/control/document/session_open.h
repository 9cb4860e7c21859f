// Opening a session document: the file is read on the open worker within the store's limits, its source compiled
// into a document, and on the UI thread the document is installed like a score file and the session's track mix,
// playback settings, pane layout and source history are restored on top of it, leaving the opened session clean.
#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "quova/app/control/document/documents.h"

namespace quova_app_control::document {

/// The open job for a session file; runs on the worker thread.
[[nodiscard]] SessionOpenWorkerOutcome prepare_session_open(const std::filesystem::path& path,
                                                            const std::shared_ptr<const std::atomic<bool>>& cancel);

/// The signature each frozen rack's member stems would have now, under the playback settings the file keeps;
/// a rack whose signatures cannot be made gets none.
void prepare_rack_freeze_midi_signatures(PreparedRackFreezeRows& rows,
                                         const quova_app_session_file::SessionSnapshot& snapshot,
                                         const PreparedDocument& document, const quova_app_shell::RackList& racks,
                                         const std::atomic<bool>& cancel);
/// The pane layout and the assistant's conversations of a session, read on the open worker.
[[nodiscard]] PreparedSessionUi prepare_session_ui(const quova_app_session_file::SessionSnapshot& snapshot);
/// Nine characters "0" or "1" give the nine interpretation switches in order; any other text turns all on.
[[nodiscard]] std::array<bool, 9> interpretation_from_text(std::string_view text);

/// Installs an opened session; the caller has seen the retirement admit in this frame.
void apply_prepared_session_snapshot(Documents& d, DocumentHost& host, PreparedSession session,
                                     std::optional<std::filesystem::path> path);

/// The index of a style name among the nine, matched as the humaniser reads style names: without regard to case,
/// spacing or separators, and with its spellings and synonyms ("jazz", "virtuoso").
[[nodiscard]] std::optional<std::size_t> playback_style_from_name(std::string_view name);

}  // namespace quova_app_control::document
