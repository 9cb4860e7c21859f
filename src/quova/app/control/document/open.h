// Opening a document without blocking the UI thread: a chosen path becomes an open request, one worker thread
// "quova-session-open" reads and compiles it, and the frame loop installs the result only when the open document
// did not change meanwhile and the large-data retirement admits the old document's values. A newer open
// supersedes an older one; `load_document` installs a source already in memory (a new document).
#pragma once

#include <filesystem>
#include <optional>

#include "quova/app/control/document/documents.h"

namespace quova_app_control::document {

/// The open job: reads and compiles one file; runs on the worker thread.
[[nodiscard]] SessionOpenWorkerOutcome prepare_open_path(const std::filesystem::path& path,
                                                         const std::shared_ptr<const std::atomic<bool>>& cancel);

void open_path(Documents& d, DocumentHost& host, const std::filesystem::path& path);
void spawn_session_open(Documents& d, DocumentHost& host, SessionOpenRequest request);
/// The per-frame step: starts what waits, receives what finished and installs or reports it.
void poll_session_open(Documents& d, DocumentHost& host);
/// Installs a source from memory now, or on the first frame the retirement admits.
void load_document(Documents& d, DocumentHost& host, model::SourceDocument source,
                   std::optional<std::filesystem::path> path);

/// Replaces the open document in one step; the caller has seen the retirement admit in this frame.
void install_prepared_document(Documents& d, DocumentHost& host, PreparedDocument prepared,
                               std::optional<std::filesystem::path> path);
/// Gives the shell the session's studio timeline after the source changed.
void install_studio_projection_from_session(Documents& d, DocumentHost& host);

/// Whether an open runs or waits.
[[nodiscard]] bool open_in_progress(const Documents& d);

}  // namespace quova_app_control::document
