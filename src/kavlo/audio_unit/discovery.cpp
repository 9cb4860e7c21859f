/*
 * Walks the system's Audio Component registry and turns each supported match into a plain record.
 * components_matching drives the loop, component_observation reads one entry, and sort_components
 * fixes the order of the result. The public entry points only choose which type to search for. A
 * failing system call travels up through TRY with its name and status, so a caller gets either the
 * whole list or an error, not part of a list.
 */
#include "kavlo/audio_unit/discovery.h"

#include <algorithm>
#include <tuple>

#include "base/debug_text.h"
#include "kavlo/audio_unit/platform/core_foundation.h"

namespace kavlo::audio_unit {

std::string debug_text_of(AudioUnitFourCc code) {
    return base::debug_tuple("AudioUnitFourCc", code.value);
}

std::string debug_text_of(const AudioUnitComponentId& id) {
    return base::DebugRecord("AudioUnitComponentId")
        .field_text("component_type", debug_text_of(id.component_type))
        .field_text("subtype", debug_text_of(id.subtype))
        .field_text("manufacturer", debug_text_of(id.manufacturer))
        .finish();
}

std::string debug_text_of(AudioUnitVersion version) {
    return base::debug_tuple("AudioUnitVersion", version.value);
}

// Splits the packed number by shifts: 0x00010203 gives 1, 2 and 3, hence "1.2.3". The major part
// needs no mask because the shift leaves just its 16 bits.
std::string display_text(AudioUnitVersion version) {
    return std::to_string(version.value >> 16) + "." + std::to_string((version.value >> 8) & 0xFF) + "." +
           std::to_string(version.value & 0xFF);
}

// The enumerator's value is the index, so the texts must stay in the order of the enumerators, 0
// to 5. There is no range check.
const char* display_text(AudioUnitV3UnsupportedReason reason) {
    constexpr const char* kTexts[] = {
        "Audio Unit app extensions are unavailable on this platform",
        "exact app-extension identity is unavailable",
        "bounded asynchronous instantiation is unavailable",
        "out-of-process loading could not be proved",
        "a signed macOS application host is required",
        "advertised editor capability is unavailable",
    };
    return kTexts[static_cast<std::size_t>(reason)];
}

bool is_supported_type(std::uint32_t type) {
    return type == platform::kAudioUnitType_Effect || type == platform::kAudioUnitType_MusicEffect ||
           type == platform::kAudioUnitType_MusicDevice;
}

// The bundle provenance is not part of the key; components equal in id, name and version keep the
// order they came in.
void sort_components(std::vector<AudioUnitComponent>& components) {
    std::stable_sort(components.begin(), components.end(), [](const auto& a, const auto& b) {
        return std::tie(a.id, a.name, a.version) < std::tie(b.id, b.name, b.version);
    });
}

namespace macos {

base::Result<std::optional<AudioUnitComponent>, AudioUnitLookupError> component_observation(
    platform::AudioComponent component) {
    using K = AudioUnitLookupError::Kind;
    AudioComponentDescription d{};
    if (OSStatus s = platform::AudioComponentGetDescription(component, &d); s != platform::noErr) {
        return base::fail(AudioUnitLookupError{K::Call, "AudioComponentGetDescription", s});
    }
    // This test comes before the name and version are read, so an app extension or unsupported
    // type is skipped even if those reads would fail.
    if (!is_supported_type(d.componentType) || (d.componentFlags & kAudioComponentFlag_IsV3AudioUnit) != 0) {
        return std::optional<AudioUnitComponent>();
    }
    CFStringRef name = nullptr;
    if (OSStatus s = platform::AudioComponentCopyName(component, &name); s != platform::noErr) {
        return base::fail(AudioUnitLookupError{K::Call, "AudioComponentCopyName", s});
    }
    // The copied name is ours to release. The view below reads from it, so it must live until the
    // text is copied into the record.
    cf::Ref owned = cf::Ref::adopt(name);
    auto text = cf::string_view(owned.get());
    if (!text) {
        return base::fail(AudioUnitLookupError{K::MissingName});
    }
    std::uint32_t version = 0;
    if (OSStatus s = platform::AudioComponentGetVersion(component, &version); s != platform::noErr) {
        return base::fail(AudioUnitLookupError{K::Call, "AudioComponentGetVersion", s});
    }
    return std::optional(AudioUnitComponent{
        {{d.componentType}, {d.componentSubType}, {d.componentManufacturer}},
        std::string(*text),
        {version},
        std::nullopt,
    });
}

base::Result<std::vector<AudioUnitComponent>, AudioUnitLookupError> components_matching(
    const AudioComponentDescription& description) {
    std::vector<AudioUnitComponent> found;
    // Zero fields in a description act as wildcards, so a search by type alone visits every
    // subtype and manufacturer.
    for (auto c = platform::AudioComponentFindNext(nullptr, &description); c != nullptr;
         c = platform::AudioComponentFindNext(c, &description)) {
        if (auto observed = TRY(component_observation(c))) {
            found.push_back(std::move(*observed));
        }
    }
    sort_components(found);
    return found;
}

base::Result<std::vector<AudioUnitComponent>, AudioUnitLookupError> discover_effects() {
    auto effects = TRY(components_matching({platform::kAudioUnitType_Effect, 0, 0, 0, 0}));
    auto music_effects = TRY(components_matching({platform::kAudioUnitType_MusicEffect, 0, 0, 0, 0}));
    // One description names one type, hence two searches. The final sort puts 'aufx' before
    // 'aumf', as the type is the first key and its code is the smaller number.
    effects.insert(effects.end(), music_effects.begin(), music_effects.end());
    sort_components(effects);
    return effects;
}

}  // namespace macos

base::Result<std::vector<AudioUnitComponent>, AudioUnitLookupError> discover_audio_unit_instruments() {
    return macos::components_matching({platform::kAudioUnitType_MusicDevice, 0, 0, 0, 0});
}

base::Result<std::vector<AudioUnitComponent>, AudioUnitLookupError> discover_audio_unit_effects() {
    return macos::discover_effects();
}

}  // namespace kavlo::audio_unit
