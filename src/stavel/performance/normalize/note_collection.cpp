/*
 * Turns one written note into playable candidates and files them in bounded stores shared by the
 * whole normalization. collect_note drives the rest: it stores the note's tie edges, resolves the
 * instruments, checks the written position, then offers one candidate per instrument and sounding
 * pitch. Problems go to the shared diagnostics and collection carries on. Both stores count what
 * they are asked to hold as well as what they keep, so a caller can tell when a bound cut
 * something off.
 */
#include "stavel/performance/normalize/note_collection.h"

#include <algorithm>
#include <set>
#include <string>

#include "base/checked.h"
#include "stavel/model/time.h"
#include "stavel/performance/diagnostic_severity.h"

namespace stavel_performance::normalize {

namespace score = stavel_model::score;
namespace music = stavel_model::music;
using stavel_model::identity::ComponentKind;

/// The codes of normalization's findings.

ListRange SemanticTieArena::append(const std::vector<SemanticTieEdge>& edges) {
    // Counted before the bound is applied, so requested() exceeds edges().size() once anything has
    // been dropped.
    requested_ = base::saturating_add<std::uint64_t>(requested_, edges.size());
    const auto start = base::saturating_cast<std::uint32_t>(edges_.size());
    std::uint32_t stored = 0;
    for (const SemanticTieEdge& edge : edges) {
        // The edges kept are a prefix of the note's list. With a bound of 5 and 4 edges stored, a
        // note with 3 edges gets the range {4, 1}; a note arriving at a full arena gets an empty
        // range starting at the end.
        if (edges_.size() >= bound_) {
            break;
        }
        edges_.push_back(edge);
        ++stored;
    }
    return {start, stored};
}

// Keeps the smallest keys seen so far, so for distinct keys the surviving set does not depend on
// the order of offers. With a bound of 2 and keys 1 and 5 held, offering 3 evicts 5, while
// offering 7 changes nothing but the count.
void CandidateMap::offer(Candidate candidate) {
    offered_ = base::saturating_add<std::uint64_t>(offered_, 1);
    CandidateKey key = candidate.key();
    // A key already present is overwritten even when the map is full, because that does not make
    // it grow; the later candidate wins.
    if (candidates_.size() < bound_ || candidates_.contains(key)) {
        candidates_.insert_or_assign(key, std::move(candidate));
        return;
    }
    // The empty test covers a bound of zero, where std::prev on the end iterator would be
    // undefined.
    if (candidates_.empty() || !(key < std::prev(candidates_.end())->first)) {
        return;
    }
    candidates_.erase(std::prev(candidates_.end()));
    candidates_.emplace(key, std::move(candidate));
}

namespace {

bool is_cue(const score::NoteKind& kind) {
    return std::holds_alternative<score::note_kind::Cue>(kind) ||
           std::holds_alternative<score::note_kind::GraceCue>(kind);
}

/// The note's tie edges in written order and its role in tie chains: its playback ties when it has any, else its
/// notated tie, a stop before a start.
std::pair<std::vector<SemanticTieEdge>, TieRole> tie_edges_of(const score::Note& note) {
    std::vector<SemanticTieEdge> edges;
    bool starts = false;
    bool stops = false;
    // Playback ties replace the notated ones entirely; the two are not merged. Only playback ties
    // can carry a pass text.
    if (!note.playback.ties.empty()) {
        for (const auto& tie : note.playback.ties) {
            const bool start = tie.tie_type == stavel_model::playback::PlaybackTieType::Start;
            (start ? starts : stops) = true;
            std::optional<SharedText> pass;
            if (tie.time_only) {
                pass = SharedText(*tie.time_only);
            }
            edges.push_back({pass, start ? TieEdgeKind::Start : TieEdgeKind::Stop});
        }
    } else {
        if (note.ties.stop) {
            edges.push_back({std::nullopt, TieEdgeKind::Stop});
            stops = true;
        }
        if (note.ties.start) {
            edges.push_back({std::nullopt, TieEdgeKind::Start});
            starts = true;
        }
    }
    // The role summarizes every edge found, including those the arena may later have no room for.
    const TieRole role = starts && stops ? TieRole::StopAndStart
                         : stops         ? TieRole::Stop
                         : starts        ? TieRole::Start
                                         : TieRole::None;
    return {std::move(edges), role};
}

/// The instruments that play a note, in the order they were resolved.
std::vector<std::uint32_t> resolve_instruments(const score::Note& note, const SourceId& source, PartCollection& part,
                                               NoteSinks& sinks) {
    // Requires at least one instrument in the part, since both this id and the fallback position 0
    // refer to the first one.
    const InstrumentId first = part.instruments.front().id();
    // The flag is a reference to state outside this call, so the missing declaration is reported
    // once and not again for each note.
    if (part.declared_instruments == 0 && !part.missing_declaration_reported) {
        part.missing_declaration_reported = true;
        sinks.diagnostics.push(diagnostic::MissingInstrumentDeclaration{},
                               DiagnosticCode::with_instrument(diagnostic_code::kUndeclaredInstrument, first), source);
    }
    const auto& references = note.playback.instruments;
    if (references.empty()) {
        if (part.declared_instruments > 1) {
            sinks.diagnostics.push(diagnostic::AmbiguousInstrument{part.declared_instruments},
                                   DiagnosticCode::with_instrument(diagnostic_code::kFallbackInstrument, first),
                                   source);
        }
        return {0};
    }
    std::vector<std::uint32_t> playing;
    std::vector<const std::string*> unresolved;
    std::set<std::string_view> seen;
    // References past the bound are not looked at: they neither play nor produce a diagnostic.
    for (std::size_t i = 0; i < references.size() && i < sinks.index_bound; ++i) {
        const std::string& reference = references[i];
        if (!seen.insert(reference).second) {
            sinks.diagnostics.push(diagnostic::DuplicateInstrumentReference{reference},
                                   DiagnosticCode::plain(diagnostic_code::kSilentNote), source);
            continue;
        }
        const auto position = part.lookup.find(reference);
        if (position && *position < part.instruments.size()) {
            playing.push_back(*position);
        } else {
            unresolved.push_back(&reference);
        }
    }
    // The code can be chosen only after the whole loop. An unresolved reference means a fallback
    // to the first instrument if nothing else resolved, but only a lost sound if another
    // instrument still plays the note.
    const DiagnosticCode unresolved_code =
        playing.empty() ? DiagnosticCode::with_instrument(diagnostic_code::kFallbackInstrument, first)
                        : DiagnosticCode::plain(diagnostic_code::kSilentNote);
    for (const std::string* reference : unresolved) {
        sinks.diagnostics.push(diagnostic::UnresolvedInstrumentReference{*reference}, unresolved_code, source);
    }
    if (playing.empty()) {
        playing.push_back(0);
    }
    return playing;
}

/// The exact sounding pitches of a pitched note under a transposition: the pitch, and its octave doubling.
std::vector<std::pair<SoundingPitch, bool>> pitched_sounds(const music::Pitch& written,
                                                           const std::optional<music::Transpose>& transposition) {
    // Octave 4 gives a base of 60, to which the step's semitone and the alteration are added.
    const std::int32_t octave_base = 12 * (written.octave + 1);
    Ratio chromatic = Ratio(octave_base + music::semitone(written.step), 1) + written.alter;
    // Counts staff steps, seven to the octave, and leaves the alteration out, so differently
    // spelled notes of equal chromatic pitch stay distinguishable.
    std::optional<std::int32_t> diatonic = 7 * (written.octave + 1) + static_cast<std::int32_t>(written.step);
    std::vector<std::pair<SoundingPitch, bool>> sounds;
    if (!transposition) {
        sounds.emplace_back(SoundingPitch::pitched(chromatic, diatonic), false);
        return sounds;
    }
    // A base of 60 with a chromatic shift of -2 and an octave change of -1 sounds at 60 - 2 - 12 =
    // 46.
    chromatic = chromatic + transposition->chromatic + Ratio(12 * std::int64_t{transposition->octave_change}, 1);
    if (transposition->diatonic) {
        diatonic = base::saturating_add(base::saturating_add(*diatonic, *transposition->diatonic),
                                        7 * std::int32_t{transposition->octave_change});
    } else {
        // Without a stated diatonic shift the staff step after transposing is unknown, so it is
        // cleared instead of keeping the written one.
        diatonic.reset();
    }
    sounds.emplace_back(SoundingPitch::pitched(chromatic, diatonic), false);
    // The doubling is taken from the already transposed pitch, 12 semitones and 7 staff steps
    // away; a sound at 46 doubled above adds 58. The true flag marks it as the doubled one.
    if (transposition->double_octave) {
        const bool above = *transposition->double_octave == music::TransposeDouble::Above;
        std::optional<std::int32_t> doubled_diatonic;
        if (diatonic) {
            doubled_diatonic = base::saturating_add(*diatonic, above ? 7 : -7);
        }
        sounds.emplace_back(SoundingPitch::pitched(chromatic + Ratio(above ? 12 : -12, 1), doubled_diatonic), true);
    }
    return sounds;
}

}  // namespace

void collect_note(const score::Note& note, const NotePlace& place, const std::optional<music::Transpose>& transposition,
                  PartCollection& part, NoteSinks& sinks) {
    // Notes without any pitch and cue notes leave before anything is stored, counted or reported.
    if ((!note.pitch && !note.unpitched) || is_cue(note.kind)) {
        return;
    }
    const SourceId source{part.part_index, place.measure, place.event, place.member, ComponentKind::Notehead, 0};

    auto [edges, role] = tie_edges_of(note);
    // Stored once per note, ahead of the position check. The candidates share this one range, and
    // a note dropped further down still counts towards the arena's total.
    const ListRange stored_edges = sinks.arena.append(edges);
    // Walks the note's own ties and not the stored edges, so pass filters are reported even when
    // the arena is full.
    for (const auto& tie : note.playback.ties) {
        if (tie.time_only) {
            sinks.diagnostics.push(diagnostic::TiePassFilter{*tie.time_only},
                                   DiagnosticCode::plain(diagnostic_code::kModelWarning), source);
        }
    }
    // Takes the full list sizes, before the index bound shortens the instrument references.
    sinks.largest_note_lists = std::max({sinks.largest_note_lists, std::uint64_t{note.playback.ties.size()},
                                         std::uint64_t{note.playback.instruments.size()}});

    const std::vector<std::uint32_t> playing = resolve_instruments(note, source, part, sinks);

    // A grace note takes no written time, so its end equals its onset.
    const Ratio duration = score::is_grace(note.kind) ? Ratio() : note.duration;
    // The end is measured from the start of the note's own measure: an onset of 3/4 and a duration
    // of 1/4 give 1.
    const Ratio end_offset = place.onset + duration;
    const auto onset = stavel_model::time::ScorePosition::make(place.measure, place.onset.num, place.onset.den);
    const auto end = stavel_model::time::ScorePosition::make(place.measure, end_offset.num, end_offset.den);
    // An unrepresentable position drops the whole note with a single diagnostic, before any
    // instrument is handled. Past this point both optionals can be dereferenced.
    if (!onset || !end) {
        sinks.diagnostics.push(diagnostic::InvalidWrittenPosition{},
                               DiagnosticCode::plain(diagnostic_code::kSilentNote), source,
                               diagnostic_severity::kNothingPlayed);
        return;
    }

    std::optional<SharedText> pass_text;
    if (note.playback.time_only) {
        pass_text = SharedText(*note.playback.time_only);
    }
    for (std::uint32_t position : playing) {
        const NormalizedInstrument& instrument = part.instruments[position];
        std::vector<std::pair<SoundingPitch, bool>> sounds;
        // A written pitch takes precedence. An unpitched note depends on the instrument's key
        // instead, and the transposition is not applied to it.
        if (note.pitch) {
            sounds = pitched_sounds(*note.pitch, transposition);
        } else if (instrument.unpitched_key) {
            sounds.emplace_back(SoundingPitch::unpitched(*instrument.unpitched_key), false);
        } else {
            sinks.diagnostics.push(diagnostic::UnplayablePitch{}, DiagnosticCode::plain(diagnostic_code::kSilentNote),
                                   source, diagnostic_severity::kNothingPlayed);
            // Only this instrument is skipped; the others resolved for the note can still sound.
            continue;
        }
        for (auto& [pitch, doubled] : sounds) {
            // Two instruments with an octave doubling offer four candidates, which differ in
            // instrument, pitch and doubled flag but share source, times and tie edges. Missing
            // attack and release become zero.
            sinks.candidates.offer(Candidate{pitch,
                                             source,
                                             instrument.id(),
                                             {place.measure, onset->tick},
                                             {place.measure, end->tick},
                                             note.playback.attack.value_or(Ratio()),
                                             note.playback.release.value_or(Ratio()),
                                             pass_text,
                                             part.part_index,
                                             stored_edges,
                                             instrument.wire,
                                             doubled,
                                             role,
                                             place.staff,
                                             place.voice});
        }
    }
}

}  // namespace stavel_performance::normalize
