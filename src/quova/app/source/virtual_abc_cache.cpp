/*
 * Lets a field edit a large ABC text through a small window: a line index covers the whole source,
 * while `buffer` holds the bytes near the viewport and `snapshot` the same bytes as last read from
 * the source. prepare_shared gets the index from a background worker and then chooses the window.
 * commit writes the buffer back and patches the index for the touched lines, or asks for a new one
 * when tune headers are involved. Old indexes, requests and texts are handed to the retirement
 * service, which needs a permit reserved beforehand, so several steps wait when none is to be had.
 */
#include "quova/app/source/virtual_abc_cache.h"

#include <algorithm>
#include <cmath>

#include "base/overloaded.h"
#include "base/utf8.h"
#include "quova/app/shell/source_panel.h"
#include "quova/source_text/abc_highlight.h"

namespace quova_app_source {

namespace rt = quova_app_support::source_retirement;
using quova_source_text::LineMeta;
using quova_source_text::LineMetaBuilder;
using Clock = std::chrono::steady_clock;

namespace {

// Charges memory the cache owns itself; the address and length of a shared text, which
// ensure_permit fills in, are zero here.
std::optional<rt::SourceRetirementPermit> reserve_owned(std::uint64_t bytes) {
    return rt::try_reserve_source_retirement_with_charge({bytes, 0, 0});
}

std::uint64_t index_bytes(std::uint64_t len) {
    return rt::index_charge_bytes(len, kAbcIndexBytesPerSourceByte);
}

std::uint64_t count_newlines(std::string_view text) {
    return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

// The character column of a byte inside a line, stepping from the nearest checkpoint.
std::uint64_t column_for_byte(const LineMeta& meta, std::string_view line_text, std::uint64_t offset) {
    std::uint64_t from_byte = 0;
    std::uint64_t column = 0;
    // Walks back from the last checkpoint to the nearest one at or before the byte, so that only
    // the characters after it are counted. With no such checkpoint the count starts at the line's
    // head.
    for (auto it = meta.checkpoints.rbegin(); it != meta.checkpoints.rend(); ++it) {
        if (it->first <= offset) {
            from_byte = it->first;
            column = it->second;
            break;
        }
    }
    // The line text has to reach at least as far as the chosen checkpoint. The caller passes
    // exactly `offset` bytes, which meets this.
    offset = std::min<std::uint64_t>(offset, line_text.size());
    return column + quova_source_text::count_chars(line_text.substr(from_byte, offset - from_byte));
}

// The pieces of inserted text at its line feeds, each without its final "\r", and its terminator length.
struct Piece {
    std::string_view text;
    std::uint64_t terminator = 0;
};
// Gives at least one piece, and one more than there are line feeds: "a\r\nb" becomes "a" with
// terminator 2 and "b" with 0, and a lone line feed becomes two empty pieces with 1 and 0.
std::vector<Piece> split_pieces(std::string_view inserted) {
    std::vector<Piece> pieces;
    std::size_t at = 0;
    while (true) {
        std::size_t nl = inserted.find('\n', at);
        if (nl == std::string_view::npos) {
            // The last piece has no line feed after it, so a "\r" at its end stays part of the
            // text.
            pieces.push_back({inserted.substr(at), 0});
            return pieces;
        }
        std::string_view piece = inserted.substr(at, nl - at);
        std::uint64_t terminator = 1;
        if (!piece.empty() && piece.back() == '\r') {
            piece.remove_suffix(1);
            terminator = 2;
        }
        pieces.push_back({piece, terminator});
        at = nl + 1;
    }
}

BoundedHighlightContext context_copy(const std::vector<BoundedHighlightContext>& contexts, std::uint64_t index) {
    base::invariant(index < contexts.size(), "line context belongs to cache");
    return contexts[index];
}

}  // namespace

// Returns byte counts of the common head and tail, which do not overlap and do not cut a character
// in either text. What lies between them is the change.
std::pair<std::size_t, std::size_t> common_prefix_suffix(std::string_view old_text, std::string_view new_text) {
    std::size_t shorter = std::min(old_text.size(), new_text.size());
    std::size_t prefix = 0;
    while (prefix < shorter && old_text[prefix] == new_text[prefix]) {
        ++prefix;
    }
    // Different characters can share leading bytes: "é" and "è" are C3 A9 and C3 A8 in UTF-8, so a
    // prefix of 1 goes back to 0.
    while (prefix > 0 && (!base::is_char_boundary(old_text, prefix) || !base::is_char_boundary(new_text, prefix))) {
        --prefix;
    }
    // The suffix may use only what the prefix left of the shorter text. From "aa" to "aaa" the
    // prefix is 2 and the limit 0, so one "a" counts as inserted; without the limit the same bytes
    // would be counted twice.
    std::size_t limit = shorter - prefix;
    std::size_t suffix = 0;
    while (suffix < limit && old_text[old_text.size() - 1 - suffix] == new_text[new_text.size() - 1 - suffix]) {
        ++suffix;
    }
    // The same holds at the tail, where "é" and "©" share their last byte A9 but not their first.
    while (suffix > 0 && (!base::is_char_boundary(old_text, old_text.size() - suffix) ||
                          !base::is_char_boundary(new_text, new_text.size() - suffix))) {
        --suffix;
    }
    return {prefix, suffix};
}

// Hands the contents to the retirement service under the permit that ensure_permit took. A cache
// that holds nothing large, or has no permit, destroys its members in place.
VirtualAbcEditorCache::~VirtualAbcEditorCache() {
    bool holds_large = rope.line_count() > 0 || pending || worker;
    if (!holds_large || !permit) {
        return;
    }
    // The cancel flag goes up before the hand-over, so that a running build can learn early that
    // its result is not wanted.
    if (pending) {
        pending->raise();
    }
    struct Contents {
        std::vector<BoundedHighlightContext> contexts;
        std::string buffer;
        std::string snapshot;
        std::optional<PendingAbcIndex> pending;
        quova_source_text::LineRope rope;
        std::optional<AbcIndexWorker> worker;
    };
    rt::retire_source_value(std::move(*permit), Contents{std::move(contexts), std::move(buffer), std::move(snapshot),
                                                         std::move(pending), std::move(rope), std::move(worker)});
}

// Forgets the bounds and the prepared window but not the text; the callers here empty `buffer` and
// `snapshot` themselves, and the two steps belong together.
void VirtualAbcEditorCache::reset_window() {
    window = {};
    prepared.reset();
}

// The permit is taken once and then kept, so that the destructor has one at hand without having to
// ask at a moment when it might be refused.
bool VirtualAbcEditorCache::ensure_permit(const std::string& source) {
    if (permit) {
        return true;
    }
    permit = rt::try_reserve_source_retirement_with_charge(
        {index_bytes(source.size()), reinterpret_cast<std::uintptr_t>(source.data()), source.size()});
    return permit.has_value();
}

// The retry time holds back new builds in prepare_shared, while the identity, revision and
// keep_edit flag let fallback decide whether the last window may still be shown.
void VirtualAbcEditorCache::record_worker_failure(std::string message, TextIdentity source, std::uint64_t revision,
                                                  bool keep_edit) {
    failure = AbcIndexFailure{std::move(message), Clock::now() + kIndexRetryDelay, source, revision, keep_edit};
}

void VirtualAbcEditorCache::retire_pending_and_worker(rt::SourceRetirementPermit p) {
    if (pending) {
        pending->raise();
    }
    rt::retire_source_value(std::move(p), std::pair{std::move(pending), std::move(worker)});
    // Moving from an optional leaves it engaged with a moved-from value. Without these resets
    // later checks would take the remains for a running build and a usable worker.
    pending.reset();
    worker.reset();
}

// Asks the worker for an index of this source, starting the worker if there is none, and replaces
// an earlier request. On failure `pending` stays empty and a failure with a retry time is
// recorded. With keep_edit the window and its text stay in place until the result arrives.
void VirtualAbcEditorCache::spawn_index(const std::shared_ptr<const std::string>& source, std::uint64_t revision,
                                        bool keep_edit) {
    TextIdentity ident = TextIdentity::of(*source);
    pending.reset();  // raises its cancel flag; never blocks
    if (!worker) {
        auto started = start_abc_index_worker();
        if (!started) {
            record_worker_failure("source index worker failed to start: " + started.error().detail, ident, revision,
                                  keep_edit);
            return;
        }
        worker.emplace(std::move(*started));
    }
    auto [request, fresh] = make_index_request<AbcIndexBuild>(source, revision, keep_edit);
    // Reserved before the request goes in, because submitting may push out an older one that then
    // has to be retired.
    auto p = reserve_owned(source->size());
    if (!worker->running()) {
        record_worker_failure("source index worker disconnected", ident, revision, keep_edit);
        return;
    }
    auto& state = worker->state();
    if (p) {
        auto displaced = state.submit(std::move(request));
        // The displaced request holds an older source: it goes off the UI thread.
        if (displaced) {
            rt::retire_source_value(std::move(*p), std::move(*displaced));
        }
    } else {
        // Without a permit a displaced request could not be retired, so the new one goes in only
        // if the slot is free. A full slot counts as a failure and is tried again after the delay.
        std::lock_guard lock(state.mutex);
        if (state.slot) {
            record_worker_failure("source index worker disconnected", ident, revision, keep_edit);
            return;
        }
        state.slot = std::move(request);
        state.wake.notify_one();
    }
    // Set only after the request was accepted, so `pending` stands for a request the worker was
    // given.
    pending.emplace(std::move(fresh));
    if (!keep_edit) {
        buffer.clear();
        snapshot.clear();
        reset_window();
    }
}

// Swaps in a finished build and returns the old parts, so that the caller can retire them rather
// than free them here. Without keep_edit the window and its text go too, since their offsets
// belong to the old index; compute_window then fills them again.
VirtualAbcEditorCache::Displaced VirtualAbcEditorCache::install_index(AbcIndexBuild build, bool keep_edit) {
    Displaced out;
    out.rope = std::exchange(rope, std::move(build.rope));
    out.contexts = std::exchange(contexts, std::move(build.contexts));
    max_line_chars = build.max_line_chars;
    indexed = build.source;
    indexed_revision = build.revision;
    failure.reset();
    if (!keep_edit) {
        reset_window();
        window_context = quova_source_text::StandaloneContext{};
        out.buffer = std::exchange(buffer, {});
        out.snapshot = std::exchange(snapshot, {});
    }
    return out;
}

// Builds the index on the calling thread. The permit for the old index comes first, so a refusal
// returns false with the cache unchanged. An empty cache has nothing to retire and needs none.
bool VirtualAbcEditorCache::rebuild_index(std::string_view text, std::uint64_t revision) {
    std::optional<rt::SourceRetirementPermit> p;
    if (rope.line_count() > 0) {
        p = reserve_owned(index_bytes(indexed.length));
        if (!p) {
            return false;
        }
    }
    // No cancel flag is passed, so a missing result would be a broken invariant and not a
    // cancelled build.
    auto build = quova_source_text::build_abc_index(text, revision, nullptr);
    base::invariant(build.has_value(), "synchronous build cannot cancel");
    Displaced displaced = install_index(std::move(*build), false);
    if (p) {
        rt::retire_source_value(std::move(*p), std::move(displaced));
    }
    return true;
}

// Makes the window match a source that already contains `buffer` at window_start. The rope has to
// describe that source by now, because the first line's context is looked up in it. Copying
// `buffer` to `snapshot` makes the written text the base for the next edit.
void VirtualAbcEditorCache::adopt_source(TextIdentity source, std::uint64_t revision, std::uint64_t window_start) {
    indexed = source;
    indexed_revision = revision;
    window.revision = revision;
    stale_edit.reset();
    window.has_range = true;
    window.byte_start = window_start;
    window.byte_end = window_start + buffer.size();
    snapshot = buffer;
    window_context = context_copy(contexts, rope.line(window.first_line).context);
}

// The last window may stand in only while a build, or a failed one, for this very source and
// revision was asked to keep the edit. In other cases nothing is returned, so a window of an
// unrelated text is not shown.
std::optional<PreparedWindow> VirtualAbcEditorCache::fallback(TextIdentity source, std::uint64_t revision) const {
    bool kept = (pending && pending->keep_edit && pending->source == source && pending->revision == revision) ||
                (failure && failure->keep_edit && failure->source == source && failure->revision == revision);
    return kept ? prepared : std::nullopt;
}

// Called repeatedly with the current source: one call may start the build, later ones poll it, and
// the one that finds it ready installs it and computes the window. Until then the result is the
// last window, if fallback allows it, or nothing.
std::optional<PreparedWindow> VirtualAbcEditorCache::prepare_shared(const std::shared_ptr<const std::string>& source,
                                                                    std::uint64_t revision, const Viewport& viewport) {
    rt::prestart_source_retirement_service();
    if (!ensure_permit(*source)) {
        return std::nullopt;
    }
    TextIdentity ident = TextIdentity::of(*source);
    // Identity and revision both have to match, and an index without lines does not count.
    bool current = indexed == ident && indexed_revision == revision && rope.line_count() > 0;
    if (!current) {
        if (worker && !worker->running()) {
            auto p = reserve_owned(indexed.length);
            if (!p) {
                return fallback(ident, revision);
            }
            bool keep = prepared.has_value();
            retire_pending_and_worker(std::move(*p));
            // Recorded after the worker is gone. The new retry time also holds back the spawn
            // below, so this call ends in fallback and a later one starts a new worker.
            record_worker_failure("source index worker disconnected", ident, revision, keep);
        }
        // A build for another source or revision counts as none, and spawn_index replaces it. The
        // retry delay applies whichever source the failure was for.
        if (!(pending && pending->source == ident && pending->revision == revision)) {
            if (!(failure && Clock::now() < failure->retry_at)) {
                spawn_index(source, revision, prepared.has_value());
            }
            return fallback(ident, revision);
        }
        // Reserved before polling: once the finished build is taken, the old index must have
        // somewhere to go. If the permit is refused, the build stays with `pending` for the next
        // call.
        std::optional<rt::SourceRetirementPermit> p;
        if (rope.line_count() > 0) {
            p = reserve_owned(index_bytes(indexed.length));
            if (!p) {
                return fallback(ident, revision);
            }
        }
        auto received = pending->poll();
        if (!received) {
            // Closed means that no result will come, so the request and its worker are retired
            // together. Without a permit both stay, and the next call gets here again.
            if (received.error() == base::ReceiveError::Closed) {
                bool keep = pending->keep_edit;
                if (!p) {
                    p = reserve_owned(indexed.length);
                }
                if (p) {
                    retire_pending_and_worker(std::move(*p));
                    record_worker_failure("source index worker disconnected", ident, revision, keep);
                }
            }
            return fallback(ident, revision);
        }
        PendingAbcIndex spent = std::move(*pending);
        pending.reset();
        // The window is kept only if there still is an edit to protect; otherwise it is computed
        // anew from the new index.
        Displaced displaced = install_index(std::move(*received), spent.keep_edit && has_edit());
        if (p) {
            rt::retire_source_value(std::move(*p), std::pair{std::move(spent), std::move(displaced)});
        }
    }
    // The window never moves under an edit.
    if (has_edit()) {
        return prepared;
    }
    if (!ensure_permit(*source)) {
        return std::nullopt;
    }
    // compute_window takes byte offsets from the index and applies them to the source, so the two
    // have to match. If they do not, the index is built here and now.
    if ((indexed != ident || indexed_revision != revision || rope.line_count() == 0) &&
        !rebuild_index(*source, revision)) {
        return std::nullopt;
    }
    return compute_window(*source, viewport);
}

// Turns the viewport into a byte range of the source. Normally that is a run of whole lines with
// some overscan; if the first visible line alone exceeds the window's size, it is a range of that
// line's columns. The buffer is copied again only when the range differs.
std::optional<PreparedWindow> VirtualAbcEditorCache::compute_window(const std::string& source,
                                                                    const Viewport& viewport) {
    // Sizes of at least 1 keep the divisions below finite, and negative scroll positions count as
    // 0.
    double h = std::max<double>(viewport.row_height, 1);
    double w = std::max<double>(viewport.char_width, 1);
    double y = std::max<double>(viewport.scroll_y, 0);
    double x = std::max<double>(viewport.scroll_x, 0);
    std::uint64_t n = rope.line_count();
    std::uint64_t first = n == 0 ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(std::floor(y / h)), n - 1);
    // An exclusive bound: with scroll 100, row height 20 and viewport height 100, `first` is 5 and
    // `last` is 10, so rows 5 to 9 are visible. The viewport counts as at least one row high.
    auto last = static_cast<std::uint64_t>(std::ceil((y + std::max<double>(viewport.height, h)) / h));
    std::uint64_t start = first > kOverscanRows ? first - kOverscanRows : 0;
    std::uint64_t end = std::min(std::max(last + kOverscanRows, start + 1), n);

