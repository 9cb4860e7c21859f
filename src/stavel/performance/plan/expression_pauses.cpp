/*
 * Gathers requests for pauses from sounding notes and from rests, merges those at the same qstamp,
 * and assigns each result to a measure occurrence. Notes bring marks that already carry their
 * qstamps, while rests are found by walking the score in play order, with their marks placed at
 * the rest's end. A separate step lengthens notes that end under a fermata. Both entry points do
 * nothing when the options give no pause lengths, and a length of zero turns off that kind of
 * mark.
 */
#include "stavel/performance/plan/expression_pauses.h"

#include <map>

#include "stavel/model/heard_extent.h"
#include "stavel/performance/fingerprint/field_encoders.h"
#include "stavel/performance/plan/played_events.h"

namespace stavel_performance::plan {

namespace score = stavel_model::score;
using stavel_model::identity::ComponentKind;

namespace {

constexpr std::uint8_t kBreathMark = fingerprint::kArticulationNumber<stavel_model::notation::articulation::BreathMark>;
constexpr std::uint8_t kCaesura = fingerprint::kArticulationNumber<stavel_model::notation::articulation::Caesura>;

// What the marks at one qstamp ask for together; the qstamp itself is the map key.
struct PauseOffer {
    Ratio length;
    bool holds_release = false;
    SourceId source;
};

/// The offers at each qstamp combined: the longest length, releases held if any offer holds them, the smallest
/// source. The result does not depend on the order of the offers.
class PauseOffers {
  public:
    void offer(Ratio qstamp, Ratio length, bool holds_release, const SourceId& source) {
        // The first offer at a qstamp is stored as it is, and later ones are merged into it. A
        // breath mark of length 1/2 and a fermata of length 1 at one place give a single pause of
        // length 1 that holds releases, not one of 3/2.
        auto [entry, inserted] = offers_.try_emplace(qstamp, PauseOffer{length, holds_release, source});
        if (!inserted) {
            PauseOffer& combined = entry->second;
            combined.length = std::max(combined.length, length);
            combined.holds_release = combined.holds_release || holds_release;
            combined.source = std::min(combined.source, source);
        }
    }
    [[nodiscard]] const std::map<Ratio, PauseOffer>& offers() const { return offers_; }

