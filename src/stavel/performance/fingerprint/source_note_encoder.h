// The performance-relevant content of one written note in the canonical stream: everything that can change how
// it sounds, and nothing that only changes how it looks (lyrics, stems, technical marks).
#pragma once

#include "stavel/model/note.h"
#include "stavel/performance/fingerprint/canonical_stream.h"

namespace stavel_performance::fingerprint {

void encode_source_note(Sha256& hasher, const stavel_model::score::Note& note);

}  // namespace stavel_performance::fingerprint