    PreparedWindow pw;
    const LineMeta& first_meta = rope.line(first);
    if (first_meta.content_len > kWindowBytes) {
        auto c = static_cast<std::uint64_t>(std::floor(x / w));
        pw.long_line = true;
        // With a character width of 8 and a scroll of 800 the first visible column is 100; the
        // overscan is taken off it, stopping at 0, and added after the visible columns, stopping
        // at the line's end.
        pw.first_col = std::min(c > kOverscanColumns ? c - kOverscanColumns : 0, first_meta.char_count);
        auto visible = static_cast<std::uint64_t>(std::ceil(std::max<double>(viewport.width, w) / w));
        pw.end_col = std::min(c + visible + kOverscanColumns, first_meta.char_count);
        pw.byte_start = rope.byte_for_column(source, first, pw.first_col);
        pw.byte_end = rope.byte_for_column(source, first, pw.end_col);
        pw.first_line = first;
        pw.end_line = first + 1;
        pw.left = static_cast<float>(w * static_cast<double>(pw.first_col));
    } else {
        // If the line where the overscan begins is itself too long for a window, the rows above
        // are dropped and the window opens on the first visible line, whose content fits in this
        // branch.
        std::uint64_t from = rope.line(start).content_len > kWindowBytes ? first : start;
        pw.first_line = from;
        pw.byte_start = rope.line_start(from);
        std::uint64_t bytes = 0;
        std::uint64_t line = from;
        while (line < end) {
            std::uint64_t len = rope.line(line).byte_len;
            // The first line is taken whatever its length, so the window holds at least one line;
            // a later one that would exceed the size ends it.
            if (line > from && bytes + len > kWindowBytes) {
                break;
            }
            bytes += len;
            ++line;
            if (bytes >= kWindowBytes) {
                break;
            }
        }
        // The window ends where line `end_line` starts, or at the end of the text with the columns of its last line.
        const auto end_at = [&](std::uint64_t end_line) {
            pw.end_line = end_line;
            const std::uint64_t end_start = end_line < n ? rope.line_start(end_line) : source.size();
            // An empty last line starts at the text's very end. A window that stops before it
            // already reaches the last byte, so it is treated as ending with the text.
            if (end_line < n && end_start != source.size()) {
                pw.byte_end = end_start;
                pw.end_col = 0;
            } else {
                pw.byte_end = source.size();
                pw.end_col = rope.line(end_line - 1).char_count;
            }
        };
        end_at(line);
        // A line typed or joined in the window changes how many of its lines the same rows hold, but the window the
        // field edits keeps its lines while it starts on the same line, still holds every visible row, up to an
        // overscan more, and stays within the window's size: copied again, the field's text would change under its own
        // undo history.
        const std::uint64_t visible_end = std::min(last, n);
        if (window.has_range && !window.long_line && window.revision == indexed_revision &&
            window.byte_start == pw.byte_start && window.first_line == pw.first_line &&
            window.end_line >= visible_end && window.end_line <= std::min(line + kOverscanRows, n) &&
            window.end_line > pw.first_line && window.byte_end - window.byte_start <= kWindowBytes) {
            const PreparedWindow computed = pw;
            end_at(window.end_line);
            // Kept only while the field's text is still that of those lines.
            if (pw.byte_end != window.byte_end ||
                source.compare(pw.byte_start, pw.byte_end - pw.byte_start, buffer) != 0) {
                pw = computed;
            }
        }
    }
    // With the same byte range `buffer` is left alone, and so is the text the field is working on.
    if (!window.has_range || window.byte_start != pw.byte_start || window.byte_end != pw.byte_end) {
        buffer.assign(source, pw.byte_start, pw.byte_end - pw.byte_start);
        snapshot = buffer;
        window.has_range = true;
        window.byte_start = pw.byte_start;
        window.byte_end = pw.byte_end;
        window.revision = indexed_revision;
        stale_edit.reset();
    }
    window.first_line = pw.first_line;
    window.end_line = pw.end_line;
    window.first_col = pw.first_col;
    window.end_col = pw.end_col;
    window.long_line = pw.long_line;
    window_context = context_copy(contexts, rope.line(pw.first_line).context);
    pw.top = static_cast<float>(h * static_cast<double>(pw.first_line));
    pw.total_height = static_cast<float>(h * static_cast<double>(n));
    pw.bottom = std::max(pw.total_height - pw.top - static_cast<float>(h * double(pw.end_line - pw.first_line)), 0.f);
    pw.total_width = static_cast<float>(w * static_cast<double>(max_line_chars));
    prepared = pw;
    return pw;
}

// An edit survives a change of the source if the window's bytes there still equal `snapshot`, for
// example when the change lies after the window. The edit then moves to the new revision.
// Otherwise it is marked stale with both revisions.
void VirtualAbcEditorCache::check_stale(std::string_view source, std::uint64_t revision) {
    if (!has_edit()) {
        stale_edit.reset();
        return;
    }
    // The bounds are tested before the substring is taken, since a start beyond the source's end
    // would throw.
    bool holds = window.has_range && window.byte_end <= source.size() && window.byte_start <= window.byte_end &&
                 source.substr(window.byte_start, window.byte_end - window.byte_start) == snapshot;
    if (holds) {
        window.revision = revision;
        stale_edit.reset();
        return;
    }
    stale_edit = std::pair{window.revision, revision};
    parked_apply = false;
}

// Writes the buffer over the window's range, with the revision and `snapshot` as the state the
// shell's text is expected to have. RetrySoon leaves the edit in place for a later call.
CommitOutcome VirtualAbcEditorCache::commit(quova_app_shell::ShellState& shell, bool field_changed) {
    // While a build is pending the rope does not yet describe the current text, so an edit written
    // now could not be patched into it.
    if (pending) {
        return has_edit() ? CommitOutcome::RetrySoon : CommitOutcome::Nothing;
    }
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    if (field_changed && prepared) {
        start = prepared->byte_start;
        end = prepared->byte_end;
    } else if (has_edit() && !stale_edit && window.has_range) {
        // Without a new change from the field, an edit left from an earlier attempt is tried
        // again, unless it has gone stale.
        start = window.byte_start;
        end = window.byte_end;
    } else {
        return CommitOutcome::Nothing;
    }
    using quova_app_shell::GuardedReplace;
    switch (quova_app_shell::try_replace_source_text_range_guarded_in_place(shell, start, end, buffer, window.revision,
                                                                            snapshot)) {
        case GuardedReplace::Replaced:
            // Has to run while `snapshot` still holds the text before the edit, because the change
            // is found by comparing it with `buffer`.
            update_index_after_edit(shell.source_panel.text, shell.source_panel.text_revision);
            return CommitOutcome::Written;
        case GuardedReplace::Shared:
            return CommitOutcome::RetrySoon;
        case GuardedReplace::Stale:
            // If the window's bytes are unchanged in the newer text, this moves the window to the
            // current revision and the next commit can succeed.
            check_stale(*shell.source_panel.text, shell.source_panel.text_revision);
            return stale_edit ? CommitOutcome::Stale : CommitOutcome::RetrySoon;
        case GuardedReplace::Refused:
            break;
    }
    return has_edit() && !stale_edit ? CommitOutcome::RetrySoon : CommitOutcome::Nothing;
}

void VirtualAbcEditorCache::update_index_after_edit(const std::shared_ptr<const std::string>& source,
                                                    std::uint64_t revision) {
    const std::string& text = *source;
    auto [prefix, suffix] = common_prefix_suffix(snapshot, buffer);
    std::string_view removed = std::string_view(snapshot).substr(prefix, snapshot.size() - suffix - prefix);
    std::string_view inserted = std::string_view(buffer).substr(prefix, buffer.size() - suffix - prefix);
    std::uint64_t first = window.first_line + count_newlines(std::string_view(snapshot).substr(0, prefix));
    // Line feeds in the removed text are counted too, so the line after a removed line end is
    // included: its content now continues the line before.
    std::uint64_t last =
        window.first_line + count_newlines(std::string_view(snapshot).substr(0, prefix + removed.size()));
    std::uint64_t start = window.byte_start;

    if (quova_source_text::defines_tune_header(removed) || quova_source_text::defines_tune_header(inserted) ||
        rope.line(first).defines_header || rope.line(last).defines_header) {
        // Highlight contexts may change: the whole source is indexed again while the window stays.
        window.byte_end = start + buffer.size();
        snapshot = buffer;
        window.revision = revision;
        stale_edit.reset();
        // The prepared window gets the new range as well, because fallback hands it out until the
        // build asked for below is installed.
        if (prepared) {
            prepared->byte_start = window.byte_start;
            prepared->byte_end = window.byte_end;
        }
        spawn_index(source, revision, true);
        return;
    }

    const LineMeta first_meta = rope.line(first);
    const LineMeta last_meta = rope.line(last);
    std::uint64_t first_start = rope.line_start(first);
    std::uint64_t last_start = rope.line_start(last);
    std::uint64_t change_at = start + prefix;
    // The text before the change is unchanged, so line `first`'s head is read from the edited source.
    std::uint64_t head_bytes = change_at - first_start;
    std::uint64_t head_chars =
        column_for_byte(first_meta, std::string_view(text).substr(first_start, head_bytes), head_bytes);
    // Line `last` up to the end of the removed text is read from the snapshot, which still holds it.
    std::uint64_t removed_end = start + prefix + removed.size();
    std::uint64_t tail_from = removed_end - last_start;
    // On a single line the tail's column follows from the head plus the removed characters. Across
    // lines it is counted from the start of line `last`, which lies inside the snapshot because an
    // earlier line feed of the window precedes it.
    std::uint64_t tail_col = first == last ? head_chars + quova_source_text::count_chars(removed)
                                           : quova_source_text::count_chars(std::string_view(snapshot).substr(
                                                 last_start - start, removed_end - last_start));
    std::uint64_t last_terminator = last_meta.byte_len - last_meta.content_len;
    // No tune header was touched, so the new lines can share the first line's context.
    std::uint64_t context = first_meta.context;

    std::vector<Piece> pieces = split_pieces(inserted);
    std::vector<LineMeta> fresh;
    LineMetaBuilder head;
    // The unchanged head brings its checkpoints and character count along, so only the inserted
    // text has to be scanned.
    head.append_existing(first_meta.checkpoints, 0, head_bytes, 0, head_chars);
    head.append_text(pieces.front().text);
    auto append_tail = [&](LineMetaBuilder& b) {
        b.append_existing(last_meta.checkpoints, tail_from, last_meta.content_len, tail_col, last_meta.char_count);
    };
    if (pieces.size() == 1) {
        append_tail(head);
        fresh.push_back(std::move(head).finish(last_terminator, context));
    } else {
        // Splitting "abcd" into "ab" and "cd" gives two empty pieces: the first closes the old
        // head with the new line feed, the last takes the old tail with the old terminator. Pieces
        // in between become whole lines of their own.
        fresh.push_back(std::move(head).finish(pieces.front().terminator, context));
        for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
            LineMetaBuilder middle;
            middle.append_text(pieces[i].text);
            fresh.push_back(std::move(middle).finish(pieces[i].terminator, context));
        }
        LineMetaBuilder tail;
        tail.append_text(pieces.back().text);
        append_tail(tail);
        fresh.push_back(std::move(tail).finish(last_terminator, context));
    }
    for (const auto& l : fresh) {
        // This value only grows here. After the longest line is shortened it remains an upper
        // bound until the next full index.
        max_line_chars = std::max(max_line_chars, l.char_count);
    }
    std::uint64_t replaced = last - first + 1;
    std::uint64_t added = fresh.size();
    rope.replace_lines(first, last, std::move(fresh));
    // With 40 as the end line, joining two lines gives 40 + 1 - 2 = 39.
    window.end_line = window.end_line + added - replaced;
    // A long-line window covers part of a line, so its last column follows from the characters now
    // in the buffer.
    if (window.long_line) {
        window.end_col = window.first_col + quova_source_text::count_chars(buffer);
    }
    // Comes after the rope and the window's lines are updated, since it looks up the context of
    // the window's first line.
    adopt_source(TextIdentity::of(text), revision, start);
}

