// The temporal source index: what of the score as the reader built it enters a layout's identity. Every part with
// its id and labels, every measure with its number and flags, every event's place in its measure, staff and voice;
// nothing else of an event. With it a layout's identity follows the score the text was read as, not only the text.
#pragma once

#include <span>

#include "stavel/document/canonical_fingerprint.h"
#include "stavel/model/part.h"

namespace stavel_document {

/// Writes the key "temporal-source-index" and the index of the parts, in their stored order.
void encode_temporal_source_index(CanonicalFingerprint& fingerprint, std::span<const stavel_model::score::Part> parts);

}  // namespace stavel_document
