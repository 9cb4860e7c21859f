// The reference to one hostable plug-in component, independent of any running instance: the key of racks,
// effect slots and catalog entries, with the identity text that sessions store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "base/siphash.h"
#include "kavlo/vst3/id.h"

namespace quova_audio::instrument_component {

/// The three four-character codes that name an Audio Unit component.
struct AudioUnitComponentId {
    std::uint32_t component_type = 0;
    std::uint32_t component_subtype = 0;
    std::uint32_t manufacturer = 0;
    friend bool operator==(const AudioUnitComponentId&, const AudioUnitComponentId&) = default;
};

/// A VST 3 class in a bundle. An empty class comes from an assignment made before exact class ids were kept.
struct Vst3Component {
    std::filesystem::path bundle_path;
    std::string class_id;  // 32 upper-case hexadecimal digits
    friend bool operator==(const Vst3Component&, const Vst3Component&) = default;
};

struct AudioUnitV2Component {
    AudioUnitComponentId component;
    std::string name;  // as the system lists it: "Maker: Product"
    std::uint32_t version = 0;
    std::optional<std::string> bundle_identifier;
    friend bool operator==(const AudioUnitV2Component&, const AudioUnitV2Component&) = default;
};

/// What the hosting layer opens: an absolute, valid UTF-8 bundle path with a parsed class, or an Audio Unit.
struct NativeVst3Component {
    std::string bundle_path;
    kavlo::id::ClassId class_id;
    friend bool operator==(const NativeVst3Component&, const NativeVst3Component&) = default;
};
struct NativeAudioUnitComponent {
    std::string name;
    std::optional<std::string> bundle_identifier;
    AudioUnitComponentId component;
    std::uint32_t version = 0;
    friend bool operator==(const NativeAudioUnitComponent&, const NativeAudioUnitComponent&) = default;
};
using NativeComponent = std::variant<NativeVst3Component, NativeAudioUnitComponent>;

enum class InstrumentComponentErrorKind : std::uint8_t {
    MissingClassId,
    InvalidClassId,
    RelativePath,
    NonUtf8Path,
    AudioUnitUnavailable,
    AudioUnitDisabled,
};

struct InstrumentComponentError {
    InstrumentComponentErrorKind kind;
    std::string class_text;  // the refused class, for InvalidClassId

    [[nodiscard]] std::string message() const;
    friend bool operator==(const InstrumentComponentError&, const InstrumentComponentError&) = default;
};

class InstrumentComponent {
  public:
    using Variant = std::variant<Vst3Component, AudioUnitV2Component>;

    // Implicit, so that either kind of component stands where a component is expected.
    InstrumentComponent(Vst3Component vst3) : variant_(std::move(vst3)) {}         // NOLINT
    InstrumentComponent(AudioUnitV2Component unit) : variant_(std::move(unit)) {}  // NOLINT

    [[nodiscard]] static InstrumentComponent vst3(std::filesystem::path bundle_path, const kavlo::id::ClassId& id);

    [[nodiscard]] const Variant& variant() const { return variant_; }

    /// The class text of a VST 3 component; the product part of an Audio Unit's "Maker: Product" name.
    [[nodiscard]] std::string_view display_name() const;
    /// "vst3:{path}:{class}" or "auv2:{type}:{subtype}:{manufacturer}:{version}:{name}:{bundle id}".
    [[nodiscard]] std::string identity_key() const;
    [[nodiscard]] base::Result<NativeComponent, InstrumentComponentError> to_native_component() const;
    /// Refuses Audio Units while QUOVA_DISABLE_AUV2 is set.
    [[nodiscard]] base::Result<void, InstrumentComponentError> ensure_hosting_enabled() const;

    /// Feeds the component's content, field by field, into a hash; the effect chain hash relies on this stream.
    void feed(base::SipHasher13& hasher) const;

    friend bool operator==(const InstrumentComponent&, const InstrumentComponent&) = default;

  private:
    Variant variant_;
};

/// Feeds a text as its bytes and a closing 0xFF, so that neighbouring texts cannot run together.
void feed_text(base::SipHasher13& hasher, std::string_view text);
/// Feeds a path piece by piece, so that paths naming the same place through "/./" or "//" hash alike.
void feed_path(base::SipHasher13& hasher, const std::filesystem::path& path);

}  // namespace quova_audio::instrument_component

template <>
struct std::hash<quova_audio::instrument_component::InstrumentComponent> {
    std::size_t operator()(const quova_audio::instrument_component::InstrumentComponent& component) const noexcept {
        base::SipHasher13 hasher(0, 0);
        component.feed(hasher);
        return hasher.finish();
    }
};
