// Repairs a Standard MIDI File rendered from a score before it is exported or humanised: notes that never end,
// notes of zero length, duplicated notes, overlaps in monophonic instruments, piano-only pedals on other
// instruments, and a sustain pedal or pitch bend left on at the end of a track. The score's MusicXML text tells
// each part's name and whether it is a piano or monophonic.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml.h"

namespace quova_performer::sanitize {

struct PartInfo {
    std::string name;
    bool is_piano = false;
    bool monophonic = false;
    friend bool operator==(const PartInfo&, const PartInfo&) = default;
};

enum class Fix : std::uint8_t {
    DuplicateNote = 0,      // a note at the same tick and key as an earlier one, merged into it
    MonophonicOverlap = 1,  // an overlap in a monophonic part, resolved
    UnterminatedNote = 2,   // a note without a note-off, ended at the end of its track
    ZeroLengthNote = 3,     // a note ending where it starts, removed
    SustainHeld = 4,        // a sustain pedal down at the end of a track, released
    PitchBendHeld = 5,      // a pitch bend off centre at the end of a track, reset
    NonPianoPedal = 6,      // a sostenuto or soft pedal in a part that is not a piano, removed
};

/// How many repairs of each kind each part needed; a track without a part is labelled "track {index}".
struct CleanReport {
    std::map<Fix, std::map<std::string, std::uint64_t>> counts;

    void add(Fix fix, const std::string& label, std::uint64_t count);
    [[nodiscard]] std::uint64_t total() const;
    friend bool operator==(const CleanReport&, const CleanReport&) = default;
};

struct Cleaned {
    std::vector<std::uint8_t> bytes;
    CleanReport report;
};

/// The repaired file; an unreadable file (or one that cannot be written back) comes back unchanged with an empty
/// report, and a track that needed nothing stays exactly as it was.
[[nodiscard]] Cleaned sanitize(std::span<const std::uint8_t> smf, std::string_view musicxml);

/// Whether an instrument plays one note at a time, from its lower-cased instrument sound (which decides when it
/// is given) or else its lower-cased part name.
[[nodiscard]] bool is_monophonic(std::string_view sound, std::string_view name);

[[nodiscard]] std::vector<PartInfo> part_infos(const base::XmlDocument& document);

}  // namespace quova_performer::sanitize
