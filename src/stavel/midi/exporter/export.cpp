/*
 * Turns a performance plan into Standard MIDI File bytes by running the MIDI stages in turn and
 * stopping at the first failure. Worst-case counts are taken from the plan first, in arithmetic
 * that remembers overflow. The plan is then lowered and quantized; metadata and notes are prepared
 * from the quantized events, controls from those events and the notes, and the three are merged.
 * The file encoder takes the merged events, while the diagnostics of the stages travel beside the
 * bytes.
 */
#include "stavel/midi/exporter/export.h"

#include <initializer_list>
#include <limits>

namespace stavel_midi::exporter {

namespace {

/// A count in 64 bits that remembers an overflow of any sum or product it came from.
class CheckedCount {
  public:
    // Implicit, so that sizes and literals convert on the spot and a formula such as 2 * n + c is
    // checked at each step.
    CheckedCount(std::uint64_t value = 0) : value_(value) {}  // NOLINT(google-explicit-constructor)

    friend CheckedCount operator+(CheckedCount a, const CheckedCount& b) {
        // The flag is sticky: once either operand has overflowed, the addition is skipped and the
        // value means nothing. Otherwise the builtin stores the sum, wrapped if it doesn't fit, in
        // the copy a.
        a.overflow_ = a.overflow_ || b.overflow_ || __builtin_add_overflow(a.value_, b.value_, &a.value_);
        return a;
    }
    friend CheckedCount operator*(CheckedCount a, const CheckedCount& b) {
        // An overflowed operand stays overflowed even when multiplied by zero, so a lost count
        // can't come back as a small one.
        a.overflow_ = a.overflow_ || b.overflow_ || __builtin_mul_overflow(a.value_, b.value_, &a.value_);
        return a;
    }
    [[nodiscard]] bool overflowed() const { return overflow_; }
    [[nodiscard]] std::uint64_t value() const { return value_; }

