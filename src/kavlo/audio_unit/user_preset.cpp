/*
 * Checks a serialised user preset against the component it should belong to, and exports a new one
 * from a live Audio Unit. Validation parses the document and then tests identity, name, version,
 * number and data in that order, stopping at the first failure. Export captures the unit's state,
 * sets the preset name, reads ClassInfo back and puts the result through the same validation. From
 * the attempt to set the name onwards, each failure tries to put the captured state back; before
 * it, no property has been set.
 */
#include "kavlo/audio_unit/user_preset.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "kavlo/audio_unit/instance.h"
#include "kavlo/audio_unit/platform/core_foundation.h"

namespace kavlo::audio_unit {
namespace {

namespace p = platform;
using UK = AudioUnitUserPresetError::Kind;

AudioUnitUserPresetError malformed(const char* reason) {
    return {UK::Malformed, reason};
}

// A missing key gives null, which number_as_int64 treats like a value of another type, so both end
// in the same error. A real number that is whole passes.
base::Result<std::int64_t, AudioUnitUserPresetError> number_field(CFTypeRef dictionary, std::string_view key) {
    auto value = cf::number_as_int64(cf::dictionary_get(dictionary, key));
    if (!value) {
        return base::fail(malformed("numeric field is missing or is not CFNumber"));
    }
    return *value;
}

base::Result<std::uint32_t, AudioUnitUserPresetError> u32_field(CFTypeRef dictionary, std::string_view key) {
    std::int64_t value = TRY(number_field(dictionary, key));
    // Tested before the cast, which would turn -1 into 4294967295 and let it pass as a code.
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
        return base::fail(malformed("component identity field is outside u32 representation"));
    }
    return static_cast<std::uint32_t>(value);
}

base::Result<std::string, AudioUnitUserPresetError> string_field(CFTypeRef dictionary, std::string_view key) {
    auto text = cf::string_view(cf::dictionary_get(dictionary, key));
    if (!text) {
        return base::fail(malformed("name field is missing or is not CFString"));
    }
    // Copied because the view points into the dictionary, which the caller may release before it
    // uses the name.
    return std::string(*text);
}

/// Puts the state captured before the export back and words the export's failure by how that went.
ComponentStateError rollback_export(p::AudioUnit unit, std::span<const std::uint8_t> captured,
                                    AudioUnitInstanceError error) {
    // When restoring fails as well, both errors are returned, since the unit may be left with the
    // export's changes.
    if (auto rolled = set_component_state(unit, captured); !rolled) {
        return {ComponentStateError::Kind::RollbackFailed, std::move(error), rolled.error()};
    }
    return {ComponentStateError::Kind::RolledBack, std::move(error)};
}

// A failed query and a size other than the expected one both count as not writable, so the export
// treats them as lack of support and not as an error.
bool property_writable(p::AudioUnit unit, AudioUnitPropertyID id, std::uint32_t size) {
    std::uint32_t reported = 0;
    Boolean32 writable = 0;
    return p::AudioUnitGetPropertyInfo(unit, id, p::kAudioUnitScope_Global, 0, &reported, &writable) == p::noErr &&
           reported == size && writable != 0;
}

}  // namespace

std::string message(const AudioUnitUserPresetError& error) {
    switch (error.kind) {
        case UK::InvalidName:
            return "invalid Audio Unit user-preset name";
        case UK::TooLarge:
            return "the Audio Unit user preset exceeds the 256 MiB bound";
        case UK::Malformed:
            return std::string("malformed Audio Unit user preset: ") + error.reason;
        case UK::WrongTarget:
            return "Audio Unit user preset targets " + debug_text_of(error.found) + ", expected " +
                   debug_text_of(error.expected);
    }
    return "";
}

