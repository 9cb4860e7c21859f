// The frame step: what one redraw of the main window does, in its fixed order. Every background job is polled
// without blocking and its outcome applied, the managers are ticked, one toolkit pass draws the whole shell,
// and the requests the panes made during the pass are applied after it.
#pragma once

#include "quova/app/frame/native_app.h"

namespace quova_app_frame {

void frame_step(NativeApp& app);

/// The document's opens, saves, quit check and export: the steps of the frame that finish document jobs.
void poll_document_jobs(NativeApp& app);

/// The audio steps of the frame, in order: the plug-in editor controller, the playback refresh, voice admission,
/// the voice and rack managers, the part controls and return mixes a full ring refused, a pending rack routing
/// change, the rack notices, and the plug-in scan.
void tick_audio(NativeApp& app);

/// The status bar's note this frame: a given-up output, an editor waiting for its track's live instrument, the
/// work under way, a standing notice, then the recovery message and a recent transient note.
[[nodiscard]] std::optional<std::string> status_note(NativeApp& app);

/// The timing and debugging hooks at the start of a frame (QUOVA_DEBUG_REBUILD,
/// QUOVA_DEBUG_TOGGLE_REVERB_AFTER_MS).
void frame_timing(NativeApp& app, std::chrono::steady_clock::time_point now);
/// QUOVA_DEBUG_TOGGLE_REVERB_AFTER_MS: an optional "+", then decimal digits, at most 64 bits.
[[nodiscard]] std::optional<std::uint64_t> parse_debug_millis(std::string_view text);

}  // namespace quova_app_frame
