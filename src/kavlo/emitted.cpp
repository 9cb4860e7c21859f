#include "kavlo/emitted.h"

#include <algorithm>
#include <limits>

#include "base/invariant.h"

namespace kavlo::emitted {

base::Result<Text128, TextError> copy_vst_text(const char16_t* text, std::size_t length) {
    if (length > kMaxTextUnits) {
        return base::fail(TextError::TooLong);
    }
    Text128 copy;
    if (length == 0) {
        return copy;
    }
    if (text == nullptr) {
        return base::fail(TextError::Invalid);
    }
    for (std::size_t i = 0; i < length; ++i) {
        char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return base::fail(TextError::Invalid);
            }
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return base::fail(TextError::Invalid);
        }
    }
    std::copy_n(text, length, copy.units.begin());
    copy.length = static_cast<std::uint16_t>(length);
    return copy;
}

EmittedEventBuffer::EmittedEventBuffer(std::size_t capacity) : capacity_(capacity) {
    events_.reserve(capacity);
}

void EmittedEventBuffer::count(Counter which) {
    auto& counter = counters_[static_cast<std::size_t>(which)];
    if (counter != std::numeric_limits<std::uint64_t>::max()) {
        ++counter;
    }
}

void EmittedEventBuffer::push(const EmittedEvent& event) {
    events_.push_back(event);
}

void EmittedEventBuffer::reset() {
    events_.clear();
    counters_.fill(0);
}

void EmittedEventBuffer::swap_contents(EmittedEventBuffer& other) {
    base::invariant(capacity_ == other.capacity_, "emitted-event buffers must have equal logical capacities");
    events_.swap(other.events_);
    counters_.swap(other.counters_);
}

}  // namespace kavlo::emitted
