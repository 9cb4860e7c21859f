// A hosted plug-in's buses as the rest of the program sees them: what each audio and event bus is, how the
// plug-in routes its inputs to its outputs, and the audio-bus topology, an identified snapshot of the audio
// buses that processing on the audio thread is checked against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace kavlo::routing {

/// What a bus is for: the plug-in's main bus, an auxiliary output (a further mix or stem) or input (a side
/// chain), or anything else it reports.
enum class BusRole : std::uint8_t { Main = 0, AuxOutput = 1, AuxInput = 2, Other = 3 };

struct AudioBusInfo {
    std::optional<std::uint64_t> speaker_arrangement;
    std::string name;
    std::size_t index = 0;
    std::size_t channel_count = 0;
    bool is_main = false;
    bool is_default_active = false;
    bool active = false;
    BusRole role = BusRole::Main;
    friend bool operator==(const AudioBusInfo&, const AudioBusInfo&) = default;
};

struct EventBusInfo {
    std::string name;
    std::size_t index = 0;
    std::size_t channel_count = 0;
    bool is_main = false;
    bool is_default_active = false;
    friend bool operator==(const EventBusInfo&, const EventBusInfo&) = default;
};

enum class MediaType : std::uint8_t { Audio, Event };
enum class Direction : std::uint8_t { Input, Output };

struct BusEndpoint {
    std::uint32_t bus_index = 0;
    std::uint32_t channel = 0;
    MediaType media_type = MediaType::Audio;
    Direction direction = Direction::Input;
    friend bool operator==(const BusEndpoint&, const BusEndpoint&) = default;
};

/// One input channel that the plug-in says feeds one output channel.
struct BusRoute {
    BusEndpoint source;
    BusEndpoint target;
    friend bool operator==(const BusRoute&, const BusRoute&) = default;
};

struct AudioBusTopologyError {
    enum class Kind : std::uint8_t { BusIndexMismatch, IdentityExhausted };
    Kind kind = Kind::BusIndexMismatch;
    std::size_t position = 0;
    std::size_t reported_index = 0;
    friend bool operator==(const AudioBusTopologyError&, const AudioBusTopologyError&) = default;
};

/// "invalid audio-bus topology: BusIndexMismatch { position: 1, reported_index: 2 }"
[[nodiscard]] std::string message(const AudioBusTopologyError& error);
[[nodiscard]] std::string debug_text_of(const AudioBusTopologyError& error);

class AudioBusTopology {
  public:
    /// Bus i of the list must report index i. Each topology takes an identity unique in the process.
    [[nodiscard]] static base::Result<AudioBusTopology, AudioBusTopologyError> create(std::vector<AudioBusInfo> buses);

    [[nodiscard]] const std::vector<AudioBusInfo>& buses() const { return buses_; }
    [[nodiscard]] std::uint64_t id() const { return id_; }

  private:
    AudioBusTopology(std::vector<AudioBusInfo> buses, std::uint64_t id) : buses_(std::move(buses)), id_(id) {}
    std::vector<AudioBusInfo> buses_;
    std::uint64_t id_ = 0;
};

}  // namespace kavlo::routing
