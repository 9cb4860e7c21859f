// A performance diagnostic in the plan's canonical stream.
#pragma once

#include <cstdint>

#include "stavel/performance/diagnostic.h"
#include "stavel/performance/fingerprint/canonical_stream.h"

namespace stavel_performance::fingerprint {

/// The canonical code of a diagnostic kind by its declared position: the kinds from the content overflow on are
/// renumbered, so that the plan stage's findings follow the expansion's.
[[nodiscard]] std::uint8_t diagnostic_kind_code(std::size_t position);

/// Stage, severity, the optional source, the kind with its payload and the code with its payload.
void encode_diagnostic(Sha256& hasher, const PerformanceDiagnostic& diagnostic);

}  // namespace stavel_performance::fingerprint
