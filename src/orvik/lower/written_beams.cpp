#include "orvik/lower/written_beams.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace orvik_core::lower {

namespace {

using diagnostic::Span;
using syntax::music::MusicLine;
using syntax::music::MusicToken;
using syntax::music::MusicTokenKind;

/// The music lines by their line index, for the events that name the line they were written on.
class LineTable {
  public:
    explicit LineTable(const std::vector<MusicLine>& lines) {
        by_index_.reserve(lines.size());
        for (const MusicLine& line : lines) {
            by_index_.emplace_back(line.line, &line);
        }
        std::ranges::stable_sort(by_index_, {}, &Entry::first);
    }

    [[nodiscard]] const MusicLine* find(std::uint64_t index) const {
        const auto found = std::ranges::lower_bound(by_index_, index, {}, &Entry::first);
        return found != by_index_.end() && found->first == index ? found->second : nullptr;
    }

  private:
    using Entry = std::pair<std::uint64_t, const MusicLine*>;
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
        if (previous != nullptr && previous->line == event.line && previous_end <= event.span.start) {
            if (const MusicLine* line = lines.find(event.line)) {
                event.written_joined = !written_apart(*line, previous_end, event.span);
            }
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
