// Our test Audio Units: an instrument that plays a tone per held note and echoes its notes as MIDI output, and a
// gain effect with a bypass, both with one gain parameter, factory presets and a class-information state. A
// UnitSpec describes a unit, so that tests can also register units that misbehave in chosen ways.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kavlo/audio_unit/platform/component_abi.h"

namespace test_audio_units {

constexpr FourCharCode four_cc(const char (&code)[5]) {
    return (static_cast<FourCharCode>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<FourCharCode>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<FourCharCode>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<FourCharCode>(static_cast<unsigned char>(code[3]));
}

inline constexpr FourCharCode kManufacturer = four_cc("Quov");
inline constexpr FourCharCode kSynthSubtype = four_cc("qtsy");
inline constexpr FourCharCode kGainSubtype = four_cc("qtgn");
inline constexpr AudioUnitParameterID kGainParameter = 0;

struct ParameterSpec {
    AudioUnitParameterID id = kGainParameter;
    std::string name = "Gain";
    float min = 0.0F, max = 1.0F, default_value = 0.5F;
    std::uint32_t flags = 0xC0000000u;  // readable and writable
    AudioUnitScope scope = 0;
    std::uint32_t elements = 1;
};

struct UnitSpec {
    AudioComponentDescription description{};
    std::string name;
    bool has_name = true;
    std::uint32_t version = 0x00010000;
    std::vector<std::uint32_t> input_channels;
    std::vector<std::uint32_t> output_channels{2};
    std::vector<ParameterSpec> parameters{ParameterSpec{}};
    std::vector<std::string> factory_presets{"Soft", "Loud"};
    std::vector<std::string> midi_outputs;  // the instrument echoes its notes on the first
    bool bypass = false;
    double latency_seconds = 0.0;
    double tail_seconds = 0.0;
    // Misbehaviour.
    std::uint32_t accepted_format_flags_clear = 0;  // flags the unit clears from any stream format it is given
    std::uint32_t accepted_format_flags_set = 0;    // and flags it sets
    bool refuse_class_info = false;                 // setting the state fails
    bool class_info_is_array = false;               // the state reads as an array
    OSStatus uninitialize_status = 0;
    OSStatus context_name_status = 0;
    std::uint32_t midi_packets_per_render = 0;  // extra packets sent on every render (time stamp 0)
    std::int64_t midi_time_stamp = -1;          // when set, the echo uses this time stamp
    std::string forced_preset_name;             // when set, the state always carries this name
    bool duplicate_preset_numbers = false;      // every factory preset is number 0
};

/// How many units of this program are alive, and how many were disposed.
struct UnitCounts {
    int alive = 0;
    int disposed = 0;
};
[[nodiscard]] UnitCounts& unit_counts();

/// A component record for a unit description; the record and the description live for the process.
[[nodiscard]] const QuovaAudioComponentInfo* component_for(std::shared_ptr<const UnitSpec> spec);

/// Changes the name a registered component reports (none: no name).
void set_component_name(const QuovaAudioComponentInfo* component, const char* name);

/// Contiguous records for several unit descriptions, as a module lists them.
[[nodiscard]] const QuovaAudioComponentInfo* components_for(const std::vector<std::shared_ptr<const UnitSpec>>& list);

[[nodiscard]] std::shared_ptr<const UnitSpec> synth_spec();
[[nodiscard]] std::shared_ptr<const UnitSpec> gain_spec();

/// Hands the module the host's services; called by the module's entry, and by programs that make units of
/// their own with the host's services.
void set_host(const QuovaAudioHost* host);

}  // namespace test_audio_units
