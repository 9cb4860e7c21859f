// Small hand-built performance plans for the MIDI export tests.
#pragma once

#include <optional>
#include <vector>

#include "stavel/performance/plan/performance_plan.h"

namespace stavel_midi::testing {

using stavel_model::ratio::Ratio;
using stavel_performance::InstrumentId;
namespace plan = stavel_performance::plan;

// Describes one note for PlanBuilder::note. Tests normally give only start and end; the rest
// defaults to key 60 (middle C) in part 0, instrument 0, at velocity 100/127. An empty channel or
// program is passed on as empty.
struct NoteSpec {
    Ratio start;
    Ratio end;
    // Counted in semitones on the MIDI key scale; a fraction such as 121/2 lies between two keys.
    Ratio pitch{60, 1};
    std::uint32_t part = 0;
    std::uint64_t instrument = 0;
    Ratio velocity{100, 127};
    std::optional<std::uint8_t> wire_channel;
    std::optional<std::uint8_t> program;
};

// Collects the rows of a plan in call order, without sorting, merging or checking them, so a test
// can also describe repeated or inconsistent input. The adding methods return the builder for
// chaining, and build() assembles the plan.
class PlanBuilder {
  public:
    PlanBuilder& note(const NoteSpec& spec, std::uint32_t tie_members = 1) {
        plan::PerformedNote note;
        // The id is the note's index in the list, read before the note is added, so the first note
        // gets 0.
        note.id = static_cast<std::uint32_t>(notes_.size());
        note.source.part = spec.part;
        note.source.event = note.id;
        note.part = spec.part;
        // Nothing checks that instrument() was called for this pair; the test must add the
        // matching row itself.
        note.instrument = InstrumentId{spec.part, spec.instrument};
        note.wire_address.channel = spec.wire_channel;
        note.wire_address.program = spec.program;
        note.sounding_pitch = stavel_performance::SoundingPitch::pitched(spec.pitch);
        note.start = spec.start;
        note.end = spec.end;
        note.velocity = spec.velocity;
        // Must be read before the loop adds members. After notes with 1 and 3 members, the next
        // note starts at index 4.
        note.tie_member_start = static_cast<std::uint32_t>(members_.size());
        note.tie_member_count = tie_members;
        for (std::uint32_t i = 0; i < tie_members; ++i) {
            // Each member spans the whole note rather than a slice of it, so only the count is
            // realistic for a tied note.
            members_.push_back({spec.start, spec.end, note.source, 0});
        }
        notes_.push_back(note);
        return *this;
    }
    PlanBuilder& instrument(std::uint32_t part, std::uint64_t index, std::optional<std::uint8_t> program = {},
                            std::optional<std::uint8_t> wire_channel = {}) {
        stavel_performance::NormalizedInstrument instrument;
        instrument.part_index = part;
        instrument.instrument_index = index;
        instrument.wire.program = program;
        instrument.wire.channel = wire_channel;
        instruments_.push_back(instrument);
        return *this;
    }
    PlanBuilder& pedal(Ratio at, Ratio depth, std::uint32_t part = 0) {
        plan::PerformedControl control;
        control.qstamp = at;
        control.part = part;
        // A depth of at least one half counts as a press, anything less as a release: 1/2 gives 2
        // >= 2, a press, and 1/4 gives 2 >= 4, a release. Multiplying across keeps the test exact,
        // given a positive denominator.
        control.order_class =
            2 * depth.num >= depth.den ? plan::EventOrderClass::Control : plan::EventOrderClass::PedalRelease;
        control.kind = plan::control_kind::Pedal{depth, plan::PedalKind::Damper};
        controls_.push_back(control);
        return *this;
    }
    PlanBuilder& tempo(Ratio at, Ratio quarters_per_minute) {
        tempo_.push_back({0, std::nullopt, at, quarters_per_minute});
        return *this;
    }
    PlanBuilder& meter(Ratio at, std::uint32_t beats, std::uint32_t beat_type) {
        tempo_meter_.push_back({0, {}, at, stavel_model::music::TimeSignature::simple(beats, beat_type)});
        return *this;
    }

    // Being const, it cannot move the lists out, so the builder can be extended and built again.
    // Plan fields not set here keep their defaults.
    [[nodiscard]] plan::PerformancePlan build() const {
        plan::PerformancePlan out;
        out.notes = stavel_performance::SharedList<plan::PerformedNote>(notes_);
        out.tie_members = stavel_performance::SharedList<plan::PerformedTieMember>(members_);
        out.controls = stavel_performance::SharedList<plan::PerformedControl>(controls_);
        out.instruments = stavel_performance::SharedList<stavel_performance::NormalizedInstrument>(instruments_);
        out.tempo_points = stavel_performance::SharedList<plan::TempoPoint>(tempo_);
        out.meter_points = stavel_performance::SharedList<plan::MeterPoint>(tempo_meter_);
        return out;
    }

  private:
    std::vector<plan::PerformedNote> notes_;
    // Shared by all notes, each of which owns the run given by its tie_member_start and
    // tie_member_count.
    std::vector<plan::PerformedTieMember> members_;
    std::vector<plan::PerformedControl> controls_;
    std::vector<stavel_performance::NormalizedInstrument> instruments_;
    std::vector<plan::TempoPoint> tempo_;
    // Holds only meter changes; tempo changes are in tempo_.
    std::vector<plan::MeterPoint> tempo_meter_;
};

}  // namespace stavel_midi::testing
