/*
 * Keeps a byte vector and one cursor behind the VST 3 stream interface, so that state can be
 * written by one side and read back by the other. Reads and writes both start at the cursor and
 * move it on, so a reader of bytes just written must seek back first. Seeking leaves the data as
 * it is, even past the end. The cursor never becomes negative, which the size arithmetic relies
 * on.
 */
#include "kavlo/vst3/hostside/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/checked.h"

namespace kavlo::hostside::memory_stream {
namespace {

MemoryStream* self_of(vst::IBStream* self) {
    return owner_of<MemoryStream>(self, 0);
}

vst::tresult query(vst::FUnknown* self, const char* iid, void** obj) {
    vst::tresult result = vst::kResultOk;
    if (!begin_query(iid, obj, result)) {
        return result;
    }
    if (!vst::FUnknown::iid.matches(iid) && !vst::IBStream::iid.matches(iid)) {
        return vst::kNoInterface;
    }
    MemoryStream* stream = owner_of<MemoryStream>(self, 0);
    add_reference(stream);
    *obj = stream;
    return vst::kResultOk;
}

vst::tresult read(vst::IBStream* self, void* buffer, vst::int32 num_bytes, vst::int32* num_read) {
    MemoryStream* s = self_of(self);
    return guarded_call(s->count, [&] {
        if (buffer == nullptr || num_bytes < 0) {
            return vst::kInvalidArgument;
        }
        auto size = static_cast<std::int64_t>(s->data.size());
        // Testing for the end first keeps the difference positive even when a seek went past it.
        // With 10 bytes, position 8 and a request for 5, n is 2 and the position becomes 10; the
        // short read still answers kResultOk, and num_read carries the 2.
        std::int64_t n = s->position >= size ? 0 : std::min<std::int64_t>(num_bytes, size - s->position);
        if (n > 0) {
            std::memcpy(buffer, s->data.data() + s->position, static_cast<std::size_t>(n));
        }
        s->position += n;
        if (num_read != nullptr) {
            *num_read = static_cast<vst::int32>(n);
        }
        return vst::kResultOk;
    });
}

vst::tresult write(vst::IBStream* self, void* buffer, vst::int32 num_bytes, vst::int32* num_written) {
    MemoryStream* s = self_of(self);
    return guarded_call(s->count, [&] {
        if (buffer == nullptr || num_bytes < 0) {
            s->write_failed = true;
            return vst::kInvalidArgument;
        }
        auto end = base::checked_add<std::int64_t>(s->position, num_bytes);
        // A write over the limit is refused whole: with a limit of 100, position 90 and 20 bytes,
        // the end is 110 and nothing is copied.
        if (!end || static_cast<std::uint64_t>(*end) > s->limit) {
            s->write_failed = true;
            return vst::kOutOfMemory;
        }
        auto new_end = static_cast<std::size_t>(*end);
        // The size depends on the end alone, so even a write of 0 bytes after a seek past the end
        // extends the data to the position.
        if (new_end > s->data.size()) {
            s->data.resize(new_end, 0);  // also zero-fills a gap left by seeking past the end
        }
        if (num_bytes > 0) {
            std::memcpy(s->data.data() + s->position, buffer, static_cast<std::size_t>(num_bytes));
        }
        s->position = *end;
        if (num_written != nullptr) {
            *num_written = num_bytes;
        }
        return vst::kResultOk;
    });
}

vst::tresult seek(vst::IBStream* self, vst::int64 pos, vst::int32 mode, vst::int64* result) {
    MemoryStream* s = self_of(self);
    return guarded_call(s->count, [&] {
        std::optional<std::int64_t> target;
        switch (mode) {
            case vst::kIBSeekSet:
                target = pos;
                break;
            case vst::kIBSeekCur:
                target = base::checked_add<std::int64_t>(s->position, pos);
                break;
            case vst::kIBSeekEnd:
                // The offset counts from the end, so going back needs a negative one: 10 bytes and
                // -4 give position 6.
                target = base::checked_add<std::int64_t>(static_cast<std::int64_t>(s->data.size()), pos);
                break;
            default:
                return vst::kInvalidArgument;
        }
        // An empty target means the sum overflowed. A position beyond the data or the limit is
        // accepted, since the write checks the limit; a refusal leaves the old position.
        if (!target || *target < 0) {
            return vst::kInvalidArgument;
        }
        s->position = *target;
        if (result != nullptr) {
            *result = *target;
        }
        return vst::kResultOk;
    });
}

vst::tresult tell(vst::IBStream* self, vst::int64* pos) {
    MemoryStream* s = self_of(self);
    return guarded_call(s->count, [&] {
        if (pos == nullptr) {
            return vst::kInvalidArgument;
        }
        *pos = s->position;
        return vst::kResultOk;
    });
}

constexpr vst::IBStreamVtbl kTable{
    {query, [](vst::FUnknown* self) { return add_reference(owner_of<MemoryStream>(self, 0)); },
     [](vst::FUnknown* self) { return release_reference(owner_of<MemoryStream>(self, 0)); }},
    read,
    write,
    seek,
    tell,
};

}  // namespace

MemoryStream::MemoryStream(std::uint64_t largest) : vtbl(&kTable), limit(largest) {}

HostRef<MemoryStream> MemoryStream::with_capacity(std::uint64_t limit) {
    return make_host<MemoryStream>(limit);
}

HostRef<MemoryStream> MemoryStream::with_contents(std::span<const std::uint8_t> bytes) {
    auto stream = make_host<MemoryStream>(std::max<std::uint64_t>(kStateLimit, bytes.size()));
    // The bytes are copied, so the caller's span need not outlive the call.
    stream->data.assign(bytes.begin(), bytes.end());
    return stream;
}

}  // namespace kavlo::hostside::memory_stream
