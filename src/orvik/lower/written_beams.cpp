#include "orvik/lower/written_beams.h"

#include <algorithm>
#include <cstdint>

namespace orvik_core::lower {

namespace {

using diagnostic::Span;
using syntax::music::MusicLine;
using syntax::music::MusicToken;
using syntax::music::MusicTokenKind;

/// The music lines by their line index, for the events that name the line they were written on, and the line that
/// continues each one written with a closing backslash: the tune's next music line, whatever lies between them.
class LineTable {
  public:
    explicit LineTable(const std::vector<MusicLine>& lines) {
        by_index_.reserve(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const MusicLine* next = i + 1 < lines.size() && continuation_of(lines[i]) ? &lines[i + 1] : nullptr;
            by_index_.push_back({lines[i].line, &lines[i], next});
        }
        std::ranges::stable_sort(by_index_, {}, &Entry::index);
    }

    [[nodiscard]] const MusicLine* find(std::uint64_t index) const {
        const Entry* entry = entry_of(index);
        return entry != nullptr ? entry->line : nullptr;
    }

    /// The line that carries on the line `index` ends with a backslash, or none.
    [[nodiscard]] const MusicLine* continuing(std::uint64_t index) const {
        const Entry* entry = entry_of(index);
        return entry != nullptr ? entry->continued_by : nullptr;
    }

    /// The backslash that ends a line to carry it on to the next, or none: the line's last token but its comment.
    [[nodiscard]] static const MusicToken* continuation_of(const MusicLine& line) {
        for (auto token = line.tokens.rbegin(); token != line.tokens.rend(); ++token) {
            if (token->kind != MusicTokenKind::Comment) {
                return token->kind == MusicTokenKind::LineContinuation ? &*token : nullptr;
            }
        }
        return nullptr;
    }

  private:
    struct Entry {
        std::uint64_t index = 0;
        const MusicLine* line = nullptr;
        const MusicLine* continued_by = nullptr;
    };

    [[nodiscard]] const Entry* entry_of(std::uint64_t index) const {
        const auto found = std::ranges::lower_bound(by_index_, index, {}, &Entry::index);
        return found != by_index_.end() && found->index == index ? &*found : nullptr;
    }

    std::vector<Entry> by_index_;
};

/// Whether the text sets a note apart from the one before it, which ends at `previous_end`: a run of white space
/// between them, before the note's own letter (or accidental) and outside any grace group, as in "A B", "A !p!B"
/// and "A!p! B". Quoted texts and decorations are one token each, so a space inside them does not count.
bool written_apart(const MusicLine& line, std::size_t previous_end, Span note) {
    const std::vector<MusicToken>& tokens = line.tokens;
    auto token = std::ranges::lower_bound(tokens, previous_end, {}, [](const MusicToken& t) { return t.span.start; });
    std::size_t grace_end = 0;
    for (; token != tokens.end() && token->span.start < note.end; ++token) {
        if (token->span.start < grace_end) {
            continue;  // inside a grace group: its notes and spaces are its own
        }
        switch (token->kind) {
            case MusicTokenKind::Whitespace:
                return true;
            case MusicTokenKind::GraceGroup:
                grace_end = token->span.end;
                break;
            case MusicTokenKind::Accidental:
            case MusicTokenKind::NoteLetter:
            case MusicTokenKind::RestLetter:
                return false;  // the note itself
            default:
                break;
        }
    }
    return false;
}

/// Whether a note follows the one before it, which ends at `previous_end` on the line `previous_line`, with no white
/// space between: on the same line, or across the backslash that carries a line on to the next when no space stands
/// on either side of it.
bool written_joined(const LineTable& lines, std::uint64_t previous_line, std::size_t previous_end,
                    const model::VoiceTimedEvent& event) {
    if (previous_line == event.line) {
        const MusicLine* line = lines.find(event.line);
        return line != nullptr && !written_apart(*line, previous_end, event.span);
    }
    const MusicLine* next = lines.continuing(previous_line);
    if (next == nullptr || next->line != event.line) {
        return false;
    }
    const MusicLine& line = *lines.find(previous_line);
    return !written_apart(line, previous_end, LineTable::continuation_of(line)->span) &&
           !written_apart(*next, next->code_span.start, event.span);
}

void mark_events(std::vector<model::VoiceTimedEvent>& events, const LineTable& lines) {
    const model::VoiceTimedEvent* previous = nullptr;
    std::size_t previous_end = 0;  // where the previous note, chord or rest ends: a chord at its last tone
    for (model::VoiceTimedEvent& event : events) {
        if (std::holds_alternative<model::TimelineBarline>(event.kind)) {
            previous = nullptr;
            continue;
        }
        const auto* note = std::get_if<model::TimelineNote>(&event.kind);
        if (note == nullptr && !std::holds_alternative<model::TimelineRest>(event.kind)) {
            continue;
        }
        if (note != nullptr && note->chord_continuation) {
            previous_end = std::max<std::size_t>(previous_end, event.span.end);
            continue;
        }
        if (previous != nullptr && previous_end <= event.span.start) {
            event.written_joined = written_joined(lines, previous->line, previous_end, event);
        }
        previous = &event;
        previous_end = event.span.end;
    }
}

}  // namespace

void mark_written_joins(std::vector<model::VoiceTimeline>& timelines, const std::vector<MusicLine>& lines) {
    const LineTable table(lines);
    for (model::VoiceTimeline& timeline : timelines) {
        for (model::VoiceMeasureTimeline& measure : timeline.measures) {
            mark_events(measure.events, table);
            for (model::OverlaySegment& overlay : measure.overlays) {
                mark_events(overlay.events, table);
            }
        }
    }
}

}  // namespace orvik_core::lower
