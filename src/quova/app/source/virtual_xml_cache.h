// The state behind the read-only view of a large MusicXML text: the line index built by a supervised
// background worker, the highlighted visible part of each row of the current window, and the protocol by
// which builds are asked for, received and installed and a dead worker is replaced. Nothing large is freed on
// the UI thread: the cache holds a retirement permit for its own contents, and old indexes and displaced
// requests are retired under permits of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/thread.h"
#include "quova/app/source/index_worker.h"
#include "quova/app/support/source_retirement.h"
#include "quova/source_text/highlight_segment.h"
#include "quova/source_text/xml_line_index.h"

namespace quova_app_source {

/// Starts replacement index workers on its own thread, "quova-xml-index-supervisor", when asked.
class XmlIndexWorkerSupervisor {
  public:
    struct SpawnWorker {};
    using Reply = std::variant<XmlIndexWorker, std::string>;

    /// Starts the thread; without one the supervisor is empty and never answers.
    static XmlIndexWorkerSupervisor spawn();
    XmlIndexWorkerSupervisor() = default;
    XmlIndexWorkerSupervisor(XmlIndexWorkerSupervisor&&) noexcept = default;
    XmlIndexWorkerSupervisor& operator=(XmlIndexWorkerSupervisor&&) noexcept = default;
    /// Never waits: the thread is joined on "quova-xml-index-supervisor-finish".
    ~XmlIndexWorkerSupervisor();

    std::optional<base::Sender<SpawnWorker>> commands;
    std::optional<base::Receiver<Reply>> replies;
    std::optional<base::JoinHandle<void>> handle;
    bool worker_requested = false;
};

/// The visible part of one row and its segments (offsets from `start`).
struct CachedLine {
    std::vector<quova_source_text::HighlightSegment> segments;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

/// The rows and columns of one frame's window.
struct XmlWindow {
    std::uint64_t first_row = 0;
    std::uint64_t end_row = 0;
    std::uint64_t first_col = 0;
    std::uint64_t end_col = 0;
};

constexpr std::uint64_t kXmlIndexBytesPerSourceByte = 40;

class VirtualXmlCache {
  public:
    /// Starts the supervisor and a first worker; without a worker the first frame asks the supervisor.
    VirtualXmlCache();
    VirtualXmlCache(const VirtualXmlCache&) = delete;
    VirtualXmlCache& operator=(const VirtualXmlCache&) = delete;
    ~VirtualXmlCache();

    /// Reserves the cache's own permit when it has none; false while refused.
    bool ensure_permit(const std::string& text);
    /// The index describes this text at this revision.
    [[nodiscard]] bool ready(const std::string& text, std::uint64_t revision) const;
    /// Moves the index protocol on by one frame; answers whether the index is ready now.
    bool advance_index(const std::shared_ptr<const std::string>& text, std::uint64_t revision);
    /// The window for the viewport, with the visible parts of its rows highlighted.
    XmlWindow prepare_visible(std::string_view text, float left, float top, float width, float height, float row_height,
                              float char_width, std::size_t palette,
                              const quova_source_text::HighlightColours& colours);
    /// The byte of column `column` of `row`, never past `content_end`.
    [[nodiscard]] std::uint64_t byte_for_column(std::string_view text, std::uint64_t row, std::uint64_t column,
                                                std::uint64_t content_end) const;
    /// Where a row's content ends (its line feed and a carriage return before it left out).
    [[nodiscard]] std::uint64_t content_end(std::string_view text, std::uint64_t row) const;

    XmlIndexWorkerSupervisor supervisor;
    std::vector<std::uint64_t> line_starts;
    std::vector<std::uint64_t> line_chars;
    std::vector<quova_source_text::SourceCheckpoint> checkpoints;
    std::uint64_t max_line_chars = 0;
    quova_source_text::TextIdentity indexed;
    std::uint64_t indexed_revision = 0;
    std::optional<std::chrono::steady_clock::time_point> retry_at;
    std::optional<quova_app_support::source_retirement::SourceRetirementPermit> permit;
    std::map<std::uint64_t, CachedLine> lines;
    std::optional<PendingXmlIndex> pending;
    std::optional<XmlIndexWorker> worker;
    std::size_t palette = static_cast<std::size_t>(-1);

  private:
    void request_build(const std::shared_ptr<const std::string>& text, std::uint64_t revision);
    bool receive_build();
    void replace_dead_worker(const std::shared_ptr<const std::string>& text, std::uint64_t revision);
};

/// The holder the GUI memory keeps the cache in between frames.
struct StoredVirtualXmlCache {
    struct Slot {
        std::mutex mutex;
        std::unique_ptr<VirtualXmlCache> cache;
    };
    std::shared_ptr<Slot> slot = std::make_shared<Slot>();
};

}  // namespace quova_app_source
