/*
 * Gathers what the score and the normalized input say about the things a plan names, so that the
 * plan can be checked against them by source. Building first collects the sources the plan uses or
 * diagnoses, then finds a route for each plan note together with the members near it, and last
 * walks the whole score for the written elements behind those sources. The routes keep the plan's
 * note order; the other lists are sorted and the lookups bisect them, so sort keys and lookup keys
 * must stay in agreement.
 */
#include "stavel/performance/validation/source_authority.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "base/checked.h"
#include "base/overloaded.h"
#include "stavel/model/source_note.h"
#include "stavel/performance/source_reading.h"

namespace stavel_performance::validation {

namespace score = stavel_model::score;
namespace playback = stavel_model::playback;
using stavel_model::identity::ComponentKind;

namespace {

using NoteKey = std::tuple<std::uint32_t, std::uint32_t, InstrumentId, SoundingPitch, bool, SourceId, std::uint32_t>;

// The sort order of the routed notes. route_note searches by the same fields in the same order
// without the position, so a change of order here must be made there too.
NoteKey key_of(const NoteAuthority& note) {
    return {note.occurrence, note.normalized_note, note.instrument, note.pitch,
            note.route_flag, note.source,          note.position};
}

// Keeps a missing text apart from one that names no pass: the missing one matches every pass in
// authority_pass_matches, the other matches none.
std::optional<SharedText> shared(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    return SharedText(*text);
}

// Gives a level from 0 for up to 1 for fully down.
Ratio pedal_level(const playback::PedalPlayback& pedal) {
    return std::visit(base::overloaded{
                          [](const playback::pedal::Down&) { return Ratio(1, 1); },
                          [](const playback::pedal::Up&) { return Ratio(); },
                          [](const playback::pedal::Depth& depth) {
                              // Percent becomes a fraction and is held within the range: 35 gives
                              // 7/20, 150 gives 1 and -10 gives 0.
                              const Ratio level = depth.percent * Ratio(1, 100);
                              return level < Ratio() ? Ratio() : std::min(level, Ratio(1, 1));
                          },
                      },
                      pedal);
}

bool is_tremolo(const stavel_model::notation::OrnamentMark& mark) {
    return std::holds_alternative<stavel_model::notation::ornament::Tremolo>(mark.kind);
}

/// The plan's instruments by (part, score-instrument id), for resolving the instrument a change names.
class InstrumentLookup {
  public:
    InstrumentLookup(const NormalizedPerformance& normalized, const plan::PerformancePlan& plan) {
        // Instruments that the plan left out, for instance because of its limit, are not offered
        // to changes, so a change that names one resolves to nothing.
        std::set<InstrumentId> in_plan;
        for (const NormalizedInstrument& instrument : plan.instruments) {
            in_plan.insert(instrument.id());
        }
        for (const NormalizedInstrument& instrument : normalized.instruments) {
            if (in_plan.contains(instrument.id())) {
                triples_.push_back({instrument.part_index, instrument.score_instrument_id, instrument.id()});
            }
        }
        // Sorted by the whole triple, so where several instruments share a part and name the
        // lookup lands on the one with the smallest id.
        std::ranges::sort(triples_);
    }

    // A change without a name matches just an instrument that has no score-instrument id either.
    // In a part where all instruments are named it finds none, and no fallback is taken.
    [[nodiscard]] std::optional<InstrumentId> instrument_for_change(std::uint32_t part,
                                                                    std::optional<std::string_view> name) const {
        // The projection drops the instrument id and views the name as a string_view. This orders
        // the triples as the sort did, which the bisection depends on.
        const auto first = std::ranges::lower_bound(triples_, std::pair(part, name), {}, [](const Triple& triple) {
            return std::pair(std::get<0>(triple), std::optional<std::string_view>(std::get<1>(triple)));
        });
        if (first == triples_.end() || std::get<0>(*first) != part ||
            std::optional<std::string_view>(std::get<1>(*first)) != name) {
            return std::nullopt;
        }
        return std::get<2>(*first);
    }

