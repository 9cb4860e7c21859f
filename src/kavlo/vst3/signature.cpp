/*
 * Reports every bundle's signature as undeterminable, without looking at the path given.
 */
#include "kavlo/vst3/signature.h"

namespace kavlo::signature {

BundleSignature verify_bundle(const std::filesystem::path&) {
    return BundleSignature{std::nullopt, Notarization::Unknown, SignatureStatus::Unavailable};
}

}  // namespace kavlo::signature
