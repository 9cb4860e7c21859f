/*
 * Turns an ABC text into coloured and underlined segments. abc_layout_segments parses the text,
 * makes prioritised spans from its surface and music tokens and has tile flatten them into gapless
 * runs; the diagnostics become a second span list, which apply_underlines cuts into those runs.
 * Both steps resolve overlaps through the same sweep, which walks sorted start and end events and
 * reports the winning span for each stretch. Offsets are bytes throughout, and add_span moves them
 * to character boundaries beforehand, so the resulting segments do not split a character. The role
 * tables name palette fields rather than colours, so another palette needs no change here.
 */
#include "quova/source_text/abc_highlight.h"

#include <algorithm>
#include <array>
#include <set>

#include "base/utf8.h"
#include "orvik/parse/document.h"

namespace quova_source_text::abc_highlight {

namespace {

using Role = std::uint32_t HighlightColours::*;

// Surface token kinds 0 to 8.
constexpr std::array<Role, 9> kSurfaceRoles = {
    &HighlightColours::accent_violet,   // field label
    &HighlightColours::secondary_text,  // field continuation
    &HighlightColours::muted_text,      // comment
    &HighlightColours::warning,         // directive or text block
    &HighlightColours::secondary_text,  // free text
    &HighlightColours::accent_violet,   // bar line character
    &HighlightColours::primary_text,    // note letter
    &HighlightColours::secondary_text,  // rest letter
    &HighlightColours::primary_text,
};

// Music token kinds 0 to 27.
constexpr std::array<Role, 28> kMusicRoles = {
    &HighlightColours::primary_text,    // white space
    &HighlightColours::info,            // accidental
    &HighlightColours::primary_text,    // note letter
    &HighlightColours::info,            // octave marks
    &HighlightColours::accent_blue,     // length or count
    &HighlightColours::secondary_text,  // rest
    &HighlightColours::secondary_text,  // multi-measure rest
    &HighlightColours::secondary_text,  // spacer
    &HighlightColours::ok,              // chord brackets
    &HighlightColours::ok,              // grace-note braces
    &HighlightColours::accent_pink,     // chord symbol
    &HighlightColours::accent_pink,     // annotation
    &HighlightColours::accent_pink,     // decoration
    &HighlightColours::accent_blue,     // tuplet
    &HighlightColours::muted_text,      // slur
    &HighlightColours::muted_text,      // tie
    &HighlightColours::accent_blue,     // broken rhythm
    &HighlightColours::accent_violet,   // voice overlay
    &HighlightColours::accent_violet,   // variant ending
    &HighlightColours::accent_violet,   // bar line
    &HighlightColours::accent_pink,     // inline field
    &HighlightColours::error,           // unsupported construct
    &HighlightColours::error,           // malformed construct
    &HighlightColours::muted_text,      // comment
    &HighlightColours::muted_text,      // the line's marker
    &HighlightColours::error,
    &HighlightColours::warning,
    &HighlightColours::info,
};

// Indexed by severity; abc_layout_segments clamps larger values to the last entry.
constexpr std::array<Role, 3> kSeverityRoles = {&HighlightColours::error, &HighlightColours::warning,
                                                &HighlightColours::info};

// One end of a span; `index` refers back to the span list, where the sweep looks up the priority.
struct Event {
    std::size_t pos = 0;
    bool open = false;
    std::size_t index = 0;
};

// Gives each usable span an opening and a closing event, cut to the text: with 10 bytes of text, a
// span from 8 to 15 opens at 8 and closes at 10.
std::vector<Event> events_of(std::size_t text_len, const std::vector<ColourSpan>& spans) {
    std::vector<Event> events;
    events.reserve(spans.size() * 2);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const auto& s = spans[i];
        // Empty and reversed spans and those starting at or past the text's end are dropped. The
        // rest open strictly before they close, so the sweep inserts a key before it erases it.
        if (s.start >= std::min(s.end, text_len)) {
            continue;
        }
        events.push_back({std::min(s.start, text_len), true, i});
        events.push_back({std::min(s.end, text_len), false, i});
    }
    // By position, closings before openings, then by index.
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        // The sweep applies all events of one position before it emits again, so the order within
        // a position only makes the sequence deterministic.
        if (a.pos != b.pos) {
            return a.pos < b.pos;
        }
        if (a.open != b.open) {
            return !a.open;
        }
        return a.index < b.index;
    });
    return events;
}