  private:
    using Triple = std::tuple<std::uint32_t, std::optional<std::string>, InstrumentId>;
    std::vector<Triple> triples_;
};

// Works for one build: the constructor notes which sources matter, routes() and entries() then
// fill the caller's lists. The two do not depend on each other's results.
class AuthorityBuilder {
  public:
    AuthorityBuilder(const score::Score& score, const NormalizedPerformance& normalized,
                     const plan::PerformancePlan& plan)
        : score_(score), normalized_(normalized), plan_(plan), instruments_(normalized, plan) {
        // Everything in the plan that names a source goes into used_, and add() makes entries for
        // those sources alone, which keeps the list to the size of the plan and not of the score.
        for (const plan::PerformedNote& note : plan.notes) {
            used_.insert(note.source);
        }
        for (const plan::PerformedTieMember& member : plan.tie_members) {
            used_.insert(member.source);
        }
        for (const plan::PerformedControl& control : plan.controls) {
            used_.insert(control.source);
        }
        for (const plan::PerformancePause& pause : plan.pauses) {
            used_.insert(pause.source);
        }
        for (const plan::TempoPoint& point : plan.tempo_points) {
            // A tempo point may stand without a written source, and then there is nothing to look
            // up.
            if (point.source) {
                used_.insert(*point.source);
            }
        }
        for (const plan::MeterPoint& point : plan.meter_points) {
            used_.insert(point.source);
        }
        for (const plan::KeyPoint& point : plan.key_points) {
            used_.insert(point.source);
        }
        for (const plan::PerformanceMarker& marker : plan.markers) {
            used_.insert(marker.source);
        }
        for (const PerformanceDiagnostic& diagnostic : plan.diagnostics) {
            if (diagnostic.source) {
                diagnosed_.insert(*diagnostic.source);
            }
        }
    }

    void routes(std::vector<std::optional<AuthorityRouteToken>>& routes, std::vector<NoteAuthority>& notes) {
        // Each routed note names its own member and the members around its tie members; gathered as (route,
        // member) pairs, sorted and made unique, they are the members each route may consult.
        std::vector<std::pair<AuthorityRouteToken, std::uint32_t>> members;
        // One route per plan note, pushed even when empty, so that a note's position in the plan
        // is also its position here.
        routes.reserve(plan_.notes.size());
        for (const plan::PerformedNote& note : plan_.notes) {
            const auto token = route_token(note);
            routes.push_back(token);
            if (!token) {
                continue;
            }
            // The first id that lies in the token's own normalized note is enough; others with the
            // same source may belong to different chains.
            for (std::uint32_t id : normalized_.route_member_ids_for(note.source, token->instrument, token->pitch)) {
                if (location_of(id) && location_of(id)->note == token->normalized_note) {
                    members.emplace_back(*token, id);
                    break;
                }
            }
            // Tie members may lie outside the note's own normalized note, as when a tie is taken
            // up in a second ending, so they are searched by sound and not by chain.
            for (const plan::PerformedTieMember& member : plan_.tie_members_of(note)) {
                add_acoustic_member(member.source, *token, members);
            }
        }
        // Notes on the same route and neighbouring tie members name the same ids again and again,
        // and sorting brings the repeats together for removal.
        std::ranges::sort(members);
        const auto [first_duplicate, end] = std::ranges::unique(members);
        members.erase(first_duplicate, end);
        notes.reserve(members.size());
        for (const auto& [token, id] : members) {
            // An id that falls outside the normalized lists gives no authority and is left out.
            if (auto authority = note_authority(token, id)) {
                notes.push_back(std::move(*authority));
            }
        }
        // Equal keys come from equal tokens, which stand in order of id, so the stable sort
        // followed by unique keeps the one with the lowest id.
        std::ranges::stable_sort(notes, {}, key_of);
        const auto [first, last] = std::ranges::unique(
            notes, [](const NoteAuthority& a, const NoteAuthority& b) { return key_of(a) == key_of(b); });
        notes.erase(first, last);
    }

