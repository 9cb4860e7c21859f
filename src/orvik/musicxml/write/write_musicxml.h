// The MusicXML writer's door: a notation score becomes one MusicXML 4.0 score-partwise document, held in memory as
// text, with the warnings of everything the document could not say. Writing never fails: the text is always a
// complete document, and the same score with the same options always gives the same text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvik/model/score.h"
#include "orvik/syntax/diagnostic.h"

namespace orvik_core::musicxml {

/// What the writer works out beyond the notes themselves; the application sets all six.
struct WriterOptions {
    bool emit_beams = true;            ///< `<beam>` as the text joins notes, else by the beats of the meter
    bool emit_tuplet_brackets = true;  ///< `bracket="yes|no"` on every tuplet start
    bool emit_stems = true;            ///< `<stem>` from the notes' distance to the middle line
    bool emit_rest_positions = true;   ///< display positions for rests of voices that share a staff
    bool emit_slur_placement = true;   ///< `placement` on `<slur>`
    bool emit_tie_orientation = true;  ///< `orientation` on `<tied>`

    /// Every flag off: no engraving plan at all.
    [[nodiscard]] static WriterOptions none() { return {false, false, false, false, false, false}; }
    /// The packed form: one byte a flag, `emit_beams` in the lowest byte, 1 for set.
    [[nodiscard]] static WriterOptions unpack(std::uint64_t packed);
    [[nodiscard]] std::uint64_t pack() const;
    [[nodiscard]] bool any() const;
    bool operator==(const WriterOptions&) const = default;
};

/// The written document and the problems met while writing it, in document order; all are warnings.
struct WrittenMusicXml {
    std::string text;
    std::vector<diagnostic::Diagnostic> diagnostics;
};

[[nodiscard]] WrittenMusicXml write_score_partwise_with_options(const model::Score& score, WriterOptions options);

}  // namespace orvik_core::musicxml

namespace orvik_core {

/// The public entry of the writer.
[[nodiscard]] musicxml::WrittenMusicXml write_musicxml_with_options(const model::Score& score,
                                                                    musicxml::WriterOptions options);

}  // namespace orvik_core
