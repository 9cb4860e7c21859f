#include "stavel/layout/driver/long_measures.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "base/checked.h"
#include "stavel/layout/scene/layout_diagnostic.h"

namespace stavel_layout::profile {

namespace score = stavel_model::score;
using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;

namespace {

/// A piece takes about this share of the room a system holds, so that a line ends within a piece of its edge.
constexpr double kPiecesPerSystem = 5.0;

double as_double(const Ratio& r) {
    return static_cast<double>(r.num) / static_cast<double>(r.den);
}

/// One timed event of a measure in any part.
struct Timed {
    Ratio onset;
    Ratio end;
    const score::Event* event = nullptr;
    std::size_t part = 0;
};

/// The note an event shows when it is a note or a chord: the chord's first member holds its beams and tuplets.
const score::Note* shown_note(const score::Event& event) {
    if (const auto* note = std::get_if<score::Note>(&event.kind)) {
        return note;
    }
    if (const auto* chord = std::get_if<score::event::Chord>(&event.kind); chord && !chord->members.empty()) {
        return &chord->members.front().note;
    }
    return nullptr;
}

bool is_grace(const score::Note& note) {
    return note.duration == Ratio();
}

/// A rest of a voice that waits, often for the whole bar, while another plays a cadenza: it does not hold the music
/// together as a sounding note does, so a cut may fall inside it, and the rest then lasts to the cut.
bool is_rest(const score::Event& event) {
    const auto* note = std::get_if<score::Note>(&event.kind);
    return note != nullptr && !note->pitch && !note->unpitched;
}

/// The timed events of measure m of every part, by onset (stable).
std::vector<Timed> timed_events(const score::Score& score, std::size_t m) {
    std::vector<Timed> timed;
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        if (m >= score.parts[p].measures.size()) {
            continue;
        }
        for (const score::Event& event : score.parts[p].measures[m].events) {
            const Ratio length = score::rhythmic_duration(event);
            if (shown_note(event) != nullptr || length > Ratio()) {
                timed.push_back({event.offset, event.offset + length, &event, p});
            }
        }
    }
    std::ranges::stable_sort(timed, {}, &Timed::onset);
    return timed;
}

/// The room the notes of one column take at least: the squeezed width of the time to the next column, never less
/// than a notehead.
double column_room(const Ratio& span, const style::LayoutStyle& style) {
    if (!(span > Ratio())) {
        return style.notehead_width;
    }
    const double natural =
        style.quarter_space * std::pow(style.duration_stretch_base, std::log2(4.0 * as_double(span)));
    return std::max(style.horizontal_squeeze_limit * natural, style.notehead_width);
}

/// What stays open from one column to the next in one voice: a beam, and tuplets.
struct VoiceState {
    bool beam_open = false;
    int tuplets_open = 0;
};

/// The cuts of one measure; empty when its columns fit a system.
std::vector<Ratio> cuts_of(const std::vector<Timed>& timed, const style::LayoutStyle& style, double room) {
    std::vector<std::pair<Ratio, double>> columns;  // onset, room
    Ratio end;
    for (const Timed& t : timed) {
        end = std::max(end, t.end);
        if (shown_note(*t.event) != nullptr && (columns.empty() || columns.back().first != t.onset)) {
            columns.emplace_back(t.onset, 0.0);
        }
    }
    double total = 0.0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const Ratio next = c + 1 < columns.size() ? columns[c + 1].first : end;
        columns[c].second = column_room(next - columns[c].first, style);
        total += columns[c].second;
    }
    std::vector<Ratio> cuts;
    if (!(total > room)) {
        return cuts;
    }
    const double piece_room = room / kPiecesPerSystem;
    std::map<std::tuple<std::size_t, std::uint8_t, std::uint8_t>, VoiceState> voices;
    std::size_t open = 0;  // voices with a beam or tuplet open
    Ratio sounding_until;
    double piece = 0.0;
    std::size_t next_event = 0;
    for (const auto& [onset, width] : columns) {
        const bool free = open == 0 && !(sounding_until > onset);
        if (free && onset > Ratio() && piece + width > piece_room) {
            cuts.push_back(onset);
            piece = 0.0;
        }
        piece += width;
        for (; next_event < timed.size() && !(onset < timed[next_event].onset); ++next_event) {
            const Timed& t = timed[next_event];
            if (!is_rest(*t.event)) {
                sounding_until = std::max(sounding_until, t.end);
            }
            const score::Note* note = shown_note(*t.event);
            if (note == nullptr) {
                continue;
            }
            VoiceState& voice = voices[{t.part, t.event->staff, t.event->voice}];
            const bool was_open = voice.beam_open || voice.tuplets_open > 0;
            if (!is_grace(*note)) {
                for (const auto& beam : note->beams) {
                    if (beam.number == 1) {
                        using stavel_model::notation::BeamMark;
                        voice.beam_open = beam.value == BeamMark::Begin || beam.value == BeamMark::Continue;
                    }
                }
            }
            for (const auto& tuplet : note->tuplets) {
                using stavel_model::notation::SpannerPhase;
                if (tuplet.phase == SpannerPhase::Start) {
                    ++voice.tuplets_open;
                } else if (tuplet.phase == SpannerPhase::Stop) {
                    voice.tuplets_open = std::max(voice.tuplets_open - 1, 0);
                }
            }
            const bool is_open = voice.beam_open || voice.tuplets_open > 0;
            open += is_open && !was_open ? 1 : 0;
            open -= was_open && !is_open ? 1 : 0;
        }
    }
    return cuts;
}