    /// Fills the entries and, from the same walk, the written elements the plan's diagnostics name.
    void entries(std::vector<AuthorityEntry>& entries, std::vector<SourceId>& diagnostic_sources) {
        // retain() and add() write through these pointers, so both must be set before the walk
        // starts.
        entries_ = &entries;
        diagnostic_sources_ = &diagnostic_sources;
        for (std::size_t p = 0; p < score_.parts.size(); ++p) {
            const auto part = base::saturating_cast<std::uint32_t>(p);
            const auto& actions = score_.parts[p].labels.playback.actions;
            for (std::size_t a = 0; a < actions.size(); ++a) {
                // A playback action of a part label belongs to no measure, so measure, event and
                // member are 0 and its place in the list tells it apart.
                const SourceId source{part, 0, 0, 0, ComponentKind::PartLabel, a};
                retain(source);
                add(source, Ratio(),
                    authority::ResolvedSoundChange{
                        instruments_.instrument_for_change(part, action_instrument(actions[a])),
                        plan::sound_change::Action{actions[a]}});
            }
            for (std::size_t m = 0; m < score_.parts[p].measures.size(); ++m) {
                const auto& events = score_.parts[p].measures[m].events;
                for (std::size_t e = 0; e < events.size(); ++e) {
                    event(part, base::saturating_cast<std::uint32_t>(m), base::saturating_cast<std::uint32_t>(e),
                          events[e]);
                }
            }
        }
        // One source can carry two kinds: a direction's sound changes and its navigation marks
        // both count from 0 under Other. Ordering by kind within a source keeps such entries in a
        // fixed order, and entries_for needs those of one source side by side.
        std::ranges::stable_sort(entries, [](const AuthorityEntry& a, const AuthorityEntry& b) {
            if (a.source != b.source) {
                return a.source < b.source;
            }
            return a.kind.index() < b.kind.index();
        });
    }

  private:
    // Null also when the location names a note out of range, so callers may index the normalized
    // notes with whatever a non-null result gives.
    const MemberLocation* location_of(std::uint32_t id) const {
        if (id >= normalized_.member_locations.size()) {
            return nullptr;
        }
        const MemberLocation& location = normalized_.member_locations[id];
        return location.note < normalized_.notes.size() ? &location : nullptr;
    }

    // Several normalized notes can offer the same source, instrument and pitch. The smallest
    // candidate wins whatever the order of the ids, with the note's index compared first: of
    // candidates on notes 7 and 4, note 4 is taken.
    std::optional<AuthorityRouteToken> route_token(const plan::PerformedNote& note) const {
        std::optional<std::tuple<std::uint32_t, InstrumentId, SoundingPitch, bool>> best;
        for (std::uint32_t id : normalized_.route_member_ids_for(note.source, note.instrument, note.lineage.pitch)) {
            const MemberLocation* location = location_of(id);
            // The id lists are not taken at their word: a member that names another source is
            // passed over.
            if (!location || id >= normalized_.tie_members.size() ||
                normalized_.tie_members[id].source != note.source) {
                continue;
            }
            const NormalizedNote& chain = normalized_.notes[location->note];
            std::tuple candidate{location->note, chain.instrument, chain.pitch, chain.doubled};
            if (!best || candidate < *best) {
                best = candidate;
            }
        }
        if (!best) {
            return std::nullopt;
        }
        const auto& [index, instrument, pitch, flag] = *best;
        // Pitch and instrument are those of the normalized note, while the occurrence is the plan
        // note's own.
        return AuthorityRouteToken{pitch, instrument, index, note.occurrence, flag};
    }

    // Takes the first member that sounds like the route and has the same doubled flag, along with
    // its neighbours in the chain. The neighbours are needed because the tie checks ask for a
    // member's previous and next notes through the same route, even when the plan did not play
    // them.
    void add_acoustic_member(const SourceId& source, const AuthorityRouteToken& token,
                             std::vector<std::pair<AuthorityRouteToken, std::uint32_t>>& members) const {
        for (std::uint32_t id : normalized_.acoustic_route_member_ids_for(source, token.instrument, token.pitch)) {
            const MemberLocation* location = location_of(id);
            if (!location || normalized_.notes[location->note].doubled != token.route_flag) {
                continue;
            }
            members.emplace_back(token, id);
            const NormalizedNote& chain = normalized_.notes[location->note];
            const std::uint32_t first = chain.members.start;
            const std::uint32_t last = first + chain.members.count;
            // Neighbours stay within the chain: with members 10 to 12, id 10 brings in 11, and id
            // 11 brings in 10 and 12. The tests also keep id - 1 from wrapping at 0.
            if (id > first) {
                members.emplace_back(token, id - 1);
            }
            if (id + 1 < last) {
                members.emplace_back(token, id + 1);
            }
            // One match is enough, and later ids are not tried.
            return;
        }
    }

