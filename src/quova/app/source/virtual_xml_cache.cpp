/*
 * Turns a large XML text into highlighted rows for one viewport, working from a line index that
 * arrives from another thread. On each frame advance_index either finds the installed index
 * current, polls the build it is waiting for, asks for a new one, or sees to a dead worker. Once
 * it answers true, prepare_visible reads line_starts, line_chars and checkpoints, which are
 * installed together and must describe the text it is given. Its highlighted rows stay in lines
 * from frame to frame until the index, the palette or the visible range changes. A permit for
 * retiring old data is obtained before that data is displaced, so a refusal leaves the state as it
 * was for a later frame.
 */
#include "quova/app/source/virtual_xml_cache.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/checked.h"
#include "quova/app/support/background_cleanup.h"

namespace quova_app_source {

namespace rt = quova_app_support::source_retirement;
using Clock = std::chrono::steady_clock;
using quova_source_text::SourceCheckpoint;
using quova_source_text::TextIdentity;

namespace {

constexpr auto saturating_add = base::saturating_add<std::uint64_t>;

}  // namespace

// ---- the supervisor

XmlIndexWorkerSupervisor XmlIndexWorkerSupervisor::spawn() {
    XmlIndexWorkerSupervisor s;
    auto [command_tx, command_rx] = base::make_channel<SpawnWorker>();
    auto [reply_tx, reply_rx] = base::make_channel<Reply>();
    auto thread =
        base::spawn("quova-xml-index-supervisor", [rx = std::move(command_rx), tx = std::move(reply_tx)]() mutable {
            // Blocks until a command arrives, and ends once the sending side is gone.
            while (rx.receive()) {
                auto started = start_xml_index_worker();
                // A failed start is answered too, as its message, so that the asking side can
                // clear worker_requested and try again.
                Reply reply = started ? Reply(std::move(*started)) : Reply(started.error().message());
                // The view cache has gone: a worker that was to be sent stops on its own.
                if (!tx.send(std::move(reply))) {
                    return;
                }
            }
        });
    // With no thread, all three optionals stay empty, and replace_dead_worker then neither polls
    // nor sends.
    if (!thread) {
        return s;
    }
    s.commands.emplace(std::move(command_tx));
    s.replies.emplace(std::move(reply_rx));
    s.handle.emplace(std::move(*thread));
    return s;
}

XmlIndexWorkerSupervisor::~XmlIndexWorkerSupervisor() {
    if (!handle) {
        replies.reset();
        commands.reset();
        return;
    }
    struct Parts {
        std::optional<base::Receiver<Reply>> replies;
        std::optional<base::Sender<SpawnWorker>> commands;
        std::optional<base::JoinHandle<void>> handle;
    };
    auto parts = std::make_shared<Parts>(Parts{std::move(replies), std::move(commands), std::move(handle)});
    // Moving from an optional leaves it engaged, so each is emptied explicitly.
    replies.reset();
    commands.reset();
    handle.reset();
    // The channel ends must go before the join: while the sender lives, the supervisor stays in
    // receive and the join would not return. If no finishing thread starts, detach keeps the job
    // unrun, so the join does not fall back on this thread.
    quova_app_support::background_cleanup::detach("quova-xml-index-supervisor-finish", [parts] {
        parts->replies.reset();
        parts->commands.reset();  // ends the supervisor's wait
        (void)parts->handle->join();
    });
}

// ---- the cache

VirtualXmlCache::VirtualXmlCache() : supervisor(XmlIndexWorkerSupervisor::spawn()) {
    auto started = start_xml_index_worker();
    if (started) {
        worker.emplace(std::move(*started));
    } else {
        // A time already reached lets the first frame ask the supervisor at once; an empty
        // retry_at would cost one kIndexRetryDelay first.
        retry_at = Clock::now();
    }
}

VirtualXmlCache::~VirtualXmlCache() {
    // line_starts stands for the whole index here, since receive_build replaces its vectors
    // together.
    bool holds = !line_starts.empty() || pending.has_value();
    if (holds) {
        if (pending) {
            pending->raise();
        }
        if (permit) {
            struct Contents {
                std::vector<std::uint64_t> line_starts, line_chars;
                std::vector<SourceCheckpoint> checkpoints;
                std::map<std::uint64_t, CachedLine> lines;
                std::optional<PendingXmlIndex> pending;
            };
            rt::retire_source_value(std::move(*permit),
                                    Contents{std::move(line_starts), std::move(line_chars), std::move(checkpoints),
                                             std::move(lines), std::move(pending)});
        }
    }
}

// Reserves only while no permit is held. A refusal leaves permit empty, so the next call tries
// again.
bool VirtualXmlCache::ensure_permit(const std::string& text) {
    if (!permit) {
        permit = rt::try_reserve_source_retirement_with_charge(
            {rt::index_charge_bytes(text.size(), kXmlIndexBytesPerSourceByte),
             reinterpret_cast<std::uintptr_t>(text.data()), text.size()});
    }
    return permit.has_value();
}

bool VirtualXmlCache::ready(const std::string& text, std::uint64_t revision) const {
    // The check for an empty line_starts keeps a cache that has installed nothing from passing as
    // ready.
    return indexed == TextIdentity::of(text) && indexed_revision == revision && !line_starts.empty();
}

bool VirtualXmlCache::advance_index(const std::shared_ptr<const std::string>& text, std::uint64_t revision) {
    if (ready(*text, revision)) {
        return true;
    }
    TextIdentity ident = TextIdentity::of(*text);
    // A matching build is polled without looking at the worker. If the worker has died, the poll
    // reports a closed channel, pending is cleared, and the next frame reaches the branches below.
    if (pending && pending->source == ident && pending->revision == revision) {
        return receive_build();
    }
    if (worker && worker->running()) {
        // Forgets the old deadline, so that a later death of the worker starts a full delay of its
        // own.
        retry_at.reset();
        request_build(text, revision);
        return false;
    }
    replace_dead_worker(text, revision);
    return false;
}

void VirtualXmlCache::request_build(const std::shared_ptr<const std::string>& text, std::uint64_t revision) {
    std::optional<rt::SourceRetirementPermit> p;
    // Replacing a pending build needs a permit to retire it. On refusal the old one stays pending,
    // and the next frame comes back here because its source or revision still differs.
    if (pending) {
        p = rt::try_reserve_source_retirement_with_charge({pending->source.length, 0, 0});
        if (!p) {
            return;
        }
    }
    auto [request, fresh] = make_index_request<XmlIndexBuild>(text, revision, false);
    if (!worker || !worker->running()) {
        return;
    }
    auto displaced = worker->state().submit(std::move(request));
    std::optional<PendingXmlIndex> old = std::move(pending);
    pending.reset();
    if (old) {
        old->raise();
    }
    if (p) {
        rt::retire_source_value(std::move(*p), std::pair{std::move(displaced), std::move(old)});
    }
    // Stored only after the submit, so pending always stands for a request that was handed to a
    // worker.
    pending.emplace(std::move(fresh));
}

// Needs pending to be set, as advance_index has checked.
bool VirtualXmlCache::receive_build() {
    std::optional<rt::SourceRetirementPermit> p;
    // Reserved before the poll, because a build once taken out could not be left for a later frame
    // if the old index had no permit to go with.
    if (!line_starts.empty()) {
        p = rt::try_reserve_source_retirement_with_charge(
            {rt::index_charge_bytes(indexed.length, kXmlIndexBytesPerSourceByte), 0, 0});
        if (!p) {
            return false;
        }
    }
    auto received = pending->poll();
    if (!received) {
        if (received.error() == base::ReceiveError::Closed) {
            pending.reset();  // cancelled, or the worker died: a new request on a later frame
        }
        return false;
    }
    PendingXmlIndex spent = std::move(*pending);
    pending.reset();
    XmlIndexBuild& build = *received;
    struct Old {
        PendingXmlIndex spent;
        std::vector<std::uint64_t> line_starts, line_chars;
        std::vector<SourceCheckpoint> checkpoints;
        std::map<std::uint64_t, CachedLine> lines;
    };
    // The exchanges move the new vectors in and the old ones out without copying. The cached rows
    // must go as well: prepare_visible reuses a row when its byte range matches, and the same
    // range in a new text can hold other characters.
    Old old{std::move(spent), std::exchange(line_starts, std::move(build.line_starts)),
            std::exchange(line_chars, std::move(build.line_chars)),
            std::exchange(checkpoints, std::move(build.checkpoints)), std::exchange(lines, {})};
    indexed = build.source;
    indexed_revision = build.revision;
    max_line_chars = build.max_line_chars;
    if (p) {
        rt::retire_source_value(std::move(*p), std::move(old));
    }
    return true;
}

void VirtualXmlCache::replace_dead_worker(const std::shared_ptr<const std::string>& text, std::uint64_t revision) {
    auto now = Clock::now();
    // The answer is looked for before the deadline is tested, so a new worker gets its request in
    // the frame that finds it, even while retry_at lies ahead.
    if (supervisor.replies) {
        auto answer = supervisor.replies->try_receive();
        if (answer) {
            supervisor.worker_requested = false;
            if (auto* fresh = std::get_if<XmlIndexWorker>(&*answer)) {
                worker.emplace(std::move(*fresh));
                retry_at.reset();
                request_build(text, revision);
                return;
            }
            retry_at = now + kIndexRetryDelay;
            return;
        }
    }
    // The first frame to find the worker dead only sets the deadline.
    if (!retry_at) {
        retry_at = now + kIndexRetryDelay;
    }
    if (now < *retry_at) {
        return;
    }
    // worker_requested allows one unanswered command at a time. It stays false when the send
    // fails, so a later deadline tries again.
    if (!supervisor.worker_requested && supervisor.commands &&
        supervisor.commands->send(XmlIndexWorkerSupervisor::SpawnWorker{})) {
        supervisor.worker_requested = true;
    }
    retry_at = now + kIndexRetryDelay;
}

// The row must exist. For "ab\r\ncd" row 0 starts at 0 and the next at 4, so the end goes from 4
// to 3 to 2. The tests against start keep an empty row from reaching back into the row before it.
std::uint64_t VirtualXmlCache::content_end(std::string_view text, std::uint64_t row) const {
    std::uint64_t end = row + 1 < line_starts.size() ? line_starts[row + 1] : text.size();
    std::uint64_t start = line_starts[row];
    if (end > start && text[end - 1] == '\n') {
        --end;
    }
    if (end > start && text[end - 1] == '\r') {
        --end;
    }
    return end;
}

std::uint64_t VirtualXmlCache::byte_for_column(std::string_view text, std::uint64_t row, std::uint64_t column,
                                               std::uint64_t content_end) const {
    // Finds the last checkpoint at or before (row, column), which needs checkpoints sorted by
    // line, then column, and not empty. With row 5 starting at byte 1000 and a checkpoint at
    // column 300, byte 1350, column 310 is reached by stepping 10 characters from 1350. If the
    // checkpoint found lies on an earlier row, the walk starts at the row's first byte instead.
    auto after = std::upper_bound(checkpoints.begin(), checkpoints.end(), std::pair{row, column},
                                  [](const std::pair<std::uint64_t, std::uint64_t>& key, const SourceCheckpoint& c) {
                                      return key < std::pair{c.line, c.column};
                                  });
    const SourceCheckpoint& from = after == checkpoints.begin() ? checkpoints.front() : *std::prev(after);
    std::uint64_t at = 0;
    std::uint64_t to_go = 0;
    if (from.line == row) {
        at = std::min(content_end, from.byte);
        to_go = column - std::min(column, from.column);
    } else {
        at = std::min(content_end, line_starts[row]);
        to_go = column;
    }
    while (to_go > 0 && at < content_end) {
        // Columns count characters, not bytes, so each step skips a whole UTF-8 sequence; the
        // final min catches one that would reach past the content.
        at += quova_source_text::utf8_width(static_cast<unsigned char>(text[at]));
        --to_go;
    }
    return std::min(at, content_end);
}

XmlWindow VirtualXmlCache::prepare_visible(std::string_view text, float left, float top, float width, float height,
                                           float row_height, float char_width, std::size_t active_palette,
                                           const quova_source_text::HighlightColours& colours) {
    double x0 = std::max<double>(left - 2, 0);
    double y0 = std::max<double>(top - 2, 0);
    // At least 1, so the divisions below cannot be by zero.
    double h = std::max<double>(row_height, 1);
    double w = std::max<double>(char_width, 1);
    auto n = static_cast<std::uint64_t>(line_starts.size());
    XmlWindow win;
    // With top 322, height 600 and rows 20 high, y0 is 320, first is 16 and last is 46; eight
    // spare rows on each side give rows 8 up to 54, if the text has that many. Scrolled far past
    // the end of 100 rows, first is held at 100 and rows 92 up to 100 are shown.
    auto first = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::floor(y0 / h)), n);
    win.first_row = first > 8 ? first - 8 : 0;
    auto last = static_cast<std::uint64_t>(std::ceil((y0 + std::max<double>(height, h)) / h));
    win.end_row = std::min(std::max(saturating_add(last, 8), win.first_row + 1), n);
    auto c0 = static_cast<std::uint64_t>(std::floor(x0 / w));
    win.first_col = std::min(c0 > 64 ? c0 - 64 : 0, max_line_chars);
    auto c1 = static_cast<std::uint64_t>(std::ceil((x0 + std::max<double>(width, w)) / w));
    win.end_col = std::max(std::min(saturating_add(c1, 64), max_line_chars), win.first_col);

    // Cached segments carry the colours they were made with, so another palette makes all of them
    // useless.
    if (active_palette != palette) {
        palette = active_palette;
        lines.clear();
    }
    std::erase_if(lines, [&](const auto& kv) { return kv.first < win.first_row || kv.first >= win.end_row; });
    for (std::uint64_t r = win.first_row; r < win.end_row; ++r) {
        std::uint64_t end = content_end(text, r);
        std::uint64_t c = line_chars[r];
        // Capping the column at the row's own length makes from and to equal for a row that ends
        // left of the window; it is cached with no segments.
        std::uint64_t from = byte_for_column(text, r, std::min(c, win.first_col), end);
        std::uint64_t to = byte_for_column(text, r, std::min(c, win.end_col), end);
        auto found = lines.find(r);
        if (found != lines.end() && found->second.start == from && found->second.end == to) {
            continue;
        }
        CachedLine line{{}, from, to};
        if (to > from) {
            // The lexer state at from depends on the text before it, perhaps on earlier rows. It
            // is replayed from the last checkpoint at or before that byte: with one at 4096 and
            // from at 4200, 104 bytes are lexed for their state alone.
            auto cp = std::upper_bound(checkpoints.begin(), checkpoints.end(), from,
                                       [](std::uint64_t b, const SourceCheckpoint& k) { return b < k.byte; });
            const SourceCheckpoint& k = cp == checkpoints.begin() ? checkpoints.front() : *std::prev(cp);
            quova_source_text::xml_highlight::LexerState state = k.lexer_state;
            for (std::uint64_t i = k.byte; i < from; ++i) {
                state = quova_source_text::xml_highlight::lex_byte(text, i, state).next;
            }
            line.segments =
                quova_source_text::xml_highlight::xml_layout_segments_from_state(text, from, to, state, colours).first;
        }
        // Also replaces a row whose byte range changed through sideways scrolling.
        lines.insert_or_assign(r, std::move(line));
    }
    return win;
}

}  // namespace quova_app_source
