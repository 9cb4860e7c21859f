/*
 * Turns the barlines and direction events of a score into lookup tables keyed by measure boundary,
 * where boundary b is the point just before measure b and the measure count is the end of the
 * score. The passes share one Collection and depend on their order: measure lengths tell whether a
 * mark stands at a measure's end, barlines give the ending starts and stops that are then paired
 * into spans, and the spans decide how the repeats closing them count. Parts are walked in order,
 * so copies of a mark in later parts fall on an entry that exists already, and differing ones
 * leave a finding.
 */
#include "stavel/performance/navigation/metadata.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <variant>

#include "base/checked.h"
#include "base/number_text.h"
#include "base/overloaded.h"
#include "base/unicode.h"
#include "stavel/model/ending_numbers.h"
#include "stavel/model/time.h"
#include "stavel/performance/diagnostic_code.h"
#include "stavel/performance/navigation/measure_lengths.h"

namespace stavel_performance::navigation {

namespace score = stavel_model::score;
namespace nav = stavel_model::score::navigation;
using stavel_model::identity::ComponentKind;

std::string_view family_name(NavigationFamily family) {
    switch (family) {
        case NavigationFamily::DaCapo:
            return "da-capo";
        case NavigationFamily::DalSegno:
            return "dal-segno";
        case NavigationFamily::ToCoda:
            return "to-coda";
        case NavigationFamily::Fine:
            return "fine";
        case NavigationFamily::ForwardRepeat:
            return "forward-repeat";
    }
    // Reached only by a value outside the families named above.
    return "";
}

// The event number is the index in the measure's stored events, not in sorted order, and the
// action index tells apart several actions written in one direction.
SourceId NavigationSpec::source() const {
    return {part, position.measure, event, 0, ComponentKind::Other, action_index};
}

// Drops blanks at both ends and makes each inner run of them one space, so " al \t fine " becomes
// "al fine". A text of blanks only becomes empty, which as a sign's key is the same as no name.
std::string normalize_xml_token(std::string_view text) {
    std::string normalized;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t\r\n", at);
        // Only trailing blanks are left, and they must not add a space.
        if (start == std::string_view::npos) {
            break;
        }
        // The last word has no blank after it; the search then gives npos, and the minimum turns
        // that into the text's size, which also ends the loop.
        const std::size_t end = std::min(text.find_first_of(" \t\r\n", start), text.size());
        if (!normalized.empty()) {
            normalized.push_back(' ');
        }
        normalized.append(text.substr(start, end - start));
        at = end;
    }
    return normalized;
}