    // Joins two views of a member. The fields that place it on the route come from the token, and
    // those that describe the written note come from the lists indexed by id, which are
    // bounds-checked first because they are separate lists.
    std::optional<NoteAuthority> note_authority(const AuthorityRouteToken& token, std::uint32_t id) const {
        const MemberLocation* location = location_of(id);
        if (!location || id >= normalized_.tie_members.size() || id >= normalized_.member_programs.size()) {
            return std::nullopt;
        }
        const NormalizedTieMember& member = normalized_.tie_members[id];
        const NormalizedMemberProgram& program = normalized_.member_programs[id];
        const NormalizedNote& chain = normalized_.notes[location->note];
        NoteAuthority note;
        note.pitch = token.pitch;
        note.source = member.source;
        note.previous = program.previous;
        note.next = program.next;
        note.instrument = token.instrument;
        note.measure_onset = member.onset.offset;
        note.measure_end = member.end.offset;
        note.attack_offset = member.attack;
        note.release_offset = member.release;
        note.passes = member.pass_text;
        // The chain this member really lies in. It differs from normalized_note when the member
        // was found by sound in another chain, and the tie checks compare this one.
        note.chain_key = location->note;
        note.normalized_note = token.normalized_note;
        note.position = location->chain_position;
        note.part = member.source.part;
        note.occurrence = token.occurrence;
        note.route_flag = token.route_flag;
        // True for members of a chain of two or more, the first included.
        note.tie_continuation = chain.members.count > 1;
        return note;
    }

    /// A written element's source goes to the diagnostic sources when a finding of the plan names it.
    void retain(const SourceId& source) {
        // Sources the score does not have are never met on the walk, so they stay out of the list
        // and a finding that names one fails.
        if (diagnosed_.contains(source)) {
            diagnostic_sources_->push_back(source);
        }
    }

    template <class Kind>
    void add(const SourceId& source, Ratio offset, Kind kind) {
        // Comes before the test for use, so that an element named by a diagnostic alone is still
        // known although it gets no entry.
        retain(source);
        if (used_.contains(source)) {
            entries_->push_back({AuthorityKind(std::move(kind)), source, offset});
        }
    }

    void note(std::uint32_t part, std::uint32_t measure, std::uint32_t event, std::uint64_t member,
              const score::Note& written, Ratio offset) {
        // The entry points at the note inside the score, which must therefore outlive the
        // authority.
        add(SourceId{part, measure, event, member, ComponentKind::Notehead, 0}, offset, authority::Note{&written});
        retain_note_diagnostic_sources(part, measure, event, member, written);
    }

    /// A note's ornaments (a tremolo among them named as a tremolo), tremolos, arpeggios, articulations and
    /// fermatas, each by its position in its list.
    void retain_note_diagnostic_sources(std::uint32_t part, std::uint32_t measure, std::uint32_t event,
                                        std::uint64_t member, const score::Note& written) {
        const auto mark = [&](ComponentKind component, std::size_t ordinal) {
            retain(SourceId{part, measure, event, member, component, ordinal});
        };
        for (std::size_t k = 0; k < written.ornaments.size(); ++k) {
            // Tremolo ornaments keep their position among the ornaments and do not continue the
            // numbering of the tremolos list below, so position 0 of both gives the same source.
            mark(is_tremolo(written.ornaments[k]) ? ComponentKind::Tremolo : ComponentKind::Ornament, k);
        }
        for (std::size_t k = 0; k < written.tremolos.size(); ++k) {
            mark(ComponentKind::Tremolo, k);
        }
        for (std::size_t k = 0; k < written.arpeggiations.size(); ++k) {
            mark(ComponentKind::Arpeggio, k);
        }
        for (std::size_t k = 0; k < written.articulations.size(); ++k) {
            mark(ComponentKind::Articulation, k);
        }
        for (std::size_t k = 0; k < written.fermatas.size(); ++k) {
            mark(ComponentKind::Fermata, k);
        }
    }