  private:
    // Ordered by qstamp, so the pauses come out in ascending order.
    std::map<Ratio, PauseOffer> offers_;
};

// No value means the articulation is not a pause mark. That differs from a configured length of
// zero, which callers test for themselves.
std::optional<Ratio> break_length(std::uint8_t kind, const options::ExpressionPauses& lengths) {
    if (kind == kBreathMark) {
        return lengths.breath_mark;
    }
    if (kind == kCaesura) {
        return lengths.caesura;
    }
    return std::nullopt;
}

// A rest is stored as a note with neither a pitch nor an unpitched position.
bool is_rest(const score::Note& note) {
    return !note.pitch && !note.unpitched;
}

// A grace note takes no written time, so it ends where it starts.
Ratio written_length(const score::Note& note) {
    return score::is_grace(note.kind) ? Ratio() : note.duration;
}

// `source` is a copy, so the component and ordinal set here do not reach the caller. Several
// fermatas on one rest make one offer with ordinal 0, as they share place and length;
// articulations are offered one by one, each with its own ordinal.
void offer_rest_expression_pauses(const score::Note& rest, SourceId source, Ratio end,
                                  const options::ExpressionPauses& lengths, PauseOffers& offers) {
    if (!rest.fermatas.empty() && lengths.fermata.num != 0) {
        source.component = ComponentKind::Fermata;
        source.ordinal = 0;
        offers.offer(end, lengths.fermata, true, source);
    }
    for (std::size_t k = 0; k < rest.articulations.size(); ++k) {
        const auto length = break_length(fingerprint::articulation_number(rest.articulations[k].kind), lengths);
        if (length && length->num != 0) {
            source.component = ComponentKind::Articulation;
            source.ordinal = k;
            offers.offer(end, *length, false, source);
        }
    }
}

}  // namespace

// Only the fermata length matters here, because breath marks and caesuras do not hold releases. A
// note with nominal end 4 that was shortened to 7/2 goes back to 4; the maximum leaves a note that
// already sounds longer unchanged.
void apply_expression_release_holds(std::vector<PerformedNote>& notes,
                                    const std::optional<options::ExpressionPauses>& lengths) {
    if (!lengths || lengths->fermata.num == 0) {
        return;
    }
    for (PerformedNote& note : notes) {
        const auto at_end = std::ranges::find(note.fermatas, note.nominal_end, &PerformedFermata::qstamp);
        if (at_end != note.fermatas.end()) {
            note.end = std::max(note.end, note.nominal_end);
        }
    }
}

std::vector<PerformancePause> collect_expression_pauses(const score::Score& score, std::span<const PerformedNote> notes,
                                                        const navigation::PlayOrder& play_order,
                                                        const options::ResolvedPerformanceOptions& options) {
    if (!options.expression_pauses) {
        return {};
    }
    const options::ExpressionPauses& lengths = *options.expression_pauses;
    PauseOffers offers;
    for (const PerformedNote& note : notes) {
        if (lengths.fermata.num != 0) {
            for (const PerformedFermata& fermata : note.fermatas) {
                offers.offer(fermata.qstamp, lengths.fermata, true, fermata.source);
            }
        }
        for (const PerformedArticulation& articulation : note.break_articulations) {
            const auto length = break_length(articulation.kind.kind, lengths);
            if (length && length->num != 0) {
                offers.offer(articulation.qstamp, *length, false, articulation.source);
            }
        }
    }
    // This walk adds offers from rests alone; pitched and unpitched notes are skipped because
    // their marks were read from `notes` above.
    walk_played_events(score, play_order, [&](const PlayedEvent& event) {
        const Ratio start = event.qstamp();
        const SourceId at{event.part, event.measure, event.event, 0, ComponentKind::Rest, 0};
        if (const auto* note = std::get_if<score::Note>(&event.value.kind)) {
            if (is_rest(*note)) {
                // A measure rest ends with its bar, whatever duration it carries.
                const Ratio end = score::is_measure_rest(event.value) ? event.occurrence.end
                                                                      : start + qstamp_offset(written_length(*note));
                offer_rest_expression_pauses(*note, at, end, lengths, offers);
            }
        } else if (const auto* chord = std::get_if<score::event::Chord>(&event.value.kind);
                   chord && !chord->members.empty()) {
            // The first member's length serves for the whole chord, so all rest members place
            // their marks at the same end.
            const Ratio end = start + qstamp_offset(written_length(chord->members.front().note));
            for (std::size_t member = 0; member < chord->members.size(); ++member) {
                if (is_rest(chord->members[member].note)) {
                    SourceId source = at;
                    source.member = member;
                    offer_rest_expression_pauses(chord->members[member].note, source, end, lengths, offers);
                }
            }
        }
    });
    std::vector<PerformancePause> pauses;
    const auto occurrences = play_order.occurrences.view();
    for (const auto& [qstamp, offer] : offers.offers()) {
        // Finds the first occurrence that ends at or after the qstamp, which relies on occurrences
        // being ordered by end. With bars from 0 to 4 and 4 to 8, a pause at 4 belongs to the bar
        // that ends there, not to the one that starts.
        const auto found = std::ranges::lower_bound(occurrences, qstamp, {}, &navigation::MeasureOccurrence::end);
        // A qstamp after the last occurrence, or in a gap before the one found, belongs to no bar
        // and gives no pause.
        if (found == occurrences.end() || qstamp < found->start) {
            continue;
        }
        pauses.push_back({found->index, offer.source, qstamp, offer.length, offer.holds_release});
    }
    return pauses;
}

}  // namespace stavel_performance::plan
