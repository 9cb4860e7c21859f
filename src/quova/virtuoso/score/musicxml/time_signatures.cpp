/*
 * Collects a document's time signatures, part by part and measure by measure, keeping the first of
 * those that agree in numerator, denominator and time.
 */
#include <algorithm>

#include "quova/virtuoso/score/musicxml/document.h"

namespace quova_virtuoso::score::musicxml {

std::vector<TimeSignature> Document::time_signatures() const {
    std::vector<TimeSignature> taken;
    for (const Part& part : parts) {
        for (const Measure& measure : part.measures) {
            if (!measure.time_signature) {
                continue;
            }
            const TimeSignature& signature = *measure.time_signature;
            // Position and divisions are not compared, so a second part repeating 4/4 at the same
            // time adds nothing.
            const bool seen = std::ranges::any_of(taken, [&](const TimeSignature& t) {
                return t.numerator == signature.numerator && t.denominator == signature.denominator &&
                       t.time == signature.time;
            });
            if (!seen) {
                taken.push_back(signature);
            }
        }
    }
    return taken;
}

}  // namespace quova_virtuoso::score::musicxml
