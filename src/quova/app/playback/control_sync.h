// Brings the running audio in line with the shell's transport controls: the playback tempo and the metronome are
// sent whenever their revisions move and kept pending until the command ring takes them, and rack return mixes
// the ring refused wait in a bounded queue, keyed by rack and return, until they are accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/state.h"

namespace quova_app_playback {

class AppAudio;

/// The revision of a control the backend last accepted.
struct SyncMark {
    bool valid = false;
    std::uint64_t revision = 0;
};

struct TransportSyncMarks {
    SyncMark tempo;
    SyncMark metronome;
};

/// Once a frame: switches off a playback tempo the audio cannot follow, then sends the tempo and the metronome
/// settings whose revision the backend has not accepted yet.
void sync_transport_audio_controls(TransportSyncMarks& marks, quova_app_shell::ShellState& shell, AppAudio* audio);

/// A rack return's mix the command ring refused.
struct PendingRackReturnMix {
    std::uint64_t rack = 0;
    std::uint32_t return_id = 0;
    quova_app_shell::RackReturnMix mix;
    friend bool operator==(const PendingRackReturnMix&, const PendingRackReturnMix&) = default;
};

/// At most one entry per rack return, at most 4096 entries, in the order they were first refused.
class RackReturnMixRetryQueue {
  public:
    static constexpr std::size_t kCapacity = 4096;
    static constexpr std::size_t kAttemptsPerFrame = 64;

    /// Updates the return's entry in place, or appends one while there is room; a further return is dropped.
    void enqueue(const PendingRackReturnMix& pending);
    void remove(std::uint64_t rack, std::uint32_t return_id);
    /// Keeps the entries of the returns that still exist.
    void retain_current(const std::set<std::pair<std::uint64_t, std::uint32_t>>& returns);
    /// Keeps the entries of the returns the racks still have.
    void retain_returns_of(const std::vector<quova_app_racks::InstrumentRack>& racks);
    /// Resends from the front, at most 64 attempts; accepted entries leave the queue.
    using Sender = std::function<bool(const PendingRackReturnMix&)>;
    void retry(const Sender& send);

    [[nodiscard]] const std::vector<PendingRackReturnMix>& entries() const { return entries_; }

  private:
    std::vector<PendingRackReturnMix> entries_;
};

/// Sends a return's mix; an accepted one clears the return's queued entries, a refused one is queued.
void send_rack_return_mix(RackReturnMixRetryQueue& queue, quova_app_shell::AppAudioView& audio,
                          const PendingRackReturnMix& mix);

}  // namespace quova_app_playback