/// Where the music of measure m ends in every part. A measure rest lasts as long as the others make the bar and
/// never decides that length; alone in the bar, it keeps its own.
Ratio bar_end_of(const score::Score& score, std::size_t m) {
    Ratio end;
    Ratio rests_end;
    for (const score::Part& part : score.parts) {
        if (m >= part.measures.size()) {
            continue;
        }
        for (const score::Event& event : part.measures[m].events) {
            const Ratio event_end = event.offset + score::rhythmic_duration(event);
            const auto* note = std::get_if<score::Note>(&event.kind);
            Ratio& reached = note != nullptr && note->measure_rest ? rests_end : end;
            reached = std::max(reached, event_end);
        }
    }
    return end > Ratio() ? end : rests_end;
}

/// Whether a rest is the bar's rest for its voice: written as the measure's rest, or lasting from the bar's start
/// to its end. Only such a rest is shown again where a line opens inside the bar; a rest that begins or ends within
/// the bar, shown again, would read as more rest than it is.
bool rests_through_the_bar(const score::Event& event, const score::Note& rest, const Ratio& bar_end) {
    return rest.measure_rest || (!(event.offset > Ratio()) && !(event.offset + rest.duration < bar_end));
}

/// The bar's rest as a later piece of a cut bar holds it: drawn as the rest is in the bar's first piece, the
/// measure's rest in the middle of the piece, any other at its start, without the rest's marks and connections,
/// which stand once, where the rest begins.
score::Note held_rest_of(const score::Note& rest, const Ratio& piece_length) {
    score::Note held;
    held.position = rest.position;
    held.color = rest.color;
    held.print_object = rest.print_object;
    held.print_spacing = rest.print_spacing;
    held.kind = rest.kind;
    held.measure_rest = rest.measure_rest;
    held.duration = piece_length;
    held.written = rest.written;
    held.dots = rest.dots;
    held.size = rest.size;
    return held;
}

/// A written rest value: its note value, its dots and the time it takes.
struct RestValue {
    stavel_model::music::NoteBase base = stavel_model::music::NoteBase::Whole;
    std::uint8_t dots = 0;
    Ratio length;
};

/// A line that opens inside a rest shows what remains of it in at most this many rests: more would crowd the line's
/// start for a part that only waits.
constexpr std::size_t kMostRestsForWhatRemains = 3;

/// The fewest rests, longest first, that take exactly the length, each of one written value with at most one dot
/// (a dotted breve the longest); none when the length needs more than `kMostRestsForWhatRemains` of them or fits no
/// such values (a length inside a tuplet).
std::optional<std::vector<RestValue>> rest_values_of(Ratio length) {
    using stavel_model::music::NoteBase;
    std::vector<RestValue> values;
    for (int b = static_cast<int>(NoteBase::Breve); b <= static_cast<int>(NoteBase::OneThousandTwentyFourth); ++b) {
        const auto base = static_cast<NoteBase>(b);
        const Ratio undotted = stavel_model::music::undotted_value(base);
        for (const std::uint8_t dots : {std::uint8_t{1}, std::uint8_t{0}}) {
            const Ratio value = dots == 0 ? undotted : undotted * Ratio(3, 2);
            while (!(value > length) && length > Ratio()) {
                if (values.size() == kMostRestsForWhatRemains) {
                    return std::nullopt;
                }
                values.push_back({base, dots, value});
                length = length - value;
            }
        }
    }
    if (length > Ratio()) {
        return std::nullopt;
    }
    return values;
}

