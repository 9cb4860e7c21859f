// What the application knows of one plug-in class it can offer: its names, its bundle and component, and the
// evidence of its buses, routing and units, with where that evidence came from.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quova/audio/instrument_component.h"

namespace quova_app_catalog {

using quova_audio::instrument_component::InstrumentComponent;

/// The version of the hosting library this build carries; probe records and catalog entries made by another
/// version are measured again.
inline constexpr std::string_view kHostingLibraryVersion = "0.10.2";

/// What is known about whether a component is usable, in the order the Plug-in Manager lists them.
struct ComponentAvailability {
    enum class State : std::uint8_t { Detected, Unsupported, Unavailable, NotChecked, CheckFailed };
    State state = State::Detected;
    std::string message;  // CheckFailed only
    friend bool operator==(const ComponentAvailability&, const ComponentAvailability&) = default;
};

/// One audio or event bus of a class.
struct RackAudioBusEvidence {
    std::uint32_t index = 0;
    std::string name;
    std::uint32_t channel_count = 0;
    bool is_main = false;
    bool is_default_active = false;
    friend bool operator==(const RackAudioBusEvidence&, const RackAudioBusEvidence&) = default;
};

enum class BusMediaType : std::uint8_t { Audio, Event };
enum class BusDirection : std::uint8_t { Input, Output };

struct RackBusChannelEvidence {
    BusMediaType media_type = BusMediaType::Audio;
    BusDirection direction = BusDirection::Input;
    std::int32_t bus_index = 0;
    std::int32_t channel = 0;
    friend bool operator==(const RackBusChannelEvidence&, const RackBusChannelEvidence&) = default;
};

struct RackRoutingEvidence {
    RackBusChannelEvidence input;
    RackBusChannelEvidence output;
    friend bool operator==(const RackRoutingEvidence&, const RackRoutingEvidence&) = default;
};

struct RackUnitEvidence {
    std::int32_t id = 0;
    std::int32_t parent_id = 0;
    std::string name;
    friend bool operator==(const RackUnitEvidence&, const RackUnitEvidence&) = default;
};

struct RackUnitMappingEvidence {
    RackBusChannelEvidence endpoint;
    std::int32_t unit_id = 0;
    friend bool operator==(const RackUnitMappingEvidence&, const RackUnitMappingEvidence&) = default;
};

/// Which bundle state and which hosting library measured a class's capabilities.
struct CapabilityProvenance {
    std::optional<std::uint64_t> bundle_mtime_secs;
    std::optional<std::uint64_t> bundle_size;
    std::optional<std::string> kavlo_version;
    friend bool operator==(const CapabilityProvenance&, const CapabilityProvenance&) = default;
};

struct RackCapabilityEvidence {
    std::optional<std::uint32_t> audio_input_buses;
    std::optional<std::uint32_t> audio_output_buses;
    std::optional<std::uint32_t> event_input_buses;
    std::optional<std::uint32_t> event_output_buses;
    std::vector<RackAudioBusEvidence> audio_inputs;
    std::vector<RackAudioBusEvidence> audio_outputs;
    std::vector<RackAudioBusEvidence> event_inputs;
    std::vector<RackAudioBusEvidence> event_outputs;
    std::vector<RackRoutingEvidence> routing;
    std::vector<RackUnitEvidence> units;
    std::vector<RackUnitMappingEvidence> unit_mappings;
    CapabilityProvenance provenance;
    ComponentAvailability availability;
    friend bool operator==(const RackCapabilityEvidence&, const RackCapabilityEvidence&) = default;
};

/// The fields every offered class has, instrument or effect.
struct PluginClassInfo {
    std::string uid;  // the class id text; an Audio Unit's identity key
    std::string name;
    std::string vendor;
    std::string version;
    std::filesystem::path path;  // the bundle; empty for an Audio Unit
    std::string category;        // the declared sub-category text, empty when none
    std::shared_ptr<const InstrumentComponent> component;
    bool has_gui = false;
    RackCapabilityEvidence capabilities;

    [[nodiscard]] bool is_vst3() const;
};

/// One instrument class a part can be played by.
struct InstrumentInfo : PluginClassInfo {};
/// One effect class an effect chain can hold.
struct EffectInfo : PluginClassInfo {};

/// Whether two paths name the same components: repeated or trailing separators make no difference.
[[nodiscard]] bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
/// Orders paths component by component, each component compared as bytes.
[[nodiscard]] std::strong_ordering compare_paths(const std::filesystem::path& a, const std::filesystem::path& b);

struct PathOrder {
    bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
        return compare_paths(a, b) < 0;
    }
};

}  // namespace quova_app_catalog
