/*
 * Turns a stored plug-in reference into the forms other code needs: a label, an identity text, a
 * checked native component for opening, and a stream of bytes for hashing. The reference is a
 * variant, and the methods branch on the kind of plug-in it holds. A bad VST 3 path or class is
 * refused in to_native_component, not when the reference is made. ensure_hosting_enabled is a
 * separate check that the conversion does not make itself.
 */
#include "quova/audio/instrument_component.h"

#include <fmt/format.h>

#include <bit>
#include <cstdlib>

#include "base/debug_text.h"
#include "base/overloaded.h"
#include "base/utf8.h"

namespace quova_audio::instrument_component {

namespace {

// Feeds the low byte first by shifting, so the stream does not depend on the host's byte order:
// 0x01020304 goes in as 04, 03, 02, 01.
void feed_u32(base::SipHasher13& hasher, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        std::uint8_t byte = static_cast<std::uint8_t>(value >> (8 * i));
        hasher.update(std::span<const std::uint8_t>(&byte, 1));
    }
}

InstrumentComponentError error_of(InstrumentComponentErrorKind kind, std::string class_text = {}) {
    return {kind, std::move(class_text)};
}

}  // namespace

std::string InstrumentComponentError::message() const {
    switch (kind) {
        case InstrumentComponentErrorKind::MissingClassId:
            return "the legacy VST3 assignment has no exact component class ID";
        case InstrumentComponentErrorKind::InvalidClassId:
            return fmt::format("invalid VST3 class ID {}", base::quoted(class_text));
        case InstrumentComponentErrorKind::RelativePath:
            return "the exact VST3 path must be absolute";
        case InstrumentComponentErrorKind::NonUtf8Path:
            return "the exact VST3 path must be valid UTF-8";
        case InstrumentComponentErrorKind::AudioUnitUnavailable:
            return "AUv2 hosting is available only on macOS";
        case InstrumentComponentErrorKind::AudioUnitDisabled:
            return "AUv2 hosting is disabled by QUOVA_DISABLE_AUV2";
    }
    return {};
}

InstrumentComponent InstrumentComponent::vst3(std::filesystem::path bundle_path, const kavlo::id::ClassId& id) {
    return InstrumentComponent(Vst3Component{std::move(bundle_path), id.text()});
}

// The view points into this component and must not outlive it. An Audio Unit's name is cut at the
// first ": ", so "Maker: Pad: Wide" shows as "Pad: Wide"; a name without that separator is
// returned whole.
std::string_view InstrumentComponent::display_name() const {
    return std::visit(base::overloaded{
                          [](const Vst3Component& vst3) -> std::string_view { return vst3.class_id; },
                          [](const AudioUnitV2Component& unit) -> std::string_view {
                              std::string_view name = unit.name;
                              std::size_t colon = name.find(": ");
                              return colon == std::string_view::npos ? name : name.substr(colon + 2);
                          },
                      },
                      variant_);
}

// The path is not normalised, so "/a//b" and "/a/b" give different keys although feed_path hashes
// them alike. The codes and the version are padded to eight hexadecimal digits, 0x1F becoming
// 0000001F.
std::string InstrumentComponent::identity_key() const {
    return std::visit(
        base::overloaded{
            [](const Vst3Component& vst3) {
                return fmt::format("vst3:{}:{}", base::utf8_lossy(vst3.bundle_path.native()), vst3.class_id);
            },
            [](const AudioUnitV2Component& unit) {
                return fmt::format("auv2:{:08X}:{:08X}:{:08X}:{:08X}:{}:{}", unit.component.component_type,
                                   unit.component.component_subtype, unit.component.manufacturer, unit.version,
                                   unit.name, unit.bundle_identifier.value_or("unknown"));
            },
        },
        variant_);
}

