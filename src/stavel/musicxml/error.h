// What a read of MusicXML reports: the one error that refuses a text, and the ordered reader notes of a read that
// succeeded (layout hints it dropped, playback features it reduced, values it repaired).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/xml.h"
#include "stavel/model/score.h"
#include "stavel/model/text_style.h"

namespace stavel_musicxml::error {

/// Why a text gave no score. `parse_str` returns only `Xml`, `NoPartList` and `NoParts`; the container and file
/// variants belong to the type for readers of packed and stored scores.
struct ParseError {
    struct Xml {
        base::XmlError error;
    };
    struct NoPartList {};
    struct MxlNoRootfile {};
    struct Zip {
        std::string message;
    };
    struct Io {
        std::string message;
    };
    struct NoParts {};

    std::variant<Xml, NoPartList, MxlNoRootfile, Zip, Io, NoParts> reason;

    /// "XML parse error: ...", "score has no part-list", ".mxl container lists no rootfile", "zip error: ...",
    /// "I/O error: ...", "score contains no parts".
    [[nodiscard]] std::string message() const;
};

/// What became of a playback feature the reader could not keep whole.
enum class CapabilityStatus : std::uint8_t {
    Degraded,     ///< kept in a reduced or defaulted form
    Unsupported,  ///< dropped because playback has no such construct; also the summary note
    Rejected,     ///< an invalid, empty or missing value was dropped
};

/// Where a playback finding stood.
struct CapabilitySource {
    std::string element;                 ///< the MusicXML element, such as "sound" or "offset"
    std::optional<std::string> part;     ///< the part id
    std::optional<std::string> measure;  ///< the measure number as written; absent outside a measure

    friend bool operator==(const CapabilitySource&, const CapabilitySource&) = default;
};

/// A playback feature dropped, reduced or defaulted. Repeats of one code and status merge into the first.
struct PlaybackCapability {
    std::string code;  ///< "playback. ..."
    CapabilityStatus status = CapabilityStatus::Rejected;
    CapabilitySource source;
    std::string subject;
    std::optional<std::string> value;
    std::string recovery;
    std::uint64_t occurrences = 1;

    friend bool operator==(const PlaybackCapability&, const PlaybackCapability&) = default;
};

/// An authored layout hint the engraver does not use; repeats of one code merge at the end of the read.
struct DiscardedLayout {
    std::string code;  ///< "layout. ..."
    std::string location;
    std::string subject;
    std::optional<std::string> value;
    std::string recovery;
    std::uint64_t occurrences = 1;

    friend bool operator==(const DiscardedLayout&, const DiscardedLayout&) = default;
};

/// Input ignored, defaulted or clamped.
struct Skipped {
    std::string location;
    std::string message;

    friend bool operator==(const Skipped&, const Skipped&) = default;
};

/// A text style the engraver substituted; each distinct fallback is reported once per read.
struct TextStyleFallback {
    std::string location;
    stavel_model::notation::TextFallback fallback;

    friend bool operator==(const TextStyleFallback&, const TextStyleFallback&) = default;
};

struct InvalidBarStyle {
    std::string measure;
    std::string value;

    friend bool operator==(const InvalidBarStyle&, const InvalidBarStyle&) = default;
};

/// A clef sign the engraver does not draw; each text is empty when it was absent.
struct UnsupportedClef {
    std::string measure;
    std::string sign;
    std::string line;

    friend bool operator==(const UnsupportedClef&, const UnsupportedClef&) = default;
};

/// A note type name outside the twelve; `location` is the measure number for a note and the direction's location
/// for a metronome value.
struct InvalidNoteType {
    std::string location;
    std::string value;

    friend bool operator==(const InvalidNoteType&, const InvalidNoteType&) = default;
};

struct MissingNoteType {
    std::string part;
    std::string measure;

    friend bool operator==(const MissingNoteType&, const MissingNoteType&) = default;
};

/// A beam level outside 1 to 8.
struct BeamNumber {
    std::uint8_t number = 0;

    friend bool operator==(const BeamNumber&, const BeamNumber&) = default;
};

struct BeamRepaired {
    std::string location;
    std::string detail;  ///< "begin", "continue" or "end"; "no primary beam" for a secondary beam left alone

    friend bool operator==(const BeamRepaired&, const BeamRepaired&) = default;
};

/// A tie start that was never stopped, and whether the reader found the note that continues it.
struct UnstoppedTie {
    std::string location;
    bool repaired = false;

    friend bool operator==(const UnstoppedTie&, const UnstoppedTie&) = default;
};

/// A part that converts durations before it states its divisions; one per part.
struct MissingDivisions {
    std::string part;
    std::string measure;

    friend bool operator==(const MissingDivisions&, const MissingDivisions&) = default;
};

/// A finding of the score's own validation.
struct Model {
    stavel_model::score::ModelWarning warning;

    friend bool operator==(const Model&, const Model&) = default;
};

/// One reader note.
using ParseWarning =
    std::variant<PlaybackCapability, DiscardedLayout, Skipped, TextStyleFallback, InvalidBarStyle, UnsupportedClef,
                 InvalidNoteType, MissingNoteType, BeamNumber, BeamRepaired, UnstoppedTie, MissingDivisions, Model>;

}  // namespace stavel_musicxml::error
