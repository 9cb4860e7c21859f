// The output event list a plug-in adds its emitted events to: each event is checked, copied out of the
// plug-in's memory into the program's bounded form and stamped with the block's stream frame; refusals are
// counted by reason, so that a misbehaving plug-in can neither grow memory nor stall a block.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kavlo/emitted.h"
#include "kavlo/vst3/hostside/object.h"
#include "kavlo/vst3/sys/events.h"

namespace kavlo::hostside::emitted_list {

struct EmittedEventListObject {
    const vst::IEventListVtbl* vtbl;
    Counted count;
    std::uint64_t block_start_frame = 0;
    std::uint64_t block_frames = 0;
    std::vector<std::uint64_t> bus_channels;  // channel count of each output event bus
    emitted::EmittedEventBuffer buffer;

    EmittedEventListObject(std::size_t capacity, std::vector<std::uint64_t> channels);
    [[nodiscard]] vst::IEventList* list() { return reinterpret_cast<vst::IEventList*>(this); }
    vst::tresult add(const vst::Event* event);
};

class EmittedEventList {
  public:
    EmittedEventList(std::size_t capacity, std::vector<std::uint64_t> bus_channels);

    [[nodiscard]] vst::IEventList* list() const { return object_->list(); }
    /// Starts a block: its stream frame and length, no events and every counter at 0.
    void begin_block(std::uint64_t start_frame, std::uint64_t frames);
    /// Exchanges the collected events and counters with a buffer of the same capacity.
    void swap_buffer(emitted::EmittedEventBuffer& buffer);
    [[nodiscard]] const emitted::EmittedEventBuffer& buffer() const { return object_->buffer; }
    [[nodiscard]] std::uint32_t panics() const { return object_->count.panics; }

  private:
    HostRef<EmittedEventListObject> object_;
};

}  // namespace kavlo::hostside::emitted_list
