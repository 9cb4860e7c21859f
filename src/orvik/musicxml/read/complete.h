// Completing a score read from MusicXML so that the ABC writer can print it: key texts, measures filled from the
// first beat to the last in every voice, barline and ending events in each voice, accidentals written where ABC's
// measure rule would change the pitch, marks moved from tempo and rehearsal marks onto notes, and tuplet ids that
// are unique within a voice.
#pragma once

#include <string>

#include "orvik/model/score.h"

namespace orvik_core::musicxml::read {

/// Changes the score in place; nothing fails and nothing is reported.
void complete_score_for_abc(model::Score& score);

/// The text after "K:": the major key of the fifths, then each explicit accidental ("C ^f _b").
[[nodiscard]] std::string key_display_for_abc(const model::KeySignatureModel& key);

/// Puts the source's chord symbols, annotations and decorations in front of the target's own; everything else of
/// the source is dropped.
void prepend_attachments(model::EventAttachments& target, model::EventAttachments source);

}  // namespace orvik_core::musicxml::read