bool valid_preset_name(std::string_view name) {
    // An empty name is blank too, because all_of is true for an empty range. The cast is needed
    // since isspace is undefined for negative char values, which UTF-8 bytes can be.
    bool blank =
        std::all_of(name.begin(), name.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
    return !blank && name.size() <= kMaxPresetNameBytes;
}

base::Result<std::string, AudioUnitUserPresetError> validate_audio_unit_user_preset(
    std::span<const std::uint8_t> document, const AudioUnitComponentId& expected) {
    if (document.size() > kMaxPresetDocumentBytes) {
        return base::fail(AudioUnitUserPresetError{UK::TooLarge});
    }
    // Owns the parsed tree until the function returns; d and the values looked up in it are only
    // borrowed.
    cf::Ref root = cf::Ref::adopt(cf::property_list_from_data(document));
    if (!root) {
        return base::fail(malformed("document is not a property list"));
    }
    if (cf::type_of(root.get()) != kQuovaCfDictionary) {
        return base::fail(malformed("property-list root is not a dictionary"));
    }
    CFTypeRef d = root.get();
    // Both fields are read before either range is tested, so a type of -1 with no subtype is
    // reported as a missing field.
    std::int64_t type = TRY(number_field(d, "type"));
    std::int64_t subtype = TRY(number_field(d, "subtype"));
    for (std::int64_t code : {type, subtype}) {
        if (code < 0 || code > std::numeric_limits<std::uint32_t>::max()) {
            return base::fail(malformed("component identity field is outside u32 representation"));
        }
    }
    std::uint32_t manufacturer = TRY(u32_field(d, "manufacturer"));
    AudioUnitComponentId found{
        {static_cast<std::uint32_t>(type)}, {static_cast<std::uint32_t>(subtype)}, {manufacturer}};
    // Compared before the name is looked at, so a preset for another component is reported as such
    // even when its name is bad too.
    if (found != expected) {
        return base::fail(AudioUnitUserPresetError{UK::WrongTarget, "", found, expected});
    }
    std::string name = TRY(string_field(d, "name"));
    if (!valid_preset_name(name)) {
        return base::fail(AudioUnitUserPresetError{UK::InvalidName});
    }
    (void)TRY(number_field(d, "version"));
    // The version above only has to be a number. Here 0 and up are refused, and the export below
    // sets -1.
    std::int64_t number = TRY(number_field(d, "preset-number"));
    if (number >= 0) {
        return base::fail(malformed("preset-number does not identify a user preset"));
    }
    // Only the kind is tested; empty data passes and the contents are not examined.
    if (!cf::data_bytes(cf::dictionary_get(d, "data"))) {
        return base::fail(malformed("data field is missing or is not CFData"));
    }
    return name;
}

base::Result<std::optional<std::vector<std::uint8_t>>, ComponentStateError> export_audio_unit_user_preset(
    p::AudioUnit unit, const AudioUnitComponentId& id, std::string_view name) {
    using K = ComponentStateError::Kind;
    using E = AudioUnitInstanceError;
    if (!valid_preset_name(name)) {
        return base::fail(ComponentStateError{
            K::NotApplied, E::invalid("Audio Unit user-preset name must be nonblank and at most 64 KiB")});
    }
    // Asked before anything is changed. An empty optional is a success that says the unit cannot
    // export this way, distinct from an error.
    if (!property_writable(unit, p::kAudioUnitProperty_PresentPreset, sizeof(AUPreset)) ||
        !property_writable(unit, p::kAudioUnitProperty_ClassInfo, sizeof(CFPropertyListRef))) {
        return std::optional<std::vector<std::uint8_t>>();
    }
    // Has to come before the preset is set, or rollback_export would restore the changed state.
    auto captured = component_state_for_unit(unit);
    if (!captured) {
        return base::fail(ComponentStateError{K::NotApplied, captured.error()});
    }
    cf::Ref preset_name = cf::Ref::adopt(cf::string_create(name));
    // The struct only borrows the string, so preset_name must outlive the call that passes it.
    AUPreset preset{-1, preset_name.get()};
    if (OSStatus s = p::AudioUnitSetProperty(unit, p::kAudioUnitProperty_PresentPreset, p::kAudioUnitScope_Global, 0,
                                             &preset, sizeof preset);
        s != p::noErr) {
        // Rolled back even though the call failed, as the unit may have changed something before
        // reporting the error.
        return base::fail(rollback_export(unit, *captured, E::of_call("AudioUnitSetProperty(PresentPreset)", s)));
    }
    CFPropertyListRef info = nullptr;
    std::uint32_t size = sizeof info;
    if (OSStatus s =
            p::AudioUnitGetProperty(unit, p::kAudioUnitProperty_ClassInfo, p::kAudioUnitScope_Global, 0, &info, &size);
        s != p::noErr) {
        return base::fail(rollback_export(unit, *captured, E::of_call("AudioUnitGetProperty(ClassInfo)", s)));
    }
    // A result of another size is not taken as a reference and becomes null. Its type is then
    // kQuovaCfNone, so the dictionary test below handles that case as well.
    cf::Ref owned = cf::Ref::adopt(size == sizeof info ? info : nullptr);
    if (cf::type_of(owned.get()) != kQuovaCfDictionary) {
        return base::fail(rollback_export(unit, *captured, E{E::Kind::InvalidState}));
    }
    auto document = cf::property_list_data(owned.get(), cf::PropertyListFormat::Xml);
    if (!document || document->size() > kMaxPresetDocumentBytes) {
        return base::fail(rollback_export(unit, *captured, E{E::Kind::InvalidState}));
    }
    auto validated = validate_audio_unit_user_preset(*document, id);
    // Comparing names catches a unit that accepted the preset but wrote a different name into its
    // state.
    if (!validated || *validated != name) {
        return base::fail(rollback_export(unit, *captured, E{E::Kind::InvalidState}));
    }
    // Only failures restore the captured state; after a success the unit keeps the preset that was
    // set.
    return document;
}

}  // namespace kavlo::audio_unit
