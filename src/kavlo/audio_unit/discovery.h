// Names the installed Audio Units and lists them. A unit is identified by three four-character codes (type,
// subtype, manufacturer) with the name and version the system reports and, where known, the bundle it comes
// from; discovery lists the supported version 2 instruments and effects in a fixed order. Opening a unit uses the
// same observation to make sure it finds exactly the component that was chosen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "kavlo/audio_unit/platform/audio_toolbox.h"

namespace kavlo::audio_unit {

/// A four-character code, the first character in the most significant byte.
struct AudioUnitFourCc {
    std::uint32_t value = 0;
    friend auto operator<=>(const AudioUnitFourCc&, const AudioUnitFourCc&) = default;
};

struct AudioUnitComponentId {
    AudioUnitFourCc component_type;
    AudioUnitFourCc subtype;
    AudioUnitFourCc manufacturer;
    friend auto operator<=>(const AudioUnitComponentId&, const AudioUnitComponentId&) = default;
};

/// Major in bits 16 to 31, minor in 8 to 15, patch level in 0 to 7.
struct AudioUnitVersion {
    std::uint32_t value = 0;
    friend auto operator<=>(const AudioUnitVersion&, const AudioUnitVersion&) = default;
};

/// Unknown (no value), or the identifier of the bundle the component comes from.
using AudioUnitBundleProvenance = std::optional<std::string>;

struct AudioUnitComponent {
    AudioUnitComponentId id;
    std::string name;
    AudioUnitVersion version;
    AudioUnitBundleProvenance bundle_provenance;
    friend bool operator==(const AudioUnitComponent&, const AudioUnitComponent&) = default;
};

/// "AudioUnitFourCc(1635085685)".
[[nodiscard]] std::string debug_text_of(AudioUnitFourCc code);
/// "AudioUnitComponentId { component_type: AudioUnitFourCc(…), subtype: …, manufacturer: … }".
[[nodiscard]] std::string debug_text_of(const AudioUnitComponentId& id);
[[nodiscard]] std::string debug_text_of(AudioUnitVersion version);
/// "1.2.3".
[[nodiscard]] std::string display_text(AudioUnitVersion version);

/// Why an app-extension unit cannot be hosted.
enum class AudioUnitV3UnsupportedReason : std::uint8_t {
    PlatformUnavailable = 0,
    IdentityUnavailable = 1,
    BoundedInstantiationUnavailable = 2,
    OutOfProcessUnproven = 3,
    SignedHostRequired = 4,
    EditorCapabilityUnavailable = 5,
};
[[nodiscard]] const char* display_text(AudioUnitV3UnsupportedReason reason);

/// An app-extension component, which this host does not load.
struct AudioUnitV3Component {
    AudioUnitComponentId id;
    std::string name;
    AudioUnitV3UnsupportedReason reason = AudioUnitV3UnsupportedReason::PlatformUnavailable;
};

struct AudioUnitLookupError {
    enum class Kind : std::uint8_t { Call, MissingName, NotFound, Ambiguous, Changed };
    Kind kind = Kind::NotFound;
    std::string call;     // Call
    OSStatus status = 0;  // Call
    friend bool operator==(const AudioUnitLookupError&, const AudioUnitLookupError&) = default;
};

/// The sorted instruments ('aumu').
[[nodiscard]] base::Result<std::vector<AudioUnitComponent>, AudioUnitLookupError> discover_audio_unit_instruments();
/// The sorted effects: every 'aufx' component, then every 'aumf' one.
[[nodiscard]] base::Result<std::vector<AudioUnitComponent>, AudioUnitLookupError> discover_audio_unit_effects();

namespace macos {

/// Every supported component a description matches, sorted; the first failure ends the walk.
[[nodiscard]] base::Result<std::vector<AudioUnitComponent>, AudioUnitLookupError> components_matching(
    const AudioComponentDescription& description);
/// The component as the registry reports it; none when it is not a supported version 2 effect or instrument.
[[nodiscard]] base::Result<std::optional<AudioUnitComponent>, AudioUnitLookupError> component_observation(
    platform::AudioComponent component);
[[nodiscard]] base::Result<std::vector<AudioUnitComponent>, AudioUnitLookupError> discover_effects();

}  // namespace macos

/// Type, subtype, manufacturer (as unsigned numbers), name byte by byte (a prefix first), then version.
void sort_components(std::vector<AudioUnitComponent>& components);

[[nodiscard]] bool is_supported_type(std::uint32_t type);

}  // namespace kavlo::audio_unit