// Sweeps the events, calling `emit(start, end, winning span or none)` for every stretch between positions.
template <class Emit>
void sweep(std::size_t text_len, const std::vector<ColourSpan>& spans, Emit&& emit) {
    std::vector<Event> events = events_of(text_len, spans);
    // Ordered by priority, then index, so the last element is the winner. The index also keeps
    // spans of equal priority apart as separate keys.
    std::set<std::pair<std::uint8_t, std::size_t>> active;
    std::size_t cursor = 0;
    std::size_t i = 0;
    while (i < events.size()) {
        std::size_t p = events[i].pos;
        // The stretch up to here belongs to the spans that were active before this position, so it
        // is emitted before the events below change the set.
        if (p > cursor) {
            emit(cursor, p, active.empty() ? nullptr : &spans[active.rbegin()->second]);
            cursor = p;
        }
        for (; i < events.size() && events[i].pos == p; ++i) {
            std::pair<std::uint8_t, std::size_t> key{spans[events[i].index].priority, events[i].index};
            if (events[i].open) {
                active.insert(key);
            } else {
                active.erase(key);
            }
        }
    }
    // Every opening has met its closing by now, so no span covers the tail. An empty span list
    // comes straight here and yields one uncovered stretch.
    if (cursor < text_len) {
        emit(cursor, text_len, nullptr);
    }
}

// Rounds up to the next character boundary: in a three-byte character at offsets 4 to 6, both 5
// and 6 become 7. Offsets past the end become the text's length.
std::size_t to_boundary(std::string_view text, std::size_t at) {
    at = std::min(at, text.size());
    while (at < text.size() && !base::is_char_boundary(text, at)) {
        ++at;
    }
    return at;
}

void add_span(std::vector<ColourSpan>& out, std::string_view text, std::size_t start, std::size_t end,
              std::uint32_t colour, std::uint8_t priority) {
    // Both ends round the same way, so neighbouring spans that share an offset still meet without
    // a gap or overlap. A span that shrinks to nothing is dropped.
    start = to_boundary(text, start);
    end = to_boundary(text, end);
    if (start < end) {
        out.push_back({start, end, colour, priority});
    }
}

}  // namespace

// With 10 bytes, a span 0 to 6 of priority 0 and a span 2 to 4 of priority 1, the runs are 0-2,
// 2-4, 4-6 and 6-10, the last in the default colour.
std::vector<ColourRun> tile(std::size_t text_len, const std::vector<ColourSpan>& spans, std::uint32_t default_colour) {
    std::vector<ColourRun> runs;
    if (text_len == 0) {
        return runs;
    }
    sweep(text_len, spans, [&](std::size_t a, std::size_t b, const ColourSpan* winner) {
        std::uint32_t colour = winner ? winner->colour : default_colour;
        // The sweep cuts at each event position even if the colour stays the same; joining equal
        // neighbours removes those cuts.
        if (!runs.empty() && runs.back().end == a && runs.back().colour == colour) {
            runs.back().end = b;
        } else {
            runs.push_back({a, b, colour});
        }
    });
    return runs;
}