// Drops the edit together with its window, so that the next window is read from the source again.
// If no permit can be had, nothing changes and the edit stays.
void VirtualAbcEditorCache::discard_deferred_edit() {
    auto p = reserve_owned(buffer.capacity() + snapshot.capacity());
    if (!p) {
        return;
    }
    stale_edit.reset();
    parked_apply = false;
    reset_window();
    rt::retire_source_value(std::move(*p), std::pair{std::exchange(buffer, {}), std::exchange(snapshot, {})});
}

std::vector<quova_source_text::HighlightSegment> VirtualAbcEditorCache::layout_segments_with_context(
    const BoundedHighlightContext& context, std::string_view text, const quova_source_text::HighlightColours& colours) {
    using quova_source_text::HighlightSegment;
    return std::visit(
        base::overloaded{
            [&](const quova_source_text::StandaloneContext&) {
                return quova_source_text::abc_highlight::abc_layout_segments(text, colours);
            },
            [&](const quova_source_text::PlainContext&) {
                std::vector<HighlightSegment> out;
                if (!text.empty()) {
                    out.push_back({quova_source_text::SegmentKind::Plain, 0, 0, text.size(), colours.primary_text});
                }
                return out;
            },
            [&](const quova_source_text::HeaderContext& h) {
                // The header text is put in front so that the highlighter reads the body as part
                // of its tune; the segments are then shifted back to the body's own offsets.
                std::string joined = *h.header;
                joined.append(text);
                std::size_t base = h.header->size();
                std::vector<HighlightSegment> out;
                for (auto s : quova_source_text::abc_highlight::abc_layout_segments(joined, colours)) {
                    if (s.end <= base) {
                        continue;
                    }
                    // With a header of 10 bytes, a segment from 8 to 14 becomes 0 to 4, and one
                    // that ends at 10 was skipped above. Raising the start to `base` first keeps
                    // the unsigned subtraction from wrapping.
                    s.start = std::max(s.start, base) - base;
                    s.end -= base;
                    if (s.start < s.end) {
                        out.push_back(s);
                    }
                }
                return out;
            },
        },
        context);
}

}  // namespace quova_app_source
