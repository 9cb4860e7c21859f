// Sample-accurate parameter changes: IParameterChanges holds one IParamValueQueue per changed parameter.
#pragma once

#include "kavlo/vst3/sys/base.h"

namespace kavlo::sys::vst {

using ParamID = uint32;
using ParamValue = double;

struct IParamValueQueue;
// One queue carries the points of one parameter within a block. The four slots follow FUnknown's
// three, and their order must match the other side of the interface.
struct IParamValueQueueVtbl {
    FUnknownVtbl unknown;
    ParamID (*getParameterId)(IParamValueQueue* self);
    int32 (*getPointCount)(IParamValueQueue* self);
    // Position and value come back through the two pointers, so read them only when the result
    // reports success. The offset counts samples from the start of the block, and the value is
    // normalized to 0 to 1.
    tresult (*getPoint)(IParamValueQueue* self, int32 index, int32* sampleOffset, ParamValue* value);
    // index is an output: it receives the place at which the queue put the new point.
    tresult (*addPoint)(IParamValueQueue* self, int32 sampleOffset, ParamValue value, int32* index);
};
static_assert(sizeof(IParamValueQueueVtbl) == 7 * sizeof(void*));

struct IParamValueQueue {
    static constexpr Tuid iid = make_tuid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
    const IParamValueQueueVtbl* vtbl;

    ParamID getParameterId() { return vtbl->getParameterId(this); }
    int32 getPointCount() { return vtbl->getPointCount(this); }
    tresult getPoint(int32 index, int32* offset, ParamValue* value) {
        return vtbl->getPoint(this, index, offset, value);
    }
    tresult addPoint(int32 offset, ParamValue value, int32* index) {
        return vtbl->addPoint(this, offset, value, index);
    }
};

struct IParameterChanges;
// Both data functions return a queue pointer instead of a result code, so a null pointer is the
// only sign of failure and must be tested before use.
struct IParameterChangesVtbl {
    FUnknownVtbl unknown;
    int32 (*getParameterCount)(IParameterChanges* self);
    IParamValueQueue* (*getParameterData)(IParameterChanges* self, int32 index);
    // The id goes in by address because the interface declares it as a const reference, which has
    // the form of a pointer in the binary call.
    IParamValueQueue* (*addParameterData)(IParameterChanges* self, const ParamID* id, int32* index);
};
static_assert(sizeof(IParameterChangesVtbl) == 6 * sizeof(void*));

struct IParameterChanges {
    static constexpr Tuid iid = make_tuid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
    const IParameterChangesVtbl* vtbl;

    int32 getParameterCount() { return vtbl->getParameterCount(this); }
    // The index counts changed parameters from 0 to getParameterCount() - 1 and is not a ParamID.
    // Ask the returned queue for its getParameterId.
    IParamValueQueue* getParameterData(int32 index) { return vtbl->getParameterData(this, index); }
    IParamValueQueue* addParameterData(const ParamID* id, int32* index) {
        return vtbl->addParameterData(this, id, index);
    }
};

}  // namespace kavlo::sys::vst