// The order of the checks decides which error is reported when several apply: an empty class comes
// before a relative path, and a malformed class comes last. An Audio Unit is copied across without
// checks.
base::Result<NativeComponent, InstrumentComponentError> InstrumentComponent::to_native_component() const {
    if (const auto* vst3 = std::get_if<Vst3Component>(&variant_)) {
        if (vst3->class_id.empty()) {
            return base::fail(error_of(InstrumentComponentErrorKind::MissingClassId));
        }
        if (!vst3->bundle_path.is_absolute()) {
            return base::fail(error_of(InstrumentComponentErrorKind::RelativePath));
        }
        if (!base::is_valid_utf8(vst3->bundle_path.native())) {
            return base::fail(error_of(InstrumentComponentErrorKind::NonUtf8Path));
        }
        auto id = kavlo::id::ClassId::from_str(vst3->class_id);
        if (!id) {
            return base::fail(error_of(InstrumentComponentErrorKind::InvalidClassId, vst3->class_id));
        }
        return NativeComponent(NativeVst3Component{vst3->bundle_path.native(), *id});
    }
    const auto& unit = std::get<AudioUnitV2Component>(variant_);
    return NativeComponent(NativeAudioUnitComponent{unit.name, unit.bundle_identifier, unit.component, unit.version});
}

base::Result<void, InstrumentComponentError> InstrumentComponent::ensure_hosting_enabled() const {
    // Only the variable's presence counts: set to 0 or to an empty text, it still disables Audio
    // Units.
    if (std::holds_alternative<AudioUnitV2Component>(variant_) && std::getenv("QUOVA_DISABLE_AUV2") != nullptr) {
        return base::fail(error_of(InstrumentComponentErrorKind::AudioUnitDisabled));
    }
    return {};
}

void InstrumentComponent::feed(base::SipHasher13& hasher) const {
    // The kind's position in the variant goes in first, so reordering the alternatives changes the
    // stream, as does reordering the fields below. Hashes already stored with frozen parts would
    // then no longer match.
    hasher.update_u64(variant_.index());
    std::visit(base::overloaded{
                   [&](const Vst3Component& vst3) {
                       feed_path(hasher, vst3.bundle_path);
                       feed_text(hasher, vst3.class_id);
                   },
                   [&](const AudioUnitV2Component& unit) {
                       feed_u32(hasher, unit.component.component_type);
                       feed_u32(hasher, unit.component.component_subtype);
                       feed_u32(hasher, unit.component.manufacturer);
                       feed_text(hasher, unit.name);
                       feed_u32(hasher, unit.version);
                       // The 1 or 0 keeps a missing identifier distinct from one that is present
                       // but empty.
                       if (unit.bundle_identifier) {
                           hasher.update_u64(1);
                           feed_text(hasher, *unit.bundle_identifier);
                       } else {
                           hasher.update_u64(0);
                       }
                   },
               },
               variant_);
}

// UTF-8 text never contains the byte 0xFF, so the end mark cannot be mistaken for content: "ab"
// then "c" differs from "a" then "bc".
void feed_text(base::SipHasher13& hasher, std::string_view text) {
    static constexpr std::uint8_t kTerminator = 0xFF;
    hasher.update(text);
    hasher.update(std::span<const std::uint8_t>(&kTerminator, 1));
}

void feed_path(base::SipHasher13& hasher, const std::filesystem::path& path) {
    std::string_view bytes = path.native();
    std::uint64_t counter = 0;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('/', start);
        if (end == std::string_view::npos) {
            end = bytes.size();
        }
        std::string_view piece = bytes.substr(start, end - start);
        // A "." after a separator names the same folder; a leading "." is kept, as it makes the path relative.
        bool current_folder = piece == "." && start > 0;
        if (!piece.empty() && !current_folder) {
            hasher.update(piece);
            // Mixes in the length of each piece, so the places of the separators count: "/ab/c"
            // and "/a/bc" both feed the bytes abc but end with different counters.
            counter = std::rotr(counter + piece.size(), 2);
        }
        start = end + 1;
    }
    hasher.update_u64(counter);
}

}  // namespace quova_audio::instrument_component