    void event(std::uint32_t part, std::uint32_t measure, std::uint32_t event, const score::Event& written) {
        const Ratio offset = written.offset;
        // Every event-level source has member 0; chord notes are the ones told apart by member.
        const auto at = [&](ComponentKind component, std::uint64_t ordinal) {
            return SourceId{part, measure, event, 0, component, ordinal};
        };
        if (const auto* single = std::get_if<score::Note>(&written.kind)) {
            // A note with neither pitch nor unpitched data is a rest. Its Rest source is kept for
            // diagnostics, and it is then handled as a notehead like the others.
            if (!single->pitch && !single->unpitched) {
                retain(at(ComponentKind::Rest, 0));
            }
            note(part, measure, event, 0, *single, offset);
        } else if (const auto* chord = std::get_if<score::event::Chord>(&written.kind)) {
            // The member's place in the chord becomes part of its source, so reordering the
            // members would change which note a plan refers to.
            for (std::size_t m = 0; m < chord->members.size(); ++m) {
                note(part, measure, event, m, chord->members[m].note, offset);
            }
        } else if (const auto* time = std::get_if<stavel_model::music::TimeSignature>(&written.kind)) {
            add(at(ComponentKind::TimeSignature, 0), offset, authority::Meter{time});
        } else if (const auto* key = std::get_if<stavel_model::music::KeySignature>(&written.kind)) {
            add(at(ComponentKind::KeySignature, 0), offset, authority::Key{key});
        } else if (const auto* direction = std::get_if<score::DirectionMark>(&written.kind)) {
            direction_entries(part, *direction, offset, at);
        } else if (std::holds_alternative<score::event::Tempo>(written.kind)) {
            // Tempo and dynamics that stand as events of their own can be named by a finding but
            // give no entry; the entries of these kinds come from directions.
            retain(at(ComponentKind::Tempo, 0));
        } else if (std::holds_alternative<score::event::Dynamics>(written.kind)) {
            retain(at(ComponentKind::Dynamic, 0));
        }
    }