  private:
    std::uint64_t value_ = 0;
    bool overflow_ = false;
};

base::Result<void, MidiExportError> within(MidiResource resource, const CheckedCount& required, std::uint64_t limit) {
    // Tested first, since a wrapped value may be small enough to pass the limit. A count equal to
    // the limit passes.
    if (required.overflowed()) {
        return base::fail(MidiExportError{ArithmeticOverflow{}});
    }
    if (required.value() > limit) {
        return base::fail(MidiExportError{ResourceLimitExceeded{resource, required.value(), limit}});
    }
    return {};
}

/// The bounds on what a plan can make, checked before any memory that depends on its size is committed.
base::Result<void, MidiExportError> check_plan_size(const Plan& plan, const MidiExportOptions& options) {
    const CheckedCount n = plan.notes.size();
    const CheckedCount c = plan.controls.size();
    const CheckedCount l = plan.instruments.size();
    CheckedCount t;
    for (const auto& note : plan.notes) {
        t = t + plan.tie_members_of(note).size();
    }
    // Upper bound on the metadata events: lowering keeps only rehearsal and expression markers,
    // but all markers are counted here.
    const CheckedCount m = CheckedCount(plan.part_names.size()) + (plan.title ? 1 : 0) + plan.tempo_points.size() +
                           plan.meter_points.size() + plan.key_points.size() + plan.markers.size();
    // Each note gives an attack and a release, hence 2 * n. With 100 notes, 10 controls, 2
    // instruments, 20 metadata events and 5 tie members the sum is 200 + 10 + 2 + 20 + 5 = 237.
    TRY(within(MidiResource::LoweredEvents, 2 * n + c + l + m + t, options.max_lowered_events));
    // Controls outweigh notes here: with 2 instruments one control counts 96 * 2 + 16'384 =
    // 16'576, as much as about 460 notes at 36 each.
    TRY(within(MidiResource::PreparedEvents, 36 * n + 2 * m + 1 + c * (96 * l + 16'384), options.max_prepared_events));
    TRY(within(MidiResource::Diagnostics, 2 * m + 3 * n + 1 + c * (3 * l + 2), options.max_diagnostics));
    return {};
}

// Filled by position: the five values share one type, so the compiler wouldn't notice two of them
// swapped.
smf::SmfLimits limits_of(const MidiExportOptions& options) {
    return {options.max_tracks, options.max_events_per_track, options.max_track_bytes, options.max_file_bytes,
            options.max_meta_payload_bytes};
}

}  // namespace

std::string error_text(const MidiExportError& error) {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, routing::MidiRoutingDiagnostic>) {
                return "The MIDI export stopped: " + e.text() + ".";
            } else if constexpr (std::is_same_v<T, ResourceLimitExceeded>) {
                // Indexed by the value of MidiResource, so the names must keep the order of its
                // enumerators and grow with them.
                constexpr const char* names[] = {"lowered events", "prepared MIDI events", "diagnostics"};
                return std::string("The performance is too large for MIDI: it needs ") + std::to_string(e.required) +
                       " " + names[static_cast<std::size_t>(e.resource)] + ", more than the limit of " +
                       std::to_string(e.limit) + ".";
            } else if constexpr (std::is_same_v<T, ArithmeticOverflow>) {
                return "The performance is too large to size for MIDI.";
            } else if constexpr (std::is_same_v<T, prepare::MidiPreparationError>) {
                return "The MIDI stages were given parts of different performances.";
            } else {
                // Takes quantization, metadata and encoding errors; a new alternative without a
                // branch of its own lands here and must offer text().
                return "The MIDI export stopped: " + e.text() + ".";
            }
        },
        error);
}

base::Result<PreparedMidi, MidiExportError> prepare(const Plan& plan, const MidiExportOptions& options) {
    TRY(check_plan_size(plan, options));
    const lower::NormalizedMidiEvents lowered = lower::lower_note_boundaries(plan);
    auto quantized = quantize::quantize_note_boundaries(lowered, {options.rounding_tolerance, options.tick_resolution});
    if (!quantized) {
        return base::fail(MidiExportError{quantized.error()});
    }
    auto meta = metadata::prepare_smf_metadata(
        *quantized, {options.max_source_texts, options.max_source_text_bytes, options.source_identity,
                     options.strict_metadata, options.include_markers});
    if (!meta) {
        return base::fail(MidiExportError{meta.error()});
    }
    auto notes =
        routing::prepare_midi_notes_with_policy(*quantized, options.fail_on_routing_issue, options.microtone_policy);
    if (!notes) {
        return base::fail(MidiExportError{notes.error()});
    }
    // Needs the prepared notes as well as the events, so it can't move ahead of routing.
    auto controls = prepare::prepare_midi_controls(*quantized, *notes);
    if (!controls) {
        return base::fail(MidiExportError{controls.error()});
    }
    auto merged = merge::merge_prepared_midi_events(*meta, *controls, *notes);
    if (!merged) {
        return base::fail(MidiExportError{merged.error()});
    }

    const CheckedCount count = CheckedCount(quantized->diagnostics.size()) + meta->diagnostics.size() +
                               notes->diagnostics.size() + controls->diagnostics.size();
    // Counts what the stages really reported, after the estimate made from the plan. It also rules
    // out overflow, without which count.value() below would mean nothing.
    TRY(within(MidiResource::Diagnostics, count, options.max_diagnostics));
    std::vector<MidiDiagnostic> diagnostics;
    diagnostics.reserve(count.value());
    for (const auto& d : quantized->diagnostics) {
        diagnostics.emplace_back(d);
    }
    for (const auto& d : meta->diagnostics) {
        diagnostics.emplace_back(d);
    }
    for (const auto& d : notes->diagnostics) {
        diagnostics.emplace_back(d);
    }
    for (const auto& d : controls->diagnostics) {
        diagnostics.emplace_back(d);
    }
    return PreparedMidi{
        merged->events,   merged->revision,          merged->plan,
        merged->end_tick, merged->ticks_per_quarter, lower::SharedList<MidiDiagnostic>(std::move(diagnostics))};
}

base::Result<EncodedMidi, MidiExportError> encode(const Plan& plan, const MidiExportOptions& options) {
    PreparedMidi prepared = TRY(prepare(plan, options));
    const smf::SmfLimits limits = limits_of(options);
    // Any format other than Format0 is written as Format1, and the result below reports the format
    // by the same test.
    auto bytes =
        options.format == SmfFormat::Format0
            ? smf::encode_smf_format0(prepared.ticks_per_quarter, prepared.end_tick, prepared.events.view(), limits)
            : smf::encode_smf_format1(prepared.ticks_per_quarter, prepared.end_tick, prepared.events.view(), limits);
    if (!bytes) {
        return base::fail(MidiExportError{bytes.error()});
    }
    return EncodedMidi{std::move(*bytes),
                       prepared.diagnostics,
                       prepared.revision,
                       prepared.plan,
                       prepared.end_tick,
                       prepared.ticks_per_quarter,
                       options.format == SmfFormat::Format0 ? SmfFormat::Format0 : SmfFormat::Format1};
}

base::Result<std::vector<std::uint8_t>, MidiExportError> encode_bytes(const Plan& plan,
                                                                      const MidiExportOptions& options) {
    EncodedMidi encoded = TRY(encode(plan, options));
    // A member of a local isn't moved by a plain return, so without std::move the whole file would
    // be copied.
    return std::move(encoded.bytes);
}

}  // namespace stavel_midi::exporter