/// A rest of the written value, as a later piece holds it for what remains of a longer rest.
score::Note held_rest_of(const score::Note& rest, const RestValue& value) {
    score::Note held = held_rest_of(rest, value.length);
    held.measure_rest = false;
    held.written = {value.base, value.dots, std::nullopt};
    held.dots.assign(value.dots, stavel_model::notation::DotMark{});
    return held;
}

/// The piece of a measure cut at `starts` (the first being 0) that holds the onset.
std::size_t piece_of(std::span<const Ratio> starts, const Ratio& onset) {
    const auto after = std::ranges::upper_bound(starts, onset);
    return after == starts.begin() ? 0 : static_cast<std::size_t>(after - starts.begin()) - 1;
}

/// Page texts name the credit they come from, not a measure.
bool names_a_page_text(ComponentKind kind) {
    switch (kind) {
        case ComponentKind::Credit:
        case ComponentKind::PageNumber:
        case ComponentKind::Header:
        case ComponentKind::Footer:
        case ComponentKind::Rights:
            return true;
        default:
            return false;
    }
}

void restore(SourceId& id, const PiecedScore& pieces) {
    if (names_a_page_text(id.component.kind()) || id.measure >= pieces.source_measure.size()) {
        return;
    }
    const std::uint32_t measure = id.measure;
    id.measure = pieces.source_measure[measure];
    if (id.part < pieces.source_events.size() && measure < pieces.source_events[id.part].size()) {
        const auto& events = pieces.source_events[id.part][measure];
        if (id.event < events.size()) {
            id.event = events[id.event];
        }
    }
}

}  // namespace

std::optional<MeasureCuts> long_measure_cuts(const score::Score& drawn, const score::Score& timing_score,
                                             const style::LayoutStyle& style, style::SystemMode mode,
                                             const spacing::HorizontalLayoutOptions& options) {
    const std::size_t count = timing_score.measure_count();
    std::vector<bool> fixed(count, false);
    for (const spacing::MeasureWidthOverride& given : *options.overrides) {
        if (given.measure >= count) {
            return std::nullopt;
        }
        fixed[given.measure] = true;
    }
    if (!mode.packs_pages()) {
        return std::nullopt;
    }
    // The room between the page margins, less the clef and key at the head of every system.
    const double room = std::max(
        style.page_width - 2.0 * std::max(style.page_margin, 0.0) - style.clef_width - style.key_accidental_width * 2.0,
        1.0);
    MeasureCuts cuts;
    bool any = false;
    cuts.onsets.resize(count);
    for (std::size_t m = 0; m < count; ++m) {
        // A part drawn on its own is cut only where its own music is too long for a system.
        if (fixed[m] || (&drawn != &timing_score && cuts_of(timed_events(drawn, m), style, room).empty())) {
            continue;
        }
        cuts.onsets[m] = cuts_of(timed_events(timing_score, m), style, room);
        any = any || !cuts.onsets[m].empty();
    }
    if (!any) {
        return std::nullopt;
    }
    return cuts;
}

