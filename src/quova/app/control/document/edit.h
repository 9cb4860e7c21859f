// Carrying the source pane's document-changing requests into the open document: applying the text the musician
// typed, restoring a version from the History tab and copying one. Both changes stop playback, change the score
// session, refresh what derives from the score and keep the shell's source, diagnostics and history in step. A
// request that must wait remembers only what to do, never the text: Apply reads the editor when it finally runs.
#pragma once

#include "quova/app/control/document/documents.h"

namespace quova_app_control::document {

/// Applies the shell's source text to the session, or marks that it waits.
void apply_source_edit(Documents& d, DocumentHost& host);
void restore_history_revision(Documents& d, DocumentHost& host, const quova_app_shell::HistoryRestoreRequest& request);
void refuse_history_restore(Documents& d, DocumentHost& host, const quova_app_source::HistoryRestoreError& error);
/// Rebuilds the shell's history list and clears its notice.
void sync_history_to_shell(Documents& d, DocumentHost& host);
/// Puts a history version's text on the clipboard; a version gone or changed becomes the history notice.
void copy_revision(Documents& d, DocumentHost& host, const quova_app_shell::HistoryCopyRequest& request);

/// Brings the shell's source up to date once the MusicXML text it replaces could be retired; once a frame.
void retry_source_sync(Documents& d, DocumentHost& host);

/// The refresh after any change of the score session: audio emptied for a rebuild and the studio reinstalled.
void after_session_mutation(Documents& d, DocumentHost& host);

}  // namespace quova_app_control::document