    // Turns one direction into entries of many kinds. The ordinals given here are the identity of
    // each element, so the way they are counted must not change on its own.
    template <class At>
    void direction_entries(std::uint32_t part, const score::DirectionMark& direction, Ratio offset, At at) {
        // Shared by the sound attributes and navigation marks of this direction; written dynamics,
        // hairpins, pedal marks and texts are entered without it.
        const std::optional<SharedText> passes = shared(direction.navigation.time_only);
        const playback::SoundPlayback& sound = direction.sound;
        if (direction.semantic_tempo) {
            add(at(ComponentKind::Tempo, 0), offset,
                authority::Tempo{direction.semantic_tempo->quarters_per_minute, passes,
                                 direction.semantic_tempo->source == score::TempoSource::Sound});
        }
        // The sounding dynamic takes ordinal 0 and has precedence: with it present, written
        // dynamics are kept for diagnostics alone and give no text entry.
        if (sound.dynamics) {
            add(at(ComponentKind::Dynamic, 0), offset, authority::SoundDynamics{*sound.dynamics, passes});
        }
        // The ordinal is the place among all components, not among those of one type: words after
        // a wedge and a pedal mark have ordinal 2.
        for (std::size_t c = 0; c < direction.components.size(); ++c) {
            std::visit(
                base::overloaded{
                    [&](const score::direction::Dynamics& dynamics) {
                        if (!sound.dynamics) {
                            add(at(ComponentKind::Dynamic, c), offset,
                                authority::DynamicText{SharedText(dynamics_text(dynamics))});
                        } else {
                            retain(at(ComponentKind::Dynamic, c));
                        }
                    },
                    [&](const score::direction::Wedge& wedge) {
                        add(at(ComponentKind::Hairpin, c), offset,
                            authority::Hairpin{{wedge.niente, wedge.wedge_type, wedge.number}});
                    },
                    [&](const score::direction::Pedal&) {
                        add(at(ComponentKind::Pedal, c), offset, authority::VisualPedal{});
                    },
                    [&](const score::direction::Words& words) {
                        add(at(ComponentKind::Expression, c), offset,
                            authority::Marker{plan::marker_kind::Expression{SharedText(words.text)}, std::nullopt});
                    },
                    [&](const score::direction::Rehearsal& rehearsal) {
                        add(at(ComponentKind::Rehearsal, c), offset,
                            authority::Marker{plan::marker_kind::Rehearsal{SharedText(rehearsal.text)}, std::nullopt});
                    },
                    [](const auto&) {},
                },
                direction.components[c]);
        }
        const std::pair<const std::optional<playback::PedalPlayback>*, plan::PedalKind> pedals[] = {
            {&sound.damper_pedal, plan::PedalKind::Damper},
            {&sound.soft_pedal, plan::PedalKind::Soft},
            {&sound.sostenuto_pedal, plan::PedalKind::Sostenuto},
        };
        for (const auto& [attribute, kind] : pedals) {
            if (*attribute) {
                // Numbered by the kind of pedal and not by position, so a sostenuto pedal keeps
                // its ordinal when the other two are absent. A pedal mark among the components may
                // share that source and differs by its kind of entry.
                add(at(ComponentKind::Pedal, static_cast<std::uint64_t>(kind)), offset,
                    authority::PedalSound{kind, pedal_level(**attribute), passes});
            }
        }
        // Counts just the changes present, in the order of the tests below: pizzicato, pan and two
        // actions without the rest give 0, 1, 2 and 3. Moving one of these blocks would give the
        // changes other sources.
        std::uint64_t ordinal = 0;
        const auto change = [&](plan::SoundChange value, std::optional<std::string_view> instrument) {
            add(at(ComponentKind::Other, ordinal++), offset,
                authority::SoundChange{instruments_.instrument_for_change(part, instrument), std::move(value), passes});
        };
        if (sound.divisions) {
            change(plan::sound_change::Divisions{*sound.divisions}, std::nullopt);
        }
        if (sound.pizzicato) {
            change(plan::sound_change::Pizzicato{*sound.pizzicato}, std::nullopt);
        }
        if (sound.pan) {
            change(plan::sound_change::Pan{*sound.pan}, std::nullopt);
        }
        if (sound.elevation) {
            change(plan::sound_change::Elevation{*sound.elevation}, std::nullopt);
        }
        for (const playback::PlaybackAction& action : sound.actions) {
            // Actions are the only changes of a direction that can name an instrument; the others
            // pass none and resolve to the part's unnamed instrument, if it has one.
            change(plan::sound_change::Action{action}, action_instrument(action));
        }
        if (sound.swing) {
            change(plan::sound_change::Swing{*sound.swing}, std::nullopt);
        }
        const auto& actions = direction.navigation.actions;
        // Starts again at 0 under the same component as the sound changes, so a mark and a change
        // can have one source between them.
        for (std::size_t k = 0; k < actions.size(); ++k) {
            add(at(ComponentKind::Other, k), offset,
                authority::Marker{plan::marker_kind::Navigation{actions[k]}, passes});
        }
    }

