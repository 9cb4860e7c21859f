// Orders the commands a processor receives on the audio side. At the start of every chunk the scheduler moves
// what the lanes hold into a sorted, bounded store of pending commands, takes out those due before the chunk
// ends, turns them into the plug-in's input events and parameter points at their sample offsets, keeps the
// musical transport (tempo, time signature, position, playing) and gives the chunk its process context.
// Nothing here allocates once made.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kavlo/realtime/lanes.h"
#include "kavlo/vst3/hostside/event_list.h"
#include "kavlo/vst3/hostside/param_changes.h"
#include "kavlo/vst3/sys/processor.h"

namespace kavlo::realtime {

struct PendingEntry {
    RealtimeCommand command;
    std::uint64_t due = 0;
    std::uint64_t order = 0;   // among equal due frames: the ticket of the command first stored here
    std::uint64_t ticket = 0;  // the ticket of the command stored here now
    bool receipt = false;
};

/// Commands not yet due, kept sorted by (due, order) in storage reserved once; a full store evicts or drops
/// rather than grow.
class PendingStore {
  public:
    explicit PendingStore(std::size_t capacity);

    /// Stores a command due at `due` with its ticket. Gives the ticket of a command that was replaced, evicted
    /// or dropped (the new one, when it found no room), or none.
    std::optional<std::uint64_t> insert(const PendingEntry& entry, std::atomic<std::uint64_t>& scheduler_drops);
    /// Stores the whole emergency lane, then at most `max_commands` of the command lane; the receipt of each
    /// command that is replaced, evicted or dropped is marked failed.
    void take_from(CommandLanes& lanes, std::uint64_t max_commands, SharedRealtimeState& shared);

    /// Hands every entry due before `frame` to `each`, in order, and keeps the rest.
    template <class F>
    void drain_due(std::uint64_t frame, F&& each) {
        std::size_t count = due_count(frame);
        for (std::size_t i = 0; i < count; ++i) {
            each(entries_[i]);
        }
        entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(count));
    }
    /// The number of entries due before `frame`.
    [[nodiscard]] std::size_t due_count(std::uint64_t frame) const;

    [[nodiscard]] const std::vector<PendingEntry>& entries() const { return entries_; }
    [[nodiscard]] std::size_t capacity() const { return capacity_; }

  private:
    void insert_sorted(const PendingEntry& entry);

    std::vector<PendingEntry> entries_;
    std::size_t capacity_;
};

/// The VST 3 event a realtime event becomes at a bus and sample offset.
[[nodiscard]] sys::vst::Event to_vst_event(const RealtimeEvent& event, std::int32_t bus, std::int32_t offset);

class RealtimeScheduler {
  public:
    RealtimeScheduler(std::shared_ptr<CommandLanes> lanes, std::shared_ptr<SharedRealtimeState> shared,
                      std::size_t pending_capacity, std::uint64_t max_commands_per_chunk, double sample_rate);

    /// Fills the chunk's (cleared) event list and input parameter changes with the commands due in it and gives
    /// the chunk's process context.
    sys::vst::ProcessContext stage_chunk(std::uint64_t chunk_start, std::uint64_t frames,
                                         hostside::event_list::EventList& events,
                                         hostside::param_changes::ParameterChanges& parameters);

    /// Counts the frames up to `frame` as played while the transport plays.
    void account_to(std::uint64_t frame);
    /// The awaited receipt delivered in the chunk just staged, leaving none.
    [[nodiscard]] std::optional<std::uint64_t> take_pending_receipt() { return std::exchange(pending_receipt_, {}); }

    /// Musical position in quarter notes at a stream frame.
    [[nodiscard]] double musical_position(std::uint64_t frame) const;
    /// The start of the bar that holds a musical position.
    [[nodiscard]] double bar_position(double quarter_notes) const;

    [[nodiscard]] const PendingStore& pending() const { return pending_; }
    [[nodiscard]] double tempo() const { return tempo_; }
    [[nodiscard]] bool playing() const { return playing_; }
    [[nodiscard]] std::uint64_t project_samples() const { return project_samples_; }

  private:
    /// Applies one due command; true when it took effect.
    bool apply(const PendingEntry& entry, std::int32_t offset, hostside::event_list::EventList& events,
               hostside::param_changes::ParameterChanges& parameters);
    void settle_receipt(const PendingEntry& entry, bool applied);
    sys::vst::ProcessContext context(std::uint64_t chunk_start);
    void move_anchor(std::uint64_t frame);

    std::optional<std::uint64_t> pending_receipt_;
    PendingStore pending_;
    double sample_rate_;
    double tempo_ = 120.0;
    std::uint32_t numerator_ = 4;
    std::uint32_t denominator_ = 4;
    double anchor_quarters_ = 0.0;
    std::uint64_t anchor_frame_ = 0;
    double bar_anchor_quarters_ = 0.0;
    std::uint64_t project_samples_ = 0;
    std::uint64_t high_water_ = 0;
    bool playing_ = true;
    std::shared_ptr<CommandLanes> lanes_;
    std::shared_ptr<SharedRealtimeState> shared_;
    std::uint64_t max_commands_per_chunk_;
};

}  // namespace kavlo::realtime