std::vector<HighlightSegment> apply_underlines(const std::vector<ColourRun>& tiles,
                                               const std::vector<ColourSpan>& underlines) {
    // The last run's end serves as the text length, so the runs must be in order and without gaps
    // from 0. Without runs there are no segments.
    std::size_t len = tiles.empty() ? 0 : tiles.back().end;
    std::vector<ColourRun> lines;
    sweep(len, underlines, [&](std::size_t a, std::size_t b, const ColourSpan* winner) {
        if (!winner) {
            return;
        }
        if (!lines.empty() && lines.back().end == a && lines.back().colour == winner->colour) {
            lines.back().end = b;
        } else {
            lines.push_back({a, b, winner->colour});
        }
    });

    std::vector<HighlightSegment> out;
    auto add = [&out](HighlightSegment s) {
        if (s.start >= s.end) {
            return;
        }
        // Neighbours that look the same become one segment. The underline colour counts only for
        // underlined ones, as it has no meaning for plain ones.
        if (!out.empty()) {
            auto& last = out.back();
            if (last.end == s.start && last.kind == s.kind && last.colour == s.colour &&
                (s.kind == SegmentKind::Plain || last.underline == s.underline)) {
                last.end = s.end;
                return;
            }
        }
        out.push_back(s);
    };
    for (const auto& t : tiles) {
        // The underline runs are sorted and disjoint, so a binary search finds the first one
        // ending after this tile starts; one that ends exactly there is skipped.
        auto it = std::upper_bound(lines.begin(), lines.end(), t.start,
                                   [](std::size_t pos, const ColourRun& r) { return pos < r.end; });
        std::size_t at = t.start;
        for (; it != lines.end() && it->start < t.end; ++it) {
            // An underline can reach over several tiles, so it is clipped to this one. Tiles 0-4
            // and 4-10 with an underline 2-6 give plain 0-2, underlined 2-4 and 4-6, plain 6-10.
            std::size_t a = std::max(it->start, at);
            std::size_t b = std::min(it->end, t.end);
            add({SegmentKind::Plain, 0, at, a, t.colour});
            add({SegmentKind::Underlined, it->colour, a, b, t.colour});
            at = b;
        }
        add({SegmentKind::Plain, 0, at, t.end, t.colour});
    }
    return out;
}

std::vector<HighlightSegment> abc_layout_segments(std::string_view text, const HighlightColours& colours) {
    // Colouring knows no carriers, and reads a tune as ABC 2.1 unless its version line says otherwise, as the
    // compile does.
    orvik_core::options::DiagnosticOptions options;
    options.legacy_default = false;
    auto report = orvik_core::parse::parse_document(text, options);
    std::vector<ColourSpan> spans;
    for (const auto& token : report.value.surface.tokens) {
        // Kinds beyond the table take its last role instead of reading past the array.
        auto kind = std::min<std::size_t>(static_cast<std::size_t>(token.kind), kSurfaceRoles.size() - 1);
        add_span(spans, text, token.span.start, token.span.end, colours.*kSurfaceRoles[kind], 0);
    }
    for (const auto& tune : report.value.music.tunes) {
        for (const auto& line : tune.music_lines) {
            for (const auto& token : line.tokens) {
                auto kind = std::min<std::size_t>(static_cast<std::size_t>(token.kind), kMusicRoles.size() - 1);
                // Priority 1 puts music tokens above the surface tokens, which have priority 0.
                add_span(spans, text, token.span.start, token.span.end, colours.*kMusicRoles[kind], 1);
            }
        }
    }
    std::vector<ColourRun> tiles = tile(text.size(), spans, colours.primary_text);
    std::vector<ColourSpan> underlines;
    for (const auto& d : report.diagnostics) {
        auto severity = std::min<std::size_t>(static_cast<std::size_t>(d.severity), 2);
        // Severity 0 gets priority 2 and severity 2 gets 0, so an error's underline shows through
        // where a warning overlaps it.
        add_span(underlines, text, d.span.start, d.span.end, colours.*kSeverityRoles[severity],
                 static_cast<std::uint8_t>(2 - severity));
    }
    return apply_underlines(tiles, underlines);
}

}  // namespace quova_source_text::abc_highlight
