// The code signature of a plug-in bundle. Linux has no system-wide code signing of bundles, so the check
// reports that it could not be made: never a valid signature.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kavlo::signature {

enum class Notarization : std::uint8_t { Notarized, NotNotarized, Unknown };
enum class SignatureStatus : std::uint8_t { Valid, Invalid, UnsignedOrAdHoc, Unavailable };

struct BundleSignature {
    std::optional<std::string> team_identifier;
    Notarization notarization = Notarization::Unknown;
    SignatureStatus status = SignatureStatus::Unavailable;
    friend bool operator==(const BundleSignature&, const BundleSignature&) = default;
};

/// Never fails: what cannot be determined is Unknown or Unavailable.
[[nodiscard]] BundleSignature verify_bundle(const std::filesystem::path& bundle);

}  // namespace kavlo::signature
