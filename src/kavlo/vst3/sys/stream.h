// IBStream: the byte stream through which component and controller state passes.
#pragma once

#include "kavlo/vst3/sys/base.h"

namespace kavlo::sys::vst {

// The modes follow the usual seek convention: from the start, from the current position and from
// the end.
inline constexpr int32 kIBSeekSet = 0;
inline constexpr int32 kIBSeekCur = 1;
inline constexpr int32 kIBSeekEnd = 2;

struct IBStream;
struct IBStreamVtbl {
    FUnknownVtbl unknown;
    // A successful call may still move fewer bytes than asked, so go by numBytesRead.
    tresult (*read)(IBStream* self, void* buffer, int32 numBytes, int32* numBytesRead);
    // The buffer is not const in the interface, so writing from const data needs a cast at the
    // caller.
    tresult (*write)(IBStream* self, void* buffer, int32 numBytes, int32* numBytesWritten);
    // pos is signed, as offsets from the current position or the end can be negative, and result
    // receives the new absolute position.
    tresult (*seek)(IBStream* self, int64 pos, int32 mode, int64* result);
    tresult (*tell)(IBStream* self, int64* pos);
};
static_assert(sizeof(IBStreamVtbl) == 7 * sizeof(void*));

struct IBStream {
    static constexpr Tuid iid = make_tuid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
    const IBStreamVtbl* vtbl;

    tresult read(void* buffer, int32 n, int32* done) { return vtbl->read(this, buffer, n, done); }
    tresult write(void* buffer, int32 n, int32* done) { return vtbl->write(this, buffer, n, done); }
    tresult seek(int64 pos, int32 mode, int64* result) { return vtbl->seek(this, pos, mode, result); }
    tresult tell(int64* pos) { return vtbl->tell(this, pos); }
};

}  // namespace kavlo::sys::vst
