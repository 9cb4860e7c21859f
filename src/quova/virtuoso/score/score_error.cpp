/*
 * Forms an error's message by putting a prefix chosen by its kind before its text.
 */
#include "quova/virtuoso/score/score_error.h"

namespace quova_virtuoso::score {

std::string ScoreError::message() const {
    return (kind == ScoreErrorKind::Malformed ? "malformed MusicXML: " : "unsupported MusicXML: ") + text;
}

}  // namespace quova_virtuoso::score
