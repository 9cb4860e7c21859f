/*
 * Feeds a compiled plan, field by field, into one SHA-256 stream and returns the digest as the
 * plan's id. fingerprint_plan opens the stream, writes the score revision and the options, then
 * walks the plan's lists in a fixed order, with a helper for each larger record. The helpers share
 * nothing but the hasher they are handed, so the order of calls is the format: moving, adding or
 * dropping a write changes the ids. Lists are preceded by their length and optional parts by a
 * presence mark, which keeps neighbouring fields apart.
 */
#include "stavel/performance/fingerprint/plan_fingerprint.h"

#include <algorithm>

#include "base/overloaded.h"
#include "stavel/performance/fingerprint/canonical_stream.h"
#include "stavel/performance/fingerprint/diagnostic_record.h"
#include "stavel/performance/fingerprint/field_encoders.h"

namespace stavel_performance::fingerprint {

namespace plan = stavel_performance::plan;
namespace opt = stavel_performance::options;

namespace {

// Covers the options even where they leave the notes as they were, so two plans with the same
// notes but different limits have different ids.
void encode_options(Sha256& hasher, const opt::ResolvedPerformanceOptions& options) {
    write_u32(hasher, options.expansion_limits.max_measure_visits);
    write_u32(hasher, options.expansion_limits.max_occurrences);
    write_u32(hasher, options.expansion_limits.max_transitions);
    // Limits are written in the numeric order of PlanResource and without names. Renumbering the
    // resources or adding one therefore changes the bytes of every plan.
    for (std::uint8_t r = 0; r < opt::kPlanResourceCount; ++r) {
        write_u32(hasher, options.resource_limits.limit(static_cast<opt::PlanResource>(r)));
    }
    // The position in this list is all that tells one flag from another, so new flags cannot be
    // slipped in between without changing existing ids.
    for (bool flag :
         {options.strict, options.strict_tempo, options.written_dynamics_levels, options.articulation_shaping}) {
        write_u8(hasher, flag ? 1 : 0);
    }
    // The flag keeps "no expression pauses" apart from pauses that are present with all three
    // lengths zero.
    write_flag(hasher, options.expression_pauses.has_value());
    if (options.expression_pauses) {
        write_ratio(hasher, options.expression_pauses->fermata);
        write_ratio(hasher, options.expression_pauses->breath_mark);
        write_ratio(hasher, options.expression_pauses->caesura);
    }
    for (bool flag : {options.realize_grace_notes, options.realize_ornaments, options.realize_tremolos}) {
        write_u8(hasher, flag ? 1 : 0);
    }
    encode_option_ratio(hasher, options.arpeggio_adjacent_spread);

    const opt::IdentityTransformOptions& transforms = options.transforms;
    // The tags are spelled out here, so reordering the variant's alternatives leaves the ids
    // alone. Only a fixed swing has a payload: a 2:1 swing on eighths writes 2, 2, 1, 0.
    std::visit(base::overloaded{
                   [&](const opt::swing_policy::Off&) { write_u8(hasher, 0); },
                   [&](const opt::swing_policy::Authored&) { write_u8(hasher, 1); },
                   [&](const opt::swing_policy::Fixed& fixed) {
                       write_u8(hasher, 2);
                       write_u32(hasher, fixed.swing.first);
                       write_u32(hasher, fixed.swing.second);
                       write_u8(hasher, fixed.swing.sixteenth ? 1 : 0);
                   },
               },
               transforms.swing);
    write_flag(hasher, transforms.structural_profile.has_value());
    if (transforms.structural_profile) {
        const opt::StructuralTimingProfile& profile = *transforms.structural_profile;
        write_ratio(hasher, profile.period);
        // The points live in a container that may be larger than the number in use. Only the used
        // ones are hashed, so leftover values in later slots do not affect the id, and the minimum
        // keeps the loop inside the container if point_count exceeds its size.
        const std::size_t used = std::min<std::size_t>(profile.point_count, profile.points.size());
        write_count(hasher, used);
        for (std::size_t i = 0; i < used; ++i) {
            write_ratio(hasher, profile.points[i].timing_offset);
            write_ratio(hasher, profile.points[i].velocity_offset);
        }
    }
    write_flag(hasher, transforms.velocity_contour.has_value());
    if (transforms.velocity_contour) {
        const opt::VelocityContour& contour = *transforms.velocity_contour;
        // The number of values is fixed at five, so no count is written; their order alone
        // identifies them.
        for (const Ratio& value :
             {contour.span, contour.apex, contour.start_level, contour.apex_level, contour.end_level}) {
            write_ratio(hasher, value);
        }
    }
    write_flag(hasher, transforms.variation.has_value());
    if (transforms.variation) {
        // The key itself goes into the digest, so plans that differ only in their variation key
        // have different ids, even with both amplitudes at zero.
        write_bytes(hasher, transforms.variation->key);
        write_ratio(hasher, transforms.variation->timing_amplitude);
        write_ratio(hasher, transforms.variation->velocity_amplitude);
    }
}

void encode_instrument_id(Sha256& hasher, const InstrumentId& instrument) {
    write_u32(hasher, instrument.part);
    write_u64(hasher, instrument.index);
}

// Each part of the address is optional by itself, so it goes through an optional encoder and an
// unset channel is not confused with channel 0.
void encode_wire(Sha256& hasher, const MidiWireAddress& wire) {
    encode_option_u8(hasher, wire.port);
    encode_option_u8(hasher, wire.channel);
    encode_option_u16(hasher, wire.bank);
    encode_option_u8(hasher, wire.program);
}

void encode_articulations(Sha256& hasher, const SharedList<plan::PerformedArticulation>& articulations) {
    // encode_note writes three of these lists back to back, and the counts mark where each ends. A
    // single accent gives the counts 1, 0, 0; the same entry in the length list gives 0, 1, 0.
    write_count(hasher, articulations.size());
    for (const plan::PerformedArticulation& articulation : articulations) {
        encode_source(hasher, articulation.source);
        encode_articulation_kind(hasher, articulation.kind.kind, articulation.kind.value);
        write_ratio(hasher, articulation.qstamp);
    }
}

// Takes the whole plan as well as the note, because the tie members are looked up through the plan
// and not read from the note.
void encode_note(Sha256& hasher, const plan::PerformancePlan& performance, const plan::PerformedNote& note) {
    write_u32(hasher, note.id);
    write_u32(hasher, note.occurrence);
    encode_source(hasher, note.source);
    // The enumerator's own number enters the stream, so renumbering the origins changes the ids of
    // plans that use them.
    write_u8(hasher, static_cast<std::uint8_t>(note.lineage.origin));
    encode_source(hasher, note.lineage.source);
    encode_pitch(hasher, note.lineage.pitch);
    write_u32(hasher, note.lineage.ordinal);
    write_u32(hasher, note.part);
    write_u8(hasher, note.subgroup);
    write_u8(hasher, note.group);
    encode_instrument_id(hasher, note.instrument);
    encode_wire(hasher, note.wire_address);
    encode_pitch(hasher, note.sounding_pitch);
    // Both the final and the nominal positions count, so a note that was shifted differs from one
    // written at the shifted place.
    for (const Ratio& value : {note.start, note.end, note.nominal_start, note.nominal_end}) {
        write_ratio(hasher, value);
    }
    // The nanosecond times are covered besides the exact positions: a tempo change that leaves
    // start and end alone still changes the id.
    write_u64(hasher, note.start_ns);
    write_u64(hasher, note.end_ns);
    write_ratio(hasher, note.velocity);
    write_ratio(hasher, note.nominal_velocity);
    encode_option_ratio(hasher, note.release_velocity);
    write_bool(hasher, note.detached);
    write_bool(hasher, note.accented);
    write_bool(hasher, note.sustained);
    encode_articulations(hasher, note.accent_articulations);
    encode_articulations(hasher, note.length_articulations);
    encode_articulations(hasher, note.break_articulations);
    write_count(hasher, note.fermatas.size());
    for (const plan::PerformedFermata& fermata : note.fermatas) {
        encode_source(hasher, fermata.source);
        write_ratio(hasher, fermata.qstamp);
        encode_fermata_shape(hasher, fermata.shape);
        write_u8(hasher, fermata.inverted);
        // A fermata with an empty text is marked present and so differs from one without a text.
        if (fermata.text) {
            write_option_present(hasher);
            write_text(hasher, fermata.text->view());
        } else {
            write_option_absent(hasher);
        }
    }
    const auto members = performance.tie_members_of(note);
    // The count is written even when it is zero, so an untied note still has a definite end in the
    // stream.
    write_count(hasher, members.size());
    for (const plan::PerformedTieMember& member : members) {
        write_u32(hasher, member.occurrence);
        encode_source(hasher, member.source);
    }
}

void encode_sound_change(Sha256& hasher, const plan::SoundChange& change) {
    // The tag is the alternative's index in the variant, so reordering the variant changes ids.
    // Divisions, pan and elevation each write a single ratio, and only this tag separates a pan of
    // 30 from an elevation of 30.
    write_u8(hasher, static_cast<std::uint8_t>(change.index()));
    std::visit(base::overloaded{
                   [&](const plan::sound_change::Divisions& c) { write_ratio(hasher, c.divisions); },
                   [&](const plan::sound_change::Pizzicato& c) { write_bool(hasher, c.on); },
                   [&](const plan::sound_change::Pan& c) { write_ratio(hasher, c.degrees); },
                   [&](const plan::sound_change::Elevation& c) { write_ratio(hasher, c.degrees); },
                   [&](const plan::sound_change::Action& c) { encode_playback_action(hasher, c.action); },
                   [&](const plan::sound_change::Swing& c) { encode_swing(hasher, c.swing); },
               },
               change);
}

void encode_control(Sha256& hasher, const plan::PerformedControl& control) {
    write_u32(hasher, control.occurrence);
    encode_source(hasher, control.source);
    write_u32(hasher, control.part);
    write_u8(hasher, control.staff);
    write_u8(hasher, control.voice);
    // Flagged so that a control without an instrument differs from one aimed at part 0, index 0.
    write_flag(hasher, control.instrument.has_value());
    if (control.instrument) {
        encode_instrument_id(hasher, *control.instrument);
    }
    write_ratio(hasher, control.qstamp);
    write_u8(hasher, static_cast<std::uint8_t>(control.order_class));
    // As with sound changes, the variant's index is the tag. It is needed because Dynamics and
    // DynamicLevel both write just one ratio. A Sound control then adds a second tag from
    // encode_sound_change.
    write_u8(hasher, static_cast<std::uint8_t>(control.kind.index()));
    std::visit(base::overloaded{
                   [&](const plan::control_kind::Dynamics& k) { write_ratio(hasher, k.value); },
                   [&](const plan::control_kind::WrittenDynamic& k) { write_text(hasher, k.text.view()); },
                   [&](const plan::control_kind::DynamicLevel& k) { write_ratio(hasher, k.value); },
                   [&](const plan::control_kind::Hairpin& k) {
                       write_u8(hasher, k.number);
                       write_u8(hasher, static_cast<std::uint8_t>(k.wedge));
                       write_bool(hasher, k.niente);
                   },
                   [&](const plan::control_kind::Pedal& k) {
                       write_u8(hasher, static_cast<std::uint8_t>(k.pedal));
                       write_ratio(hasher, k.value);
                   },
                   [&](const plan::control_kind::Sound& k) { encode_sound_change(hasher, k.change); },
               },
               control.kind);
}

// The tags 0 to 2 are fixed here and do not depend on the variant's order. A rehearsal mark "A"
// and an expression "A" at the same place differ in the tag alone.
void encode_marker(Sha256& hasher, const plan::PerformanceMarker& marker) {
    write_u32(hasher, marker.occurrence);
    encode_source(hasher, marker.source);
    write_ratio(hasher, marker.qstamp);
    std::visit(base::overloaded{
                   [&](const plan::marker_kind::Rehearsal& k) {
                       write_u8(hasher, 0);
                       write_text(hasher, k.text.view());
                   },
                   [&](const plan::marker_kind::Expression& k) {
                       write_u8(hasher, 1);
                       write_text(hasher, k.text.view());
                   },
                   [&](const plan::marker_kind::Navigation& k) {
                       write_u8(hasher, 2);
                       encode_navigation(hasher, k.action);
                   },
               },
               marker.kind);
}

// Writes the count and then the items in list order, without sorting. The same items in another
// order therefore give another id, so whatever fills the lists must order them reproducibly. The
// callback receives only the item; callers capture the hasher.
template <class T, class Encode>
void encode_sequence(Sha256& hasher, const SharedList<T>& items, Encode encode) {
    write_count(hasher, items.size());
    for (const T& item : items) {
        encode(item);
    }
}

}  // namespace

PerformancePlanId fingerprint_plan(const plan::PerformancePlan& performance) {
    Sha256 hasher;
    // The domain and the format version come first, so raising kPlanFormatVersion changes every id
    // even where the content is the same.
    write_stream_start(hasher, kPlanDomain, kPlanFormatVersion);
    write_bytes(hasher, performance.revision.bytes);
    encode_options(hasher, performance.options);
    encode_sequence(hasher, performance.instruments, [&](const NormalizedInstrument& instrument) {
        encode_instrument_id(hasher, instrument.id());
        write_option_text(hasher, instrument.score_instrument_id);
        encode_wire(hasher, instrument.wire);
        encode_option_u8(hasher, instrument.unpitched_key);
    });
    encode_sequence(hasher, performance.occurrences, [&](const navigation::MeasureOccurrence& occurrence) {
        write_u32(hasher, occurrence.index);
        write_u32(hasher, occurrence.measure);
        write_u32(hasher, occurrence.pass);
        write_u64(hasher, occurrence.depth);
        write_ratio(hasher, occurrence.start);
        write_ratio(hasher, occurrence.end);
    });
    encode_sequence(hasher, performance.notes,
                    [&](const plan::PerformedNote& note) { encode_note(hasher, performance, note); });
    encode_sequence(hasher, performance.controls,
                    [&](const plan::PerformedControl& control) { encode_control(hasher, control); });
    encode_sequence(hasher, performance.pauses, [&](const plan::PerformancePause& pause) {
        write_u32(hasher, pause.occurrence);
        encode_source(hasher, pause.source);
        write_ratio(hasher, pause.qstamp);
        write_ratio(hasher, pause.length);
        write_bool(hasher, pause.holds_release);
    });
    encode_sequence(hasher, performance.tempo_points, [&](const plan::TempoPoint& point) {
        write_u32(hasher, point.occurrence);
        // A tempo point need not come from an element of the score; the flag records whether a
        // source follows.
        write_flag(hasher, point.source.has_value());
        if (point.source) {
            encode_source(hasher, *point.source);
        }
        write_ratio(hasher, point.qstamp);
        write_ratio(hasher, point.tempo);
    });
    encode_sequence(hasher, performance.tempo_map.tempo_segments, [&](const tempo::TempoSegment& segment) {
        write_ratio(hasher, segment.start_qstamp);
        write_ratio(hasher, segment.end_qstamp);
        write_u64(hasher, segment.start_ns);
        write_u64(hasher, segment.end_ns);
        write_ratio(hasher, segment.tempo);
    });
    // The end of the tempo map is written apart from its segments, so it counts even when the
    // segment list is empty.
    write_ratio(hasher, performance.tempo_map.occurrence_end);
    write_u64(hasher, performance.tempo_map.end_ns);
    encode_sequence(hasher, performance.meter_points, [&](const plan::MeterPoint& point) {
        write_u32(hasher, point.occurrence);
        encode_source(hasher, point.source);
        write_ratio(hasher, point.qstamp);
        encode_time_signature(hasher, point.time_signature);
    });
    encode_sequence(hasher, performance.markers,
                    [&](const plan::PerformanceMarker& marker) { encode_marker(hasher, marker); });
    // Diagnostics are part of the identity: two plans that sound the same but report different
    // problems have different ids.
    encode_sequence(hasher, performance.diagnostics,
                    [&](const PerformanceDiagnostic& diagnostic) { encode_diagnostic(hasher, diagnostic); });
    return {hasher.finish()};
}

}  // namespace stavel_performance::fingerprint
