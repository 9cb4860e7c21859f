/*
 * Walks parts, measures and events depth first, writing each level's count before its elements so
 * that the flat stream still shows the nesting.
 */
#include "stavel/document/temporal_source_index.h"

namespace stavel_document {

void encode_temporal_source_index(CanonicalFingerprint& fingerprint, std::span<const stavel_model::score::Part> parts) {
    fingerprint.text("temporal-source-index");
    fingerprint.sequence(parts.size());
    for (const stavel_model::score::Part& part : parts) {
        fingerprint.text(part.id);
        fingerprint.text(part.name);
        fingerprint.optional_text(part.abbreviation);
        fingerprint.u8(part.staves);
        fingerprint.sequence(part.measures.size());
        for (const stavel_model::score::Measure& measure : part.measures) {
            fingerprint.text(measure.number);
            fingerprint.boolean(measure.implicit);
            fingerprint.boolean(measure.new_system);
            fingerprint.boolean(measure.new_page);
            // A measure without events still writes a count of 0, so it leaves a trace in the
            // identity.
            fingerprint.sequence(measure.events.size());
            for (const stavel_model::score::Event& event : measure.events) {
                // The ratio is reduced as it is written, so offsets of 2/4 and 1/2 give the same
                // bytes.
                fingerprint.ratio(event.offset);
                fingerprint.u8(event.staff);
                fingerprint.u8(event.voice);
            }
        }
    }
}

}  // namespace stavel_document
