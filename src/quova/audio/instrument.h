// The built-in sound of each part that no plug-in plays, and the General MIDI program it stands for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quova_audio::instrument {

enum class BundledInstrument : std::uint8_t { Default, Flute, Piano, Strings };

/// The 0-based General MIDI program the SoundFont synthesiser plays for an instrument.
[[nodiscard]] std::uint8_t general_midi_program(BundledInstrument instrument);

/// Chooses from a part's route name: the flute group (which also takes sung and melody parts) is tried first,
/// then piano, then the string family.
[[nodiscard]] BundledInstrument bundled_instrument_from_route(std::string_view route_name);

struct InstrumentAssignment {
    std::size_t part_key = 0;  // the part's slot in the synthesiser
    BundledInstrument instrument = BundledInstrument::Default;
};

struct AssignmentEntry {
    std::size_t part_key;
    std::uint8_t program;
};

/// The assignments of all parts, in order.
struct InstrumentAssignments {
    std::vector<InstrumentAssignment> assignments;

    [[nodiscard]] std::vector<AssignmentEntry> entries() const;
};

}  // namespace quova_audio::instrument
