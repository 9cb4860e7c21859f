// Holds the part controls (gain, pan, mute, solo) that a full command ring refused, one slot per part and control,
// so that the musician's last setting still reaches the callback once the ring drains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "quova/audio/command.h"

namespace quova_audio::part_control_retry {

enum class PartControl : std::uint8_t { Gain = 0, Pan = 1, Mute = 2, Solo = 3 };
inline constexpr std::size_t kControlsPerPart = 4;

/// Tries to queue a command; true when it went.
using CommandSender = std::function<bool(const command::EngineCommand&)>;

class PartControlRetry {
  public:
    explicit PartControlRetry(std::size_t parts);

    /// Sends the control's command (through `send`, or not at all when there is none) and parks it when it did
    /// not go; a newer value replaces a parked one. Parts beyond the table are ignored.
    void set_gain(std::size_t part, float gain, const CommandSender* send);
    void set_pan(std::size_t part, float pan, const CommandSender* send);
    void set_mute(std::size_t part, bool muted, const CommandSender* send);
    void set_solo(std::size_t part, bool soloed, const CommandSender* send);

    /// Resends parked commands round-robin: at most min(4 × parts, 256) slots visited and 64 commands tried.
    void retry(const CommandSender& send);

    [[nodiscard]] std::uint64_t pending() const { return pending_; }
    [[nodiscard]] std::uint64_t cursor() const { return cursor_; }
    [[nodiscard]] std::optional<command::EngineCommand> parked(std::size_t part, PartControl control) const;

  private:
    void set(std::size_t part, PartControl control, const command::EngineCommand& command, const CommandSender* send);

    std::vector<std::optional<command::EngineCommand>> slots_;  // part × 4 + control
    std::uint64_t cursor_ = 0;
    std::uint64_t pending_ = 0;
};

}  // namespace quova_audio::part_control_retry
