/*
 * Reads comma-separated pass lists and reports the malformed ones found across a performance. One
 * strict parser decides both whether a pass is listed and whether the text is valid at all. The
 * collector runs it over tie members, then tie edges note by note, then score events, and passes
 * each failure with a source to one shared reporting function. An edge that several notes' ranges
 * cover would be reported once for each of them.
 */
#include "stavel/performance/plan/pass_filter.h"

#include <string>

#include "base/number_text.h"
#include "base/unicode.h"
#include "stavel/model/direction.h"
#include "stavel/performance/diagnostic_severity.h"

namespace stavel_performance::plan {
namespace {

/// A trimmed piece as a pass number, or none.
std::optional<std::uint32_t> pass_number(std::string_view piece) {
    return base::parse_integer<std::uint32_t>(base::trim(piece));
}

}  // namespace

std::optional<bool> strict_pass_match(std::string_view text, std::uint32_t pass) {
    bool listed = false;
    std::uint32_t previous = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const auto number =
            pass_number(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        // Starting `previous` at 0 lets one comparison reject both a zero and a number out of
        // order: in "3,1" the second piece fails because 1 <= 3.
        if (!number || *number <= previous) {
            return std::nullopt;
        }
        // A match does not end the scan, because a later bad piece must still spoil the whole
        // text: "1,x" gives none even for pass 1.
        listed = listed || *number == pass;
        previous = *number;
        if (comma == std::string_view::npos) {
            return listed;
        }
        // After a trailing comma this equals the text's size, which `substr` accepts, so "1," ends
        // in an empty piece and is malformed.
        start = comma + 1;
    }
}

void push_malformed_filter(DiagnosticCollector& diagnostics, const SourceId& source, std::string_view text) {
    push_plan_diagnostic_with(diagnostics, diagnostic_severity::kWarning, source,
                              DiagnosticCode::plain(diagnostic_code::kMalformedFilter),
                              [&] { return diagnostic::MalformedPassFilter{std::string(text)}; });
}

void collect_filter_diagnostics(const stavel_model::score::Score& score, const NormalizedPerformance& normalized,
                                DiagnosticCollector& diagnostics) {
    // Validity does not depend on the pass asked for, so the 1 is arbitrary and only the presence
    // of a result counts.
    const auto malformed = [](const SharedText& text) { return !strict_pass_match(text.view(), 1).has_value(); };
    for (const NormalizedTieMember& member : normalized.tie_members) {
        if (member.pass_text && malformed(*member.pass_text)) {
            push_malformed_filter(diagnostics, member.source, member.pass_text->view());
        }
    }
    const auto edges = normalized.tie_edges.view();
    for (const NormalizedNote& note : normalized.notes) {
        // Both ends are clamped to keep `subspan` in range: with 7 edges, start 5 and count 4 give
        // edges 5 and 6, and a start past the end gives none.
        const std::size_t first = std::min<std::size_t>(note.edges.start, edges.size());
        const std::size_t last = std::min<std::size_t>(first + note.edges.count, edges.size());
        for (const NormalizedTieEdge& edge : edges.subspan(first, last - first)) {
            if (edge.pass_text && malformed(*edge.pass_text)) {
                const SourceId& source = edge.member < normalized.tie_members.size()
                                             ? normalized.tie_members[edge.member].source
                                             : note.source;
                push_malformed_filter(diagnostics, source, edge.pass_text->view());
            }
        }
    }
    for (const NormalizedScoreEventRef& ref : normalized.score_events) {
        // A reference that leads to no event is passed over without a report.
        if (ref.part >= score.parts.size() || ref.measure >= score.parts[ref.part].measures.size()) {
            continue;
        }
        const auto& events = score.parts[ref.part].measures[ref.measure].events;
        if (ref.event >= events.size()) {
            continue;
        }
        const auto* direction = std::get_if<stavel_model::score::DirectionMark>(&events[ref.event].kind);
        if (direction && direction->navigation.time_only &&
            !strict_pass_match(*direction->navigation.time_only, 1).has_value()) {
            push_malformed_filter(
                diagnostics,
                SourceId{ref.part, ref.measure, ref.event, 0, stavel_model::identity::ComponentKind::Other, 0},
                *direction->navigation.time_only);
        }
    }
}

}  // namespace stavel_performance::plan
