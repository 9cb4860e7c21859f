/*
 * Turns a plan id into hexadecimal text, using all 32 bytes.
 */
#include "stavel/performance/fingerprint/plan_id.h"

#include "base/hex.h"

namespace stavel_performance::fingerprint {

std::string to_string(const PerformancePlanId& id) {
    return base::to_hex(id.bytes);
}

}  // namespace stavel_performance::fingerprint
