// The state behind the editable view of a large ABC source. Instead of handing the text field the whole
// source, the cache copies a window of it (the visible lines and an overscan, at most about 32 KiB) into an
// editable buffer, keeps an untouched snapshot of that window, and writes changes back into the shell's source
// range by range. It owns the line index and its worker, decides every frame which window to show, keeps an
// edit that cannot be written yet, notices when the source changed under such an edit, updates its index
// line by line after an accepted edit, and retires everything large it lets go of off the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quova/app/shell/state.h"
#include "quova/app/source/index_worker.h"
#include "quova/app/support/source_retirement.h"
#include "quova/source_text/abc_line_index.h"
#include "quova/source_text/highlight_segment.h"

namespace quova_app_source {

using quova_source_text::BoundedHighlightContext;
using quova_source_text::TextIdentity;

/// A window bigger than this is not grown by further lines; a longer line is shown by columns.
constexpr std::uint64_t kWindowBytes = 32'768;
constexpr std::uint64_t kOverscanRows = 8;
constexpr std::uint64_t kOverscanColumns = 64;
/// What an index over a source byte may cost in memory, besides 2 MiB.
constexpr std::uint64_t kAbcIndexBytesPerSourceByte = 72;

/// The last failure of the index worker, and when to try again.
struct AbcIndexFailure {
    std::string message;
    std::chrono::steady_clock::time_point retry_at;
    TextIdentity source;
    std::uint64_t revision = 0;
    bool keep_edit = false;
};

/// The window handed to the view: which lines (or, for one long line, which columns) and where it sits in
/// the whole text's area.
struct PreparedWindow {
    std::uint64_t first_line = 0;
    std::uint64_t end_line = 0;
    std::uint64_t byte_start = 0;
    std::uint64_t byte_end = 0;
    std::uint64_t first_col = 0;
    std::uint64_t end_col = 0;
    float top = 0;
    float left = 0;
    float bottom = 0;
    float total_height = 0;
    float total_width = 0;
    bool long_line = false;
    bool operator==(const PreparedWindow&) const = default;
};

/// Where the buffer was copied from.
struct EditWindow {
    bool has_range = false;
    std::uint64_t byte_start = 0;
    std::uint64_t byte_end = 0;
    std::uint64_t first_line = 0;
    std::uint64_t end_line = 0;
    std::uint64_t first_col = 0;
    std::uint64_t end_col = 0;
    std::uint64_t revision = 0;
    bool long_line = false;
};

/// What one frame's viewport asks for, in content coordinates.
struct Viewport {
    float scroll_x = 0;
    float scroll_y = 0;
    float width = 0;
    float height = 0;
    float char_width = 1;
    float row_height = 1;
};

/// What a write of the window told the view.
enum class CommitOutcome : std::uint8_t {
    Nothing,
    Written,
    /// The edit waits; the view asks for another frame in 16 ms.
    RetrySoon,
    Stale,
};

class VirtualAbcEditorCache {
  public:
    VirtualAbcEditorCache() = default;
    VirtualAbcEditorCache(const VirtualAbcEditorCache&) = delete;
    VirtualAbcEditorCache& operator=(const VirtualAbcEditorCache&) = delete;
    /// Hands whatever large it holds to the retirement service with its own permit.
    ~VirtualAbcEditorCache();

    /// The window to show for this frame, or nothing while it is not ready.
    std::optional<PreparedWindow> prepare_shared(const std::shared_ptr<const std::string>& source,
                                                 std::uint64_t revision, const Viewport& viewport);
    /// Marks a buffered edit stale when the source no longer holds the snapshot at the window's place.
    void check_stale(std::string_view source, std::uint64_t revision);
    /// Writes the buffered edit into the shell's source; `field_changed` when the text field changed it now.
    CommitOutcome commit(quova_app_shell::ShellState& shell, bool field_changed);
    /// Drops a deferred edit so that the next frame copies a fresh window.
    void discard_deferred_edit();

    /// The segments of the window's text as if it followed its context.
    [[nodiscard]] static std::vector<quova_source_text::HighlightSegment> layout_segments_with_context(
        const BoundedHighlightContext& context, std::string_view text,
        const quova_source_text::HighlightColours& colours);

    // ---- index operations
    void spawn_index(const std::shared_ptr<const std::string>& source, std::uint64_t revision, bool keep_edit);
    struct Displaced {
        quova_source_text::LineRope rope;
        std::vector<BoundedHighlightContext> contexts;
        std::optional<std::string> buffer;
        std::optional<std::string> snapshot;
    };
    Displaced install_index(AbcIndexBuild build, bool keep_edit);
    bool rebuild_index(std::string_view text, std::uint64_t revision);
    void record_worker_failure(std::string message, TextIdentity source, std::uint64_t revision, bool keep_edit);
    void adopt_source(TextIdentity source, std::uint64_t revision, std::uint64_t window_start);

    // ---- queries
    [[nodiscard]] bool has_edit() const { return buffer != snapshot; }
    [[nodiscard]] bool index_pending() const { return pending.has_value(); }
    [[nodiscard]] std::uint64_t line_count() const { return rope.line_count(); }

    std::vector<BoundedHighlightContext> contexts;
    quova_source_text::LineRope rope;
    std::uint64_t max_line_chars = 0;
    TextIdentity indexed;
    std::uint64_t indexed_revision = 0;
    std::optional<PendingAbcIndex> pending;
    std::optional<AbcIndexWorker> worker;
    std::optional<AbcIndexFailure> failure;

    std::optional<std::pair<std::uint64_t, std::uint64_t>> stale_edit;
    BoundedHighlightContext window_context;
    /// The editable copy of the window; the text field edits it directly.
    std::string buffer;
    /// The window as last copied from, or written to, the source.
    std::string snapshot;
    EditWindow window;
    std::optional<PreparedWindow> prepared;
    std::optional<quova_app_support::source_retirement::SourceRetirementPermit> permit;
    bool parked_apply = false;

  private:
    std::optional<PreparedWindow> fallback(TextIdentity source, std::uint64_t revision) const;
    bool ensure_permit(const std::string& source);
    void reset_window();
    void retire_pending_and_worker(quova_app_support::source_retirement::SourceRetirementPermit p);
    std::optional<PreparedWindow> compute_window(const std::string& source, const Viewport& viewport);
    void update_index_after_edit(const std::shared_ptr<const std::string>& source, std::uint64_t revision);
};

/// The longest common prefix and suffix of two texts, both on character boundaries of each.
[[nodiscard]] std::pair<std::size_t, std::size_t> common_prefix_suffix(std::string_view old_text,
                                                                       std::string_view new_text);

/// The shared, mutex-guarded holder the GUI memory keeps the cache in between frames.
struct StoredVirtualAbcEditorCache {
    struct Slot {
        std::mutex mutex;
        std::unique_ptr<VirtualAbcEditorCache> cache;
    };
    std::shared_ptr<Slot> slot = std::make_shared<Slot>();
};

}  // namespace quova_app_source