PiecedScore cut_measures(const score::Score& score, const MeasureCuts& cuts) {
    PiecedScore out;
    out.score = score;
    const std::size_t count = score.measure_count();
    for (std::size_t m = 0; m < count; ++m) {
        const std::size_t pieces = m < cuts.onsets.size() ? cuts.onsets[m].size() + 1 : 1;
        for (std::size_t k = 0; k + 1 < pieces; ++k) {
            out.runs_on.push_back(out.source_measure.size() + k);
        }
        out.first_piece.push_back(out.source_measure.size());
        out.source_measure.insert(out.source_measure.end(), pieces, base::saturating_cast<std::uint32_t>(m));
    }
    out.source_events.resize(score.parts.size());
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        const score::Part& part = score.parts[p];
        std::vector<score::Measure>& measures = out.score.parts[p].measures;
        measures.clear();
        auto& events_of = out.source_events[p];
        for (std::size_t m = 0; m < part.measures.size(); ++m) {
            const score::Measure& whole = part.measures[m];
            const std::vector<Ratio> none;
            const std::vector<Ratio>& onsets = m < cuts.onsets.size() ? cuts.onsets[m] : none;
            if (onsets.empty()) {
                measures.push_back(whole);
                auto& sources = events_of.emplace_back(whole.events.size());
                for (std::size_t e = 0; e < sources.size(); ++e) {
                    sources[e] = base::saturating_cast<std::uint32_t>(e);
                }
                continue;
            }
            std::vector<Ratio> starts{Ratio()};
            starts.insert(starts.end(), onsets.begin(), onsets.end());
            const std::size_t first = measures.size();
            for (std::size_t k = 0; k < starts.size(); ++k) {
                score::Measure piece;
                piece.number = k == 0 ? whole.number : std::string();
                piece.implicit = true;
                piece.new_system = k == 0 && whole.new_system;
                piece.new_page = k == 0 && whole.new_page;
                piece.right_bar_style = k + 1 == starts.size() ? whole.right_bar_style : score::BarStyle::None;
                measures.push_back(std::move(piece));
                events_of.emplace_back();
            }
            const Ratio bar_end = bar_end_of(score, m);
            const auto piece_end = [&](std::size_t k) { return k + 1 < starts.size() ? starts[k + 1] : bar_end; };
            // A rest held in piece `at` of the measure, from `onset` (in the measure) on, for the line that may open
            // at piece `opening`.
            const auto hold = [&](const score::Event& rest, score::Note held, std::size_t at, const Ratio& onset,
                                  std::size_t opening, std::size_t e) {
                score::Event copy = rest;
                copy.offset = onset - starts[at];
                held.duration = std::min(held.duration, piece_end(at) - onset);
                copy.kind = std::move(held);
                out.line_rests.push_back({{p, first + at, measures[first + at].events.size()}, first + opening});
                measures[first + at].events.push_back(std::move(copy));
                events_of[first + at].push_back(base::saturating_cast<std::uint32_t>(e));
            };
            for (std::size_t e = 0; e < whole.events.size(); ++e) {
                const std::size_t k = piece_of(starts, whole.events[e].offset);
                score::Event event = whole.events[e];
                event.offset = event.offset - starts[k];
                if (auto* note = std::get_if<score::Note>(&event.kind);
                    note && is_rest(event) && k + 1 < starts.size()) {
                    const bool whole_bar = rests_through_the_bar(whole.events[e], *note, bar_end);
                    const Ratio rest_end =
                        whole_bar ? bar_end : std::min(whole.events[e].offset + note->duration, bar_end);
                    note->duration = std::min(note->duration, starts[k + 1] - starts[k] - event.offset);
                    for (std::size_t j = k + 1; j < starts.size() && starts[j] < rest_end; ++j) {
                        if (whole_bar) {
                            // The bar's rest again, as the bar's first piece draws it.
                            hold(event, held_rest_of(*note, piece_end(j) - starts[j]), j, starts[j], j, e);
                            continue;
                        }
                        // What remains of the rest from the piece's start, written out where it is short enough.
                        if (const auto values = rest_values_of(rest_end - starts[j])) {
                            Ratio onset = starts[j];
                            for (const RestValue& value : *values) {
                                hold(event, held_rest_of(*note, value), piece_of(starts, onset), onset, j, e);
                                onset = onset + value.length;
                            }
                        } else if (!(rest_end < piece_end(j))) {
                            // Lasting through the piece and too long to write out: the piece's bar rest.
                            score::Note bar = held_rest_of(*note, piece_end(j) - starts[j]);
                            bar.measure_rest = true;
                            hold(event, std::move(bar), j, starts[j], j, e);
                        }
                    }
                }
                measures[first + k].events.push_back(std::move(event));
                events_of[first + k].push_back(base::saturating_cast<std::uint32_t>(e));
            }
            for (const score::BarlineMark& mark : whole.barlines) {
                std::size_t k = 0;
                if (mark.location == score::BarlineLocation::Right) {
                    k = starts.size() - 1;
                } else if (mark.location == score::BarlineLocation::Middle) {
                    k = piece_of(starts, mark.offset);
                }
                score::BarlineMark moved = mark;
                moved.offset = mark.offset - starts[k];
                measures[first + k].barlines.push_back(std::move(moved));
            }
        }
    }
    // A part resting in two staves or voices holds the second rest's copies after all of the first's.
    std::ranges::sort(out.line_rests);
    return out;
}

spacing::HorizontalLayoutOptions pieced_options(const spacing::HorizontalLayoutOptions& options,
                                                const PiecedScore& pieces) {
    std::vector<spacing::MeasureWidthOverride> overrides = *options.overrides;
    for (spacing::MeasureWidthOverride& given : overrides) {
        if (given.measure < pieces.first_piece.size()) {
            given.measure = pieces.first_piece[given.measure];
        }
    }
    return {std::make_shared<const std::vector<spacing::MeasureWidthOverride>>(std::move(overrides))};
}

void restore_source_ids(pipeline::PipelineOutput& output, const PiecedScore& pieces) {
    pipeline::rewrite_source_ids(output, [&](SourceId& id) { restore(id, pieces); });
}

}  // namespace stavel_layout::profile