namespace {

/// A positive 32-bit decimal number, one leading "+" allowed.
std::optional<std::uint32_t> read_positive(std::string_view piece) {
    std::optional<std::uint32_t> value = base::parse_integer<std::uint32_t>(piece);
    // An empty optional is not equal to zero, so a piece that could not be read falls through and
    // is returned empty as well.
    if (value == 0u) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// All or nothing: one piece that is not a positive number refuses the whole text. Order and
// duplicates are kept as written, so "3, 1" gives 3 and 1; read_filter is what insists on rising
// passes.
std::optional<std::vector<std::uint32_t>> normalize_navigation_filter(std::string_view text) {
    std::vector<std::uint32_t> passes;
    std::size_t at = 0;
    while (true) {
        const std::size_t comma = text.find(',', at);
        const auto number = read_positive(
            base::trim_ascii_white_space(text.substr(at, comma == std::string_view::npos ? text.npos : comma - at)));
        if (!number) {
            return std::nullopt;
        }
        passes.push_back(*number);
        if (comma == std::string_view::npos) {
            return passes;
        }
        // After a trailing comma this equals the text's size, which substr still accepts, so the
        // empty last piece is examined like the others.
        at = comma + 1;
    }
}

// Keeps one target per normalized name, whichever order the candidates arrive in: the lowest part
// wins, then the earliest measure, then the earliest tick. A second sign in the same part is
// reported even when it stands at the same position.
void merge_navigation_target(std::map<std::string, NavigationTarget>& targets, TargetFamily family,
                             std::string_view name, const NavigationTarget& target,
                             NavigationDiagnostics& diagnostics) {
    std::string key = normalize_xml_token(name);
    // The key is copied into the map, not moved, because the finding below still needs it.
    auto [found, inserted] = targets.try_emplace(key, target);
    if (inserted) {
        return;
    }
    NavigationTarget& existing = found->second;
    if (existing.part != target.part && existing.position == target.position) {
        return;  // the usual copy of one sign in every part
    }
    // The part outranks the position: a sign in part 0, measure 9 beats one of the same name in
    // part 1, measure 2.
    const auto rank = [](const NavigationTarget& t) { return std::tuple(t.part, t.position.measure, t.position.tick); };
    // A copy, taken before the assignment below overwrites the entry that the reference points to.
    // On equal rank the entry already held stays.
    const NavigationTarget dropped = rank(target) < rank(existing) ? existing : target;
    if (rank(target) < rank(existing)) {
        existing = target;
    }
    // By now the entry holds the winner, so its position comes first and the dropped one second.
    diagnostics.push(diagnostic::DuplicateNavigationTarget{family, std::move(key), existing.position, dropped.position},
                     DiagnosticCode::with_index(diagnostic_code::kPartThatStays, existing.part));
}

namespace {

using EndingMap = std::map<std::uint32_t, EndingSpec>;

/// The facts of one collection while they are gathered.
struct Collection {
    const score::Score& score;
    NavigationDiagnostics& diagnostics;
    // Boundaries run from 0 to this number inclusive, measures only to one less.
    std::uint32_t measure_count = 0;
    // The whole-note lengths serve to place marks during collection; the quarter-note ones are
    // handed over to the metadata at the end.
    MeasureLengths lengths;
    NavigationMetadata metadata;
    // Starts and stops are kept in separate maps because one boundary often has both, the first
    // ending stopping where the second starts.
    EndingMap ending_starts;
    EndingMap ending_stops;
};

std::uint32_t clamp32(std::size_t value) {
    return base::saturating_cast<std::uint32_t>(value);
}

// Zero for a measure without a collected length.
Ratio length_in_whole_notes(const Collection& c, std::uint32_t measure) {
    return measure < c.lengths.whole_notes.size() ? c.lengths.whole_notes[measure] : Ratio();
}

/// A sign at the measure's end leads to the next measure, anywhere else to its own; one neither at the start nor
/// at the end is reported.
std::uint32_t sign_measure(Collection& c, const WrittenPosition& position, const NavigationAction& sign) {
    // The end is that of the collected length, not of the meter: in a half bar heard as 1/2, a
    // sign at 1/2 is at the end. Collected lengths are positive, so a sign at offset zero stays
    // with its own measure. A sign closing the last measure gives the measure count, one past the
    // last measure.
    const bool at_end = position.tick == length_in_whole_notes(c, position.measure);
    const std::uint32_t measure = at_end ? position.measure + 1 : position.measure;
    if (!at_end && position.tick != Ratio()) {
        c.diagnostics.push(diagnostic::MisplacedNavigationMark{position, measure, sign},
                           DiagnosticCode::with_index(diagnostic_code::kPlacementUsed, measure));
    }
    return measure;
}

void add_sign(Collection& c, TargetFamily family, std::string_view name, const WrittenPosition& position,
              std::uint32_t part) {
    // Built only so that a misplaced sign can be named in its finding.
    const NavigationAction sign = family == TargetFamily::Segno ? NavigationAction(nav::Segno{std::string(name)})
                                                                : NavigationAction(nav::Coda{std::string(name)});
    // Placement is judged before merging, so a copy that is then dropped has been checked too.
    const NavigationTarget target{position, part, sign_measure(c, position, sign)};
    auto& targets = family == TargetFamily::Segno ? c.metadata.segno_targets : c.metadata.coda_targets;
    merge_navigation_target(targets, family, name, target, c.diagnostics);
}

/// Where a barline element acts: a left barline at its measure, a right one at the next; one inside the measure is
/// reported and acts at the next boundary when it closes something, at its own measure when it opens something.
std::uint32_t barline_boundary(Collection& c, const score::BarlineMark& barline, std::uint32_t part,
                               std::uint32_t measure, bool closes, std::string_view element) {
    switch (barline.location) {
        case score::BarlineLocation::Left:
            return measure;
        case score::BarlineLocation::Right:
            // Not clamped: the right barline of the last measure gives the measure count, the
            // closing boundary of the score.
            return measure + 1;
        case score::BarlineLocation::Middle:
            break;
    }
    // In the middle of measure 3, a backward repeat or an ending's stop acts at boundary 4, a
    // forward repeat or an ending's start at boundary 3.
    const std::uint32_t boundary = closes ? measure + 1 : measure;
    c.diagnostics.push(diagnostic::MidMeasureBarlineElement{part, measure, std::string(element)},
                       DiagnosticCode::with_index(diagnostic_code::kPlacementUsed, boundary));
    return boundary;
}

// Each boundary holds at most one repeat per direction, the first one met. The right barline of
// measure 3 and the left barline of measure 4 share boundary 4, so two marks can meet there within
// one part as well as across parts.
void add_repeat(Collection& c, const score::RepeatMark& repeat, std::uint32_t boundary, std::uint32_t part) {
    auto& repeats =
        repeat.direction == score::RepeatDirection::Forward ? c.metadata.forward_repeats : c.metadata.backward_repeats;
    // The implied passes stay empty until settle_repeats knows which repeats close an ending.
    const RepeatSpec spec{std::nullopt, repeat.times, part, repeat.after_jump};
    auto [found, inserted] = repeats.try_emplace(boundary, spec);
    if (inserted) {
        return;
    }
    const RepeatSpec& kept = found->second;
    // Equal copies pass in silence; only a difference in times or in the after-jump flag is worth
    // a finding.
    if (kept.times != spec.times || kept.after_jump != spec.after_jump) {
        c.diagnostics.push(diagnostic::RepeatConflict{boundary, repeat.direction, kept.part, part, kept.times,
                                                      spec.times, kept.after_jump, spec.after_jump},
                           DiagnosticCode::with_index(diagnostic_code::kRetainedPart, kept.part));
    }
}

// Sorting comes first because unique removes only neighbouring duplicates. The ascending result
// lets number lists be compared with == and makes the last element the largest, which
// ending_groups relies on.
std::vector<std::uint32_t> sorted_distinct(std::vector<std::uint32_t> numbers) {
    std::ranges::sort(numbers);
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

/// The passes an ending names, read from its text (ranges such as "1-3" included), reconciled with the numbers
/// the score holds for it. The first unreadable piece is reported with the whole text; further ones add nothing
/// the musician needs and would copy the text once each, so that a text of many pieces cost its square.
std::vector<std::uint32_t> ending_numbers_of(Collection& c, const score::EndingMark& ending) {
    std::vector<std::uint32_t> numbers;
    bool refused = false;
    for (const score::EndingNumberPiece& piece : score::read_ending_numbers(ending.number)) {
        // A piece without numbers is one that could not be read. It adds nothing below, while the
        // readable pieces around it still count.
        if (piece.numbers.empty() && !refused) {
            c.diagnostics.push(diagnostic::InvalidEndingNumber{ending.number, std::string(piece.text)},
                               DiagnosticCode::plain(diagnostic_code::kEndingNumbers));
            refused = true;
        }
        numbers.insert(numbers.end(), piece.numbers.begin(), piece.numbers.end());
    }
    numbers = sorted_distinct(std::move(numbers));
    std::vector<std::uint32_t> held;
    // Zeros in the held list are ignored, so a held 0, 1 agrees with the text "1". Order and
    // duplicates do not matter either, since both sides are compared sorted and distinct.
    std::ranges::copy_if(ending.numbers, std::back_inserter(held), [](std::uint32_t n) { return n != 0; });
    if (sorted_distinct(std::move(held)) != numbers) {
        c.diagnostics.push(diagnostic::EndingNumberMismatch{ending.number, numbers},
                           DiagnosticCode::plain(diagnostic_code::kEndingNumbers));
    }
    // The empty list is still returned. As a start it never opens an ending; as a stop it matches
    // no open ending by number, but can close one that is open alone.
    if (numbers.empty()) {
        c.diagnostics.push(diagnostic::EmptyEndingNumbers{ending.number},
                           DiagnosticCode::plain(diagnostic_code::kUnmatchedEnding));
    }
    return numbers;
}

void add_ending(Collection& c, const score::EndingMark& ending, std::uint32_t boundary, std::uint32_t part) {
    std::vector<std::uint32_t> numbers = ending_numbers_of(c, ending);
    // Whatever is not a start counts as a stop, matching the way the caller chose the boundary.
    auto& endings = ending.ending_type == score::EndingType::Start ? c.ending_starts : c.ending_stops;
    // The numbers are copied in, so that they remain here for comparing with an earlier entry and
    // for the finding.
    auto [found, inserted] = endings.try_emplace(boundary, EndingSpec{numbers, part});
    if (!inserted && found->second.numbers != numbers) {
        c.diagnostics.push(diagnostic::EndingConflict{boundary, ending.ending_type, found->second.part, part,
                                                      found->second.numbers, std::move(numbers)},
                           DiagnosticCode::with_index(diagnostic_code::kRetainedPart, found->second.part));
    }
}

void collect_barlines(Collection& c) {
    // Parts form the outer loop so that, at a shared boundary, the lowest part's repeat or ending
    // is inserted first and becomes the one retained.
    for (std::uint32_t p = 0; p < c.score.parts.size(); ++p) {
        const score::Part& part = c.score.parts[p];
        for (std::uint32_t m = 0; m < part.measures.size(); ++m) {
            for (const score::BarlineMark& barline : part.measures[m].barlines) {
                const auto position =
                    stavel_model::time::ScorePosition::make(m, barline.offset.num, barline.offset.den);
                // An unusable offset costs only the signs, which need a position. Repeats and
                // endings act by the barline's location and are still collected below.
                if (!position) {
                    c.diagnostics.push(diagnostic::InvalidWrittenPosition{},
                                       DiagnosticCode::plain(diagnostic_code::kInstruction));
                } else {
                    const WrittenPosition written{m, position->tick};
                    if (barline.segno) {
                        add_sign(c, TargetFamily::Segno, *barline.segno, written, p);
                    }
                    if (barline.coda) {
                        add_sign(c, TargetFamily::Coda, *barline.coda, written, p);
                    }
                }
                if (barline.repeat) {
                    const bool closes = barline.repeat->direction == score::RepeatDirection::Backward;
                    add_repeat(c, *barline.repeat, barline_boundary(c, barline, p, m, closes, "repeat"), p);
                }
                if (barline.ending) {
                    const bool closes = barline.ending->ending_type != score::EndingType::Start;
                    add_ending(c, *barline.ending, barline_boundary(c, barline, p, m, closes, "ending"), p);
                }
            }
        }
    }
}

// Empty for an action that is no instruction to the player's path, such as the segno and coda
// signs, which only mark a place to jump to.
std::optional<NavigationFamily> family_of(const NavigationAction& action) {
    return std::visit(
        base::overloaded{
            [](const nav::DaCapo&) -> std::optional<NavigationFamily> { return NavigationFamily::DaCapo; },
            [](const nav::DalSegno&) -> std::optional<NavigationFamily> { return NavigationFamily::DalSegno; },
            [](const nav::ToCoda&) -> std::optional<NavigationFamily> { return NavigationFamily::ToCoda; },
            [](const nav::Fine&) -> std::optional<NavigationFamily> { return NavigationFamily::Fine; },
            [](const nav::ForwardRepeat&) -> std::optional<NavigationFamily> {
                return NavigationFamily::ForwardRepeat;
            },
            [](const auto&) -> std::optional<NavigationFamily> { return std::nullopt; },
        },
        action);
}

// No text gives the default filter. A text that cannot be used gives the Invalid kind instead, so
// the instruction is still stored and can be told from one without a filter.
NavigationFilter read_filter(Collection& c, const std::optional<std::string>& text, const WrittenPosition& position) {
    if (!text) {
        return {};
    }
    auto passes = normalize_navigation_filter(*text);
    // The search finds the first neighbours that do not rise: "1,2,4" has none and is accepted,
    // while "1,2,2" and "3,1" are refused rather than sorted or thinned out.
    if (passes && std::ranges::adjacent_find(*passes, std::greater_equal<>()) == passes->end()) {
        return {NavigationFilter::Kind::Passes, std::move(*passes)};
    }
    c.diagnostics.push(diagnostic::InvalidNavigationFilter{position, *text},
                       DiagnosticCode::plain(diagnostic_code::kInstruction));
    return {NavigationFilter::Kind::Invalid, {}};
}

/// Keeps the first instruction of each (place, family); a copy in another part goes silently, a different one is
/// reported.
void add_spec(Collection& c, NavigationSpec spec) {
    const bool forward = spec.family == NavigationFamily::ForwardRepeat;
    // Forward-repeat instructions act at the start of a measure and have their own table, so at
    // the same boundary number they never compete with the jumps that act on arriving there.
    auto& placed = forward ? c.metadata.start_specs[spec.boundary] : c.metadata.boundary_specs[spec.boundary];
    for (std::uint32_t index : placed) {
        const NavigationSpec& kept = c.metadata.specs[index];
        // Different families may share a place; a fine and a to coda at one boundary are both
        // kept.
        if (kept.family != spec.family) {
            continue;
        }
        if (!(kept.action == spec.action) || !(kept.filter == spec.filter)) {
            c.diagnostics.push(diagnostic::PartNavigationConflict{spec.boundary, std::string(family_name(spec.family)),
                                                                  kept.part, spec.part},
                               DiagnosticCode::with_index(diagnostic_code::kPartThatStays, kept.part));
        }
        return;
    }
    // The index is taken before the specification is appended, so it is the place the new one is
    // about to fill.
    placed.push_back(clamp32(c.metadata.specs.size()));
    c.metadata.specs.push_back(std::move(spec));
}

void collect_direction(Collection& c, const score::DirectionMark& direction, std::uint32_t part, std::uint32_t measure,
                       std::uint32_t event, const Ratio& offset) {
    const auto valid = stavel_model::time::ScorePosition::make(measure, offset.num, offset.den);
    // An unusable offset does not lose the instruction: it is reported and then treated as written
    // at the measure's start.
    if (!valid) {
        c.diagnostics.push(diagnostic::InvalidWrittenPosition{}, DiagnosticCode::plain(diagnostic_code::kInstruction));
    }
    const WrittenPosition position{measure, valid ? valid->tick : Ratio()};
    // Read once for the whole direction; the instructions in it share this filter.
    const NavigationFilter filter = read_filter(c, direction.navigation.time_only, position);
    const auto& actions = direction.navigation.actions;
    const bool only_signs =
        std::ranges::none_of(actions, [](const NavigationAction& action) { return family_of(action).has_value(); });
    // Signs take no filter, so one written beside signs alone has nothing to restrict.
    if (direction.navigation.time_only && only_signs) {
        c.diagnostics.push(diagnostic::NavigationFilterWithoutAction{position, *direction.navigation.time_only},
                           DiagnosticCode::plain(diagnostic_code::kFilterAlone));
    }
    const Ratio measure_end = length_in_whole_notes(c, measure);
    for (std::size_t k = 0; k < actions.size(); ++k) {
        const NavigationAction& action = actions[k];
        if (const auto* segno = std::get_if<nav::Segno>(&action)) {
            add_sign(c, TargetFamily::Segno, segno->name, position, part);
            continue;
        }
        if (const auto* coda = std::get_if<nav::Coda>(&action)) {
            add_sign(c, TargetFamily::Coda, coda->name, position, part);
            continue;
        }
        // The signs were dealt with above, and the optional is read unchecked: family_of must know
        // each action kind that is not a sign, including one added later.
        const NavigationFamily family = *family_of(action);
        const bool forward = family == NavigationFamily::ForwardRepeat;
        const std::uint32_t boundary = forward ? measure : std::min(measure + 1, c.measure_count);
        // A forward repeat belongs at offset zero, the others at the measure's end. A misplaced
        // one is reported but acts at the same boundary: a da capo at 3/4 in a measure 7 of length
        // 1 still acts at boundary 8.
        const bool placed_well = forward ? position.tick == Ratio() : position.tick == measure_end;
        if (!placed_well) {
            c.diagnostics.push(diagnostic::MisplacedNavigationMark{position, boundary, action},
                               DiagnosticCode::with_index(diagnostic_code::kPlacementUsed, boundary));
        }
        add_spec(c, NavigationSpec{action, filter, position, part, event, k, boundary, family});
    }
}

void collect_directions(Collection& c) {
    for (std::uint32_t p = 0; p < c.score.parts.size(); ++p) {
        const score::Part& part = c.score.parts[p];
        for (std::uint32_t m = 0; m < part.measures.size(); ++m) {
            const score::Measure& measure = part.measures[m];
            // Sorted order matters because add_spec keeps the first instruction of a family at
            // each boundary.
            for (const score::Event* event : measure.sorted_events()) {
                const auto* direction = std::get_if<score::DirectionMark>(&event->kind);
                if (direction == nullptr || direction->navigation.actions.empty()) {
                    continue;
                }
                // The pointers lead into the measure's own storage, so the difference is the
                // stored index, which source() later passes on.
                const auto index = clamp32(static_cast<std::size_t>(event - measure.events.data()));
                collect_direction(c, *direction, p, m, index, event->offset);
            }
        }
    }
}

// An ending whose start has been passed but not its stop. Its numbers are never empty, because
// collect_ending_spans does not open one without numbers.
struct OpenEnding {
    std::uint32_t start = 0;
    std::vector<std::uint32_t> numbers;
};

// Prefers the most recently opened ending with the same numbers. Failing that, an ending open
// alone is taken to be the one meant: with only 1 open, a stop for 2 closes it, keeps the number 1
// and reports the change. With none or several open, the stop is reported and closes nothing.
void close_ending(Collection& c, std::vector<OpenEnding>& open, std::uint32_t boundary, const EndingSpec& stop) {
    auto closing = std::find_if(open.rbegin(), open.rend(),
                                [&](const OpenEnding& ending) { return ending.numbers == stop.numbers; });
    if (closing == open.rend()) {
        if (open.size() != 1) {
            c.diagnostics.push(diagnostic::EndingStopWithoutStart{boundary, stop.numbers},
                               DiagnosticCode::plain(diagnostic_code::kUnmatchedEnding));
            return;
        }
        closing = open.rbegin();
    }
    const OpenEnding closed = std::move(*closing);
    // A reverse iterator's base lies one element further on, so it is advanced first to make the
    // base point at the ending found.
    open.erase(std::next(closing).base());
    if (closed.numbers != stop.numbers) {
        c.diagnostics.push(diagnostic::EndingNumbersChanged{boundary, closed.numbers, stop.numbers},
                           DiagnosticCode::plain(diagnostic_code::kEndingNumbers));
    }
    if (!closed.numbers.empty() && closed.start < boundary) {
        // The span is half open: it covers the measures from its start up to, but not including,
        // the boundary.
        c.metadata.ending_spans.push_back({closed.numbers, closed.start, boundary});
    }
}

void collect_ending_spans(Collection& c) {
    std::vector<OpenEnding> open;
    // The last boundary is included, since an ending on the final measure stops there.
    for (std::uint32_t boundary = 0; boundary <= c.measure_count; ++boundary) {
        // Stops go before starts. At a boundary where one ending follows another with the same
        // numbers, the stop would otherwise match the ending just opened and leave the earlier one
        // hanging.
        if (auto stop = c.ending_stops.find(boundary); stop != c.ending_stops.end()) {
            close_ending(c, open, boundary, stop->second);
        }
        if (auto start = c.ending_starts.find(boundary);
            start != c.ending_starts.end() && !start->second.numbers.empty()) {
            open.push_back({boundary, start->second.numbers});
        }
        // At the largest 32-bit count the loop condition could never become false, because the
        // counter would wrap to zero.
        if (boundary == UINT32_MAX) {
            break;
        }
    }
    for (OpenEnding& ending : open) {
        c.diagnostics.push(diagnostic::EndingStartWithoutStop{ending.start, ending.numbers},
                           DiagnosticCode::plain(diagnostic_code::kEndingNeverStopped));
        // A start on the very last boundary covers no measure, so it is reported but gives no
        // span; the others run to the end of the score.
        if (ending.start < c.measure_count) {
            c.metadata.ending_spans.push_back({std::move(ending.numbers), ending.start, c.measure_count});
        }
    }
}

/// The passes a group of endings sends its music round: up to the largest number its endings name, as long as
/// the passes no ending names, which play the strain with none of its endings, are no more than those that one
/// names. Endings 1, 2, 3 or 1 and 3 go round as they read; a first ending numbered 155555555 beside a second
/// would have the strain played a hundred and fifty million times over to reach it. Each number past the passes is
/// reported, once a group: its ending is never played. Zero when no number is within reach.
std::uint32_t reachable_passes(Collection& c, std::vector<std::uint32_t> numbers) {
    numbers = sorted_distinct(std::move(numbers));
    std::uint32_t passes = 0;
    for (std::size_t named = 1; named <= numbers.size(); ++named) {
        // If the largest of the first k numbers is n, then n - k passes are unnamed, and n - k <=
        // k means n <= 2k. For 1, 5, 6 the 5 fails (5 > 4) but the 6 passes (6 <= 6), so the
        // result is 6 and the 5 is played after all. For 2, 155555555 only the 2 passes. The
        // product is 64-bit so it cannot wrap.
        if (numbers[named - 1] <= 2 * static_cast<std::uint64_t>(named)) {
            passes = numbers[named - 1];
        }
    }
    for (std::uint32_t number : numbers) {
        if (number > passes) {
            // The number serves both as the whole text and as the refused piece, since the written
            // text is no longer at hand here.
            const std::string text = std::to_string(number);
            c.diagnostics.push(diagnostic::InvalidEndingNumber{text, text},
                               DiagnosticCode::plain(diagnostic_code::kEndingNumbers));
        }
    }
    return passes;
}

/// The implied passes of the backward repeats that close endings, and the repeat attributes that do not apply.
void settle_repeats(Collection& c) {
    std::vector<std::uint32_t> span_ends;
    span_ends.reserve(c.metadata.ending_spans.size());
    for (const EndingSpan& span : c.metadata.ending_spans) {
        span_ends.push_back(span.end);
    }
    std::ranges::sort(span_ends);
    // Touching endings share a group, so the repeat closing the first ending learns the numbers of
    // the second.
    const std::vector<EndingGroup> groups = ending_groups(c.metadata.ending_spans);
    std::vector<std::vector<std::uint32_t>> group_numbers(groups.size());
    for (const EndingSpan& span : c.metadata.ending_spans) {
        if (const auto group = ending_group_at(groups, span.start)) {
            group_numbers[*group].insert(group_numbers[*group].end(), span.numbers.begin(), span.numbers.end());
        }
    }
    std::vector<std::optional<std::uint32_t>> passes(groups.size());
    for (auto& [boundary, repeat] : c.metadata.backward_repeats) {
        // A repeat that closes no ending keeps its own times and after-jump flag.
        if (!std::ranges::binary_search(span_ends, boundary)) {
            continue;
        }
        // A group includes its end boundary, and no other group can start there because it would
        // have been joined to this one.
        const auto group = ending_group_at(groups, boundary);
        if (group && groups[*group].largest_number != 0) {
            // Worked out once per group and remembered, because a group may hold several closing
            // repeats, the numbers are moved away by the call, and its findings should come once.
            if (!passes[*group]) {
                passes[*group] = reachable_passes(c, std::move(group_numbers[*group]));
            }
            // A repeat sign closing a lone first ending still sends the music back once: the measures after it
            // serve as the second ending.
            repeat.implied_passes = std::max<std::uint32_t>(*passes[*group], 2);
        }
        // The finding carries the value, so it has to be made before the reset.
        if (repeat.after_jump) {
            c.diagnostics.push(
                diagnostic::AfterJumpIgnored{boundary, score::RepeatDirection::Backward, *repeat.after_jump},
                DiagnosticCode::plain(diagnostic_code::kAfterJump));
            repeat.after_jump.reset();
        }
        if (repeat.times) {
            c.diagnostics.push(diagnostic::RepeatTimesIgnored{boundary, score::RepeatDirection::Backward},
                               repeat.implied_passes
                                   ? DiagnosticCode::with_index(diagnostic_code::kImpliedPasses, *repeat.implied_passes)
                                   : DiagnosticCode::plain(diagnostic_code::kTimesAtEnding));
            repeat.times.reset();
        }
    }
    // Neither attribute has any effect on a forward repeat, so both are cleared wherever they are
    // written.
    for (auto& [boundary, repeat] : c.metadata.forward_repeats) {
        if (repeat.after_jump) {
            c.diagnostics.push(
                diagnostic::AfterJumpIgnored{boundary, score::RepeatDirection::Forward, *repeat.after_jump},
                DiagnosticCode::plain(diagnostic_code::kAfterJump));
            repeat.after_jump.reset();
        }
        if (repeat.times) {
            c.diagnostics.push(diagnostic::RepeatTimesIgnored{boundary, score::RepeatDirection::Forward},
                               DiagnosticCode::plain(diagnostic_code::kForwardRepeat));
            repeat.times.reset();
        }
    }
}

/// The index entries the ending spans add: every covered measure once per ending number.
std::uint64_t span_entries(const std::vector<EndingSpan>& spans) {
    // Two measures under an ending for 1, 2, 3 add six entries. The sums saturate instead of
    // wrapping, so an enormous total still exceeds the limit. Overlapping spans are counted
    // separately, even for numbers they share.
    std::uint64_t total = 0;
    for (const EndingSpan& span : spans) {
        total = base::saturating_add(total,
                                     base::saturating_mul<std::uint64_t>(span.end - span.start, span.numbers.size()));
    }
    return total;
}

/// Measures covered by more than one ending, found from the span ends alone so that nothing per measure is built
/// before the index entries are known to fit.
void report_overlapping_endings(Collection& c) {
    // Holds only the change in coverage at each boundary, with one extra slot for spans ending at
    // the score's end. Spans 2 to 5 and 4 to 6 give +1 at 2 and 4, -1 at 5 and 6; the running sum
    // reaches 2 at measure 4 only, and that measure is reported.
    std::vector<std::int64_t> change(std::size_t{c.measure_count} + 1, 0);
    for (const EndingSpan& span : c.metadata.ending_spans) {
        change[std::min(span.start, c.measure_count)] += 1;
        change[std::min(span.end, c.measure_count)] -= 1;
    }
    std::int64_t covering = 0;
    for (std::uint32_t m = 0; m < c.measure_count; ++m) {
        covering += change[m];
        if (covering > 1) {
            c.diagnostics.push(diagnostic::OverlappingEndings{m},
                               DiagnosticCode::plain(diagnostic_code::kEndingNumbers));
        }
    }
}

void build_ending_lookup(Collection& c) {
    // An empty optional means that no ending covers the measure. Under overlapping endings a
    // measure gets the numbers of all of them.
    c.metadata.ending_numbers.assign(c.measure_count, std::nullopt);
    for (const EndingSpan& span : c.metadata.ending_spans) {
        for (std::uint32_t m = span.start; m < span.end && m < c.measure_count; ++m) {
            auto& numbers = c.metadata.ending_numbers[m];
            if (!numbers) {
                numbers.emplace();
            }
            numbers->insert(numbers->end(), span.numbers.begin(), span.numbers.end());
        }
    }
    // Sorted once all spans are in, because overlapping ones append out of order and may repeat a
    // number.
    for (auto& numbers : c.metadata.ending_numbers) {
        if (numbers) {
            *numbers = sorted_distinct(std::move(*numbers));
        }
    }
}

// Lanes lie in one flat list, measure by measure, and each measure keeps its first index and
// count. Parts of 2 and 1 measures give lanes (0,0), (1,0), (0,1) and ranges {0,2}, {2,1}: a part
// that has ended has no lane.
void build_lanes(Collection& c) {
    c.metadata.measure_lanes.reserve(c.measure_count);
    for (std::uint32_t m = 0; m < c.measure_count; ++m) {
        const auto first = clamp32(c.metadata.lanes.size());
        for (std::uint32_t p = 0; p < c.score.parts.size(); ++p) {
            if (m < c.score.parts[p].measures.size()) {
                c.metadata.lanes.push_back({p, m});
            }
        }
        c.metadata.measure_lanes.push_back({first, clamp32(c.metadata.lanes.size()) - first});
    }
}

// Judged by the measure the signs lead to, not by their names: two differently named signs leading
// to measure 5 still count as a single target, represented by the first in name order.
TargetSummary summarize(const std::map<std::string, NavigationTarget>& targets) {
    if (targets.empty()) {
        return {};
    }
    const NavigationTarget& first = targets.begin()->second;
    const bool single =
        std::ranges::all_of(targets, [&](const auto& entry) { return entry.second.measure == first.measure; });
    if (single) {
        return {TargetSummary::Kind::Single, first};
    }
    return {TargetSummary::Kind::Several, std::nullopt};
}

}  // namespace

std::vector<EndingGroup> ending_groups(const std::vector<EndingSpan>& spans) {
    // Pointers are sorted so that the caller's spans keep their order and their number lists are
    // not copied.
    std::vector<const EndingSpan*> sorted;
    sorted.reserve(spans.size());
    for (const EndingSpan& span : spans) {
        sorted.push_back(&span);
    }
    std::ranges::sort(sorted, [](const EndingSpan* a, const EndingSpan* b) { return a->start < b->start; });
    std::vector<EndingGroup> groups;
    for (const EndingSpan* span : sorted) {
        const std::uint32_t largest = span->numbers.empty() ? 0 : span->numbers.back();
        // Touching is enough to join: spans 4 to 6 and 6 to 8 become one group 4 to 8, while a
        // span starting at 12 opens another.
        if (!groups.empty() && span->start <= groups.back().end) {
            // A span nested in the group may end earlier than it, so the larger end is kept.
            groups.back().end = std::max(groups.back().end, span->end);
            groups.back().largest_number = std::max(groups.back().largest_number, largest);
        } else {
            groups.push_back({span->start, span->end, largest});
        }
    }
    return groups;
}

// Needs the groups as ending_groups returns them, ascending and apart. With groups 4 to 8 and 12
// to 13, boundary 8 finds the first, 12 the second, and 9 to 11 none.
std::optional<std::size_t> ending_group_at(const std::vector<EndingGroup>& groups, std::uint32_t boundary) {
    const auto after = std::ranges::upper_bound(groups, boundary, {}, &EndingGroup::start);
    if (after == groups.begin() || std::prev(after)->end < boundary) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(std::prev(after) - groups.begin());
}

// The given bound is the number of index entries needed apart from the endings. When bounded is
// false the limit is not consulted, but the total is still recorded.
base::Result<NavigationMetadata, IndexEntriesOverflow> collect_metadata(const score::Score& score, std::uint64_t bound,
                                                                        bool bounded, std::uint32_t index_limit,
                                                                        NavigationDiagnostics& diagnostics) {
    Collection c{score, diagnostics};
    c.measure_count = clamp32(score.measure_count());
    // Has to come before the marks are read: with no lengths, a mark at a measure's end would not
    // be recognized as standing there.
    c.lengths = collect_measure_lengths(score, diagnostics);
    collect_barlines(c);
    collect_directions(c);
    collect_ending_spans(c);
    settle_repeats(c);
    report_overlapping_endings(c);
    const std::uint64_t total = base::saturating_add(bound, span_entries(c.metadata.ending_spans));
    if (bounded && total > index_limit) {
        return base::fail(IndexEntriesOverflow{total});
    }
    build_ending_lookup(c);
    build_lanes(c);
    c.metadata.segno_summary = summarize(c.metadata.segno_targets);
    c.metadata.coda_summary = summarize(c.metadata.coda_targets);
    // Only the quarter-note lengths leave the collection, so nothing after this may ask it for
    // them.
    c.metadata.measure_lengths = std::move(c.lengths.quarter_notes);
    c.metadata.index_entries = total;
    // A member of a local is not moved on return by itself; without the explicit move the tables
    // would be copied.
    return std::move(c.metadata);
}

}  // namespace stavel_performance::navigation
