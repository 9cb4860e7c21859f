// A shared rack frozen to audio: each of its outputs rendered once, with where it goes (a member part or a rack
// return), played by the real-time engine in place of the live plug-in. A set is built and checked away from the
// audio thread; the callback only reads its samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "quova/audio/rack_output_routes.h"
#include "quova/audio/rack_worker.h"
#include "quova/audio/shared_pcm.h"

namespace quova_audio::frozen_rack {

using rack_worker::RackPrepareError;

struct FrozenPartDestination {
    std::size_t part = 0;
};
struct FrozenReturnDestination {
    std::uint64_t return_id = 0;  // never 0
    float gain = 1.0f;            // 0 to 2
    float pan = 0.0f;             // -1 to 1
    bool mute = false;
    bool solo = false;
};

struct FrozenRackOutput {
    std::variant<FrozenPartDestination, FrozenReturnDestination> destination;
    shared_pcm::SharedPcm pcm;  // interleaved at the set's channel count
};

struct FrozenReturnPeak {
    std::uint64_t return_id = 0;
    float left = 0.0f;
    float right = 0.0f;
};

class FrozenRackArtifactSet {
  public:
    /// The members are the parts that the part outputs name.
    [[nodiscard]] static base::Result<FrozenRackArtifactSet, RackPrepareError> try_new(
        std::uint64_t rack_id, std::uint32_t sample_rate, std::size_t channels, std::vector<FrozenRackOutput> outputs);
    /// The members are given; every output must go to a return.
    [[nodiscard]] static base::Result<FrozenRackArtifactSet, RackPrepareError> try_new_shared_output(
        std::uint64_t rack_id, std::uint32_t sample_rate, std::size_t channels, const std::vector<std::size_t>& members,
        std::vector<FrozenRackOutput> outputs);

    /// New settings for every return at once; nothing changes when any check fails.
    base::Result<void, RackPrepareError> rebind_return_mixes(std::span<const rack_worker::ReturnMix> mixes);

    [[nodiscard]] std::span<const std::size_t> members() const { return members_; }
    [[nodiscard]] std::span<const FrozenRackOutput> outputs() const { return outputs_; }
    [[nodiscard]] std::span<FrozenRackOutput> outputs() { return outputs_; }
    [[nodiscard]] std::span<const FrozenReturnPeak> returns() const { return returns_; }
    [[nodiscard]] std::span<FrozenReturnPeak> returns() { return returns_; }
    /// For each output, the index of its entry in `returns`, or none for a part output.
    [[nodiscard]] std::span<const std::size_t> return_slots() const { return return_slots_; }
    [[nodiscard]] std::uint64_t rack_id() const { return rack_id_; }
    [[nodiscard]] std::size_t channels() const { return channels_; }
    [[nodiscard]] std::uint64_t frames() const { return frames_; }
    [[nodiscard]] std::uint32_t sample_rate() const { return sample_rate_; }
    [[nodiscard]] bool shared_output() const { return shared_output_; }

    static constexpr std::size_t kPartOutput = static_cast<std::size_t>(-1);

  private:
    static base::Result<FrozenRackArtifactSet, RackPrepareError> build(std::uint64_t rack_id, std::uint32_t sample_rate,
                                                                       std::size_t channels,
                                                                       const std::vector<std::size_t>* shared_members,
                                                                       std::vector<FrozenRackOutput> outputs);

    std::vector<std::size_t> members_;
    std::vector<FrozenRackOutput> outputs_;
    std::vector<FrozenReturnPeak> returns_;
    std::vector<std::size_t> return_slots_;
    std::uint64_t rack_id_ = 0;
    std::size_t channels_ = 1;
    std::uint64_t frames_ = 0;
    std::uint32_t sample_rate_ = 0;
    bool shared_output_ = false;
};

struct FrozenRackPreparationContext {
    std::uint64_t core_id = 0;
    std::size_t channels = 0;
    std::uint32_t sample_rate = 0;
};

/// A set checked against one engine.
struct PreparedFrozenRackInstall {
    FrozenRackArtifactSet set;
    std::uint64_t core_id = 0;
};

/// A refusal hands the set back.
struct FrozenPrepareRefusal {
    RackPrepareError error;
    std::unique_ptr<FrozenRackArtifactSet> set;
};

[[nodiscard]] base::Result<PreparedFrozenRackInstall, FrozenPrepareRefusal> prepare_frozen_rack_install(
    const FrozenRackPreparationContext& context, FrozenRackArtifactSet set);

/// The device checks shared by preparation and install: channels, then the rate.
[[nodiscard]] base::Result<void, RackPrepareError> check_frozen_device(const FrozenRackArtifactSet& set,
                                                                       std::size_t channels, std::uint32_t sample_rate);

}  // namespace quova_audio::frozen_rack