    const score::Score& score_;
    const NormalizedPerformance& normalized_;
    const plan::PerformancePlan& plan_;
    InstrumentLookup instruments_;
    // The sources named by the plan's notes, tie members, controls, pauses, points and markers.
    std::set<SourceId> used_;
    std::set<SourceId> diagnosed_;  ///< the sources the plan's diagnostics name
    // Null until entries() sets it, as is the next one; the list belongs to the caller.
    std::vector<AuthorityEntry>* entries_ = nullptr;
    std::vector<SourceId>* diagnostic_sources_ = nullptr;
};

}  // namespace

// The score and the normalized input are kept by address and must outlive the result. The plan is
// read during the build and not kept.
SourceAuthority SourceAuthority::build(const score::Score& score, const NormalizedPerformance& normalized,
                                       const plan::PerformancePlan& plan) {
    SourceAuthority authority;
    authority.score_ = &score;
    authority.normalized_ = &normalized;
    AuthorityBuilder builder(score, normalized, plan);
    builder.routes(authority.routes_, authority.notes_);
    builder.entries(authority.entries_, authority.diagnostic_sources_);
    // The lookup bisects this list, so it must be sorted. The walk can push one source more than
    // once, and the repeats are dropped.
    std::ranges::sort(authority.diagnostic_sources_);
    const auto [first, last] = std::ranges::unique(authority.diagnostic_sources_);
    authority.diagnostic_sources_.erase(first, last);
    return authority;
}

// All entries of the source, as a view into this authority, or an empty span when it has none.
std::span<const AuthorityEntry> SourceAuthority::entries_for(const SourceId& source) const {
    const auto [first, last] = std::ranges::equal_range(entries_, source, {}, &AuthorityEntry::source);
    return {first, last};
}

const NoteAuthority* SourceAuthority::route_note(const AuthorityRouteToken& token, const SourceId& source) const {
    // The position is missing from the query, so if a source stands in its chain more than once,
    // the bound is the one with the lowest position.
    const auto query =
        std::tie(token.occurrence, token.normalized_note, token.instrument, token.pitch, token.route_flag, source);
    const auto found = std::ranges::lower_bound(notes_, query, {}, [](const NoteAuthority& note) {
        return std::tie(note.occurrence, note.normalized_note, note.instrument, note.pitch, note.route_flag,
                        note.source);
    });
    // A lower bound may be the next larger key, so each field is compared before the note counts
    // as found.
    if (found == notes_.end() || std::tie(found->occurrence, found->normalized_note, found->instrument, found->pitch,
                                          found->route_flag, found->source) != query) {
        return nullptr;
    }
    return &*found;
}

// Null for a position past the plan's notes, and a pointer to an empty optional for a note whose
// route was not found. Callers must test both before use.
const std::optional<AuthorityRouteToken>* SourceAuthority::route_of(std::size_t position) const {
    return position < routes_.size() ? &routes_[position] : nullptr;
}

bool SourceAuthority::knows_diagnostic_source(const SourceId& source) const {
    return std::ranges::binary_search(diagnostic_sources_, source);
}

const score::Note* source_note(const score::Score& score, const SourceId& source) {
    // A source may name an ornament or a fermata on a note, with the same part, measure, event and
    // member. Without this test it would pass for the note itself.
    if (source.component != ComponentKind::Notehead) {
        return nullptr;
    }
    return score::note_at(score, source);
}

// Reads a comma-separated list of passes in rising order, so "1, 3" matches passes 1 and 3 but not
// 2. A text that breaks the form anywhere matches no pass at all: "3,1" fails for 3 as well.
bool authority_pass_matches(const std::optional<SharedText>& passes, std::uint32_t pass) {
    if (!passes) {
        return true;
    }
    const std::string_view text = passes->view();
    // A match is remembered and not returned at once, because a fault later in the text must still
    // turn the answer to false.
    bool matched = false;
    std::optional<std::uint64_t> previous;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        std::string_view piece =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        while (!piece.empty() &&
               (piece.front() == ' ' || piece.front() == '\t' || piece.front() == '\n' || piece.front() == '\r')) {
            piece.remove_prefix(1);
        }
        while (!piece.empty() &&
               (piece.back() == ' ' || piece.back() == '\t' || piece.back() == '\n' || piece.back() == '\r')) {
            piece.remove_suffix(1);
        }
        // One plus sign is allowed, so "+2" reads as 2. A space after the sign is not trimmed and
        // fails the digit test.
        if (!piece.empty() && piece.front() == '+') {
            piece.remove_prefix(1);
        }
        // Covers blank text, a lone plus sign and a missing number, as after the comma in "1,".
        if (piece.empty()) {
            return false;
        }
        std::uint64_t value = 0;
        for (char c : piece) {
            if (c < '0' || c > '9') {
                return false;
            }
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            // Tested after each digit, so the value is within 32 bits before the next
            // multiplication and the 64-bit sum cannot overflow, however long the digits run.
            if (value > UINT32_MAX) {
                return false;
            }
        }
        // Passes count from 1, and a repeated or falling number makes the whole list invalid.
        if (value == 0 || (previous && value <= *previous)) {
            return false;
        }
        previous = value;
        matched = matched || value == pass;
        // The last piece has been read and the whole text has proved well formed, so the
        // remembered match can be given.
        if (comma == std::string_view::npos) {
            return matched;
        }
        start = comma + 1;
    }
}

}  // namespace stavel_performance::validation
