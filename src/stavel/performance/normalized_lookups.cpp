// The lookups of a normalized performance: two binary searches over one sorted index list each, nothing copied.
#include <algorithm>
#include <optional>
#include <tuple>

#include "stavel/performance/normalized_performance.h"

namespace stavel_performance {
namespace {

/// The run of `ids` whose key equals `query`, for a list sorted by a key that begins with the query's components.
template <class Key, class KeyOf>
std::span<const std::uint32_t> equal_run(std::span<const std::uint32_t> ids, const Key& query, KeyOf key_of) {
    // Both searches need the list sorted by what `key_of` returns. For keys 0, 1, 1, 2 and query 1
    // the first stops at index 1 and the second at 3, a run of two; without a match both stop at
    // the same place and the run is empty.
    const auto first =
        std::partition_point(ids.begin(), ids.end(), [&](std::uint32_t id) { return key_of(id) < query; });
    const auto last = std::partition_point(first, ids.end(), [&](std::uint32_t id) { return !(query < key_of(id)); });
    return {first, last};
}

}  // namespace

bool NormalizedPerformance::program_matches(const NormalizedPassProgram& program, std::uint32_t pass) const {
    switch (program.kind) {
        case NormalizedPassProgram::Kind::AllPasses:
            return true;
        case NormalizedPassProgram::Kind::Invalid:
            return false;
        case NormalizedPassProgram::Kind::Passes:
            break;
    }
    const std::size_t pool = pass_numbers.size();
    const std::size_t start = program.passes.start;
    // The range is clipped to the pool: a start at or past its end matches nothing, and a run
    // reaching beyond it is cut short.
    if (start >= pool) {
        return false;
    }
    const std::size_t end = std::min<std::size_t>(start + program.passes.count, pool);
    const auto run = pass_numbers.view().subspan(start, end - start);
    // This relies on the run being strictly increasing and looks only inside it: with pool 1, 3, 2
    // and a run of the first two, pass 3 matches and pass 2 does not.
    return std::binary_search(run.begin(), run.end(), pass);
}

// Searches the records themselves, since `score_events` is already sorted by part and measure
// first; the span views the stored events rather than positions.
std::span<const NormalizedScoreEventRef> NormalizedPerformance::score_events_for(std::uint32_t part,
                                                                                 std::uint32_t measure) const {
    const auto events = score_events.view();
    const auto query = std::tuple(part, measure);
    const auto key = [](const NormalizedScoreEventRef& event) { return std::tuple(event.part, event.measure); };
    const auto first =
        std::partition_point(events.begin(), events.end(), [&](const auto& e) { return key(e) < query; });
    const auto last = std::partition_point(first, events.end(), [&](const auto& e) { return !(query < key(e)); });
    return {first, last};
}

std::span<const std::uint32_t> NormalizedPerformance::score_events_in_measure(std::uint32_t measure) const {
    const auto events = score_events.view();
    return equal_run(score_events_by_measure.view(), measure, [&](std::uint32_t position) {
        // A position outside the list reads as the highest measure, so it ranks behind lower ones
        // without being dereferenced.
        return position < events.size() ? events[position].measure : UINT32_MAX;
    });
}

std::span<const std::uint32_t> NormalizedPerformance::member_ids_for(std::uint32_t part, std::uint32_t measure) const {
    const auto members = tie_members.view();
    return equal_run(member_ids.view(), std::tuple(part, measure), [&](std::uint32_t id) {
        if (id >= members.size()) {
            return std::tuple(UINT32_MAX, UINT32_MAX);
        }
        // The key is the member's own source, not its note's, so a chain across a barline yields
        // each member in the measure where it is written.
        return std::tuple(members[id].source.part, members[id].source.measure);
    });
}

namespace {

/// A route key whose components are absent where a member's location or note is missing; absent sorts first.
template <class Pitch>
using RouteKey = std::tuple<std::optional<SourceId>, std::optional<InstrumentId>, std::optional<Pitch>>;

// Fills the key as far as the member's data reaches. Queries carry all three components, so an
// incomplete key never equals one; it ranks before the complete keys of the same source. The index
// lists must be sorted by this same rule, or the binary searches miss entries.
template <class Pitch, class PitchOf>
RouteKey<Pitch> route_key(const NormalizedPerformance& performance, std::uint32_t id, PitchOf pitch_of) {
    if (id >= performance.tie_members.size()) {
        return {};
    }
    RouteKey<Pitch> key;
    std::get<0>(key) = performance.tie_members[id].source;
    if (id < performance.member_locations.size()) {
        const std::uint32_t note = performance.member_locations[id].note;
        if (note < performance.notes.size()) {
            std::get<1>(key) = performance.notes[note].instrument;
            std::get<2>(key) = pitch_of(performance.notes[note].pitch);
        }
    }
    return key;
}

}  // namespace

std::span<const std::uint32_t> NormalizedPerformance::route_member_ids_for(const SourceId& source,
                                                                           InstrumentId instrument,
                                                                           const SoundingPitch& pitch) const {
    const RouteKey<SoundingPitch> query{source, instrument, pitch};
    return equal_run(route_member_ids.view(), query, [&](std::uint32_t id) {
        return route_key<SoundingPitch>(*this, id, [](const SoundingPitch& p) { return p; });
    });
}

// Uses an index list of its own, since one sorted by spelled pitch need not keep equal acoustic
// pitches together. The query pitch loses its spelling too, so either side may be respelled.
std::span<const std::uint32_t> NormalizedPerformance::acoustic_route_member_ids_for(const SourceId& source,
                                                                                    InstrumentId instrument,
                                                                                    const SoundingPitch& pitch) const {
    const RouteKey<NormalizedAcousticPitch> query{source, instrument, pitch.acoustic()};
    return equal_run(acoustic_route_member_ids.view(), query, [&](std::uint32_t id) {
        return route_key<NormalizedAcousticPitch>(*this, id, [](const SoundingPitch& p) { return p.acoustic(); });
    });
}

// Finds a lower bound: for entries (0, none), (0, "a"), (1, none) the query (0, "a") gives 1,
// while (1, "b") gives 3, the size of the list, so the result may not be a valid index.
std::size_t NormalizedPerformance::instrument_for_source(std::uint32_t part,
                                                         std::optional<std::string_view> score_instrument_id) const {
    const auto order = instrument_order.view();
    const auto query = std::tuple(part, score_instrument_id);
    const auto first = std::partition_point(order.begin(), order.end(), [&](std::uint32_t position) {
        // An unusable position counts as not below the query, that is, as ranking last.
        if (position >= instruments.size()) {
            return false;
        }
        const NormalizedInstrument& instrument = instruments[position];
        std::optional<std::string_view> id;
        if (instrument.score_instrument_id) {
            id = *instrument.score_instrument_id;
        }
        return std::tuple(instrument.part_index, id) < query;
    });
    return static_cast<std::size_t>(first - order.begin());
}

const NormalizedInstrument* NormalizedPerformance::find_instrument(
    std::uint32_t part, std::optional<std::string_view> score_instrument_id) const {
    // The search returns a place, not a match, so the part and id found there are compared before
    // the instrument is returned.
    const std::size_t at = instrument_for_source(part, score_instrument_id);
    if (at >= instrument_order.size() || instrument_order[at] >= instruments.size()) {
        return nullptr;
    }
    const NormalizedInstrument& instrument = instruments[instrument_order[at]];
    // Presence is compared first: once it agrees, a given query id means the stored one can be
    // dereferenced, and two absent ids match.
    const bool same_id = instrument.score_instrument_id.has_value() == score_instrument_id.has_value() &&
                         (!score_instrument_id || *instrument.score_instrument_id == *score_instrument_id);
    return instrument.part_index == part && same_id ? &instrument : nullptr;
}

// `resource_limits` is left out, so results made under different budgets can be equal. The scalars
// come first and && stops at the first difference, which can spare the list comparisons. A new
// field that is not derived from these needs its own term here.
bool NormalizedPerformance::same_semantics(const NormalizedPerformance& other) const {
    return revision == other.revision && source_fingerprint == other.source_fingerprint &&
           model_warning_count == other.model_warning_count && diagnostics_observed == other.diagnostics_observed &&
           instruments == other.instruments && instrument_order == other.instrument_order && notes == other.notes &&
           tie_members == other.tie_members && tie_edges == other.tie_edges && diagnostics == other.diagnostics;
}

}  // namespace stavel_performance
