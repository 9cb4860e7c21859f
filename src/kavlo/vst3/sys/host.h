// What the host offers a plug-in to talk back and to its other half: the host application, messages and their
// attribute lists.
#pragma once

#include "kavlo/vst3/sys/base.h"

namespace kavlo::sys::vst {

struct IHostApplication;
// An object from the other side of the module boundary is called through these slots by position.
// Reordering or inserting a member would send calls to the wrong function. The size check counts
// the three FUnknown slots plus the two here.
struct IHostApplicationVtbl {
    FUnknownVtbl unknown;
    // No size is passed: the caller must supply room for a full String128, that is 128 UTF-16
    // units.
    tresult (*getName)(IHostApplication* self, TChar* name);
    // cid and iid point at 16 raw id bytes, not at text. They may contain zeros, so string
    // functions must not be used on them.
    tresult (*createInstance)(IHostApplication* self, const char* cid, const char* iid, void** obj);
};
static_assert(sizeof(IHostApplicationVtbl) == 5 * sizeof(void*));

struct IHostApplication {
    static constexpr Tuid iid = make_tuid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
    const IHostApplicationVtbl* vtbl;

    tresult getName(TChar* name) { return vtbl->getName(this, name); }
    // The parameter is called id because iid would hide the static member of that name.
    tresult createInstance(const char* cid, const char* id, void** obj) {
        return vtbl->createInstance(this, cid, id, obj);
    }
};

using AttrID = const char*;

struct IAttributeList;
// Four types of value, each with a setter and a getter, make eight slots, and FUnknown's three
// bring the table to 11. The slots must keep this order.
struct IAttributeListVtbl {
    FUnknownVtbl unknown;
    tresult (*setInt)(IAttributeList* self, AttrID id, int64 value);
    tresult (*getInt)(IAttributeList* self, AttrID id, int64* value);
    tresult (*setFloat)(IAttributeList* self, AttrID id, double value);
    tresult (*getFloat)(IAttributeList* self, AttrID id, double* value);
    tresult (*setString)(IAttributeList* self, AttrID id, const TChar* string);
    // The size is in bytes, not characters: a buffer of 128 TChar units is passed as 256.
    tresult (*getString)(IAttributeList* self, AttrID id, TChar* string, uint32 sizeInBytes);
    tresult (*setBinary)(IAttributeList* self, AttrID id, const void* data, uint32 sizeInBytes);
    // Unlike getString this fills no caller buffer but hands back an address and a length. Copy
    // the bytes if they must outlive the list or a later change to the entry.
    tresult (*getBinary)(IAttributeList* self, AttrID id, const void** data, uint32* sizeInBytes);
};
static_assert(sizeof(IAttributeListVtbl) == 11 * sizeof(void*));

struct IAttributeList {
    static constexpr Tuid iid = make_tuid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
    const IAttributeListVtbl* vtbl;

    tresult setInt(AttrID id, int64 v) { return vtbl->setInt(this, id, v); }
    tresult getInt(AttrID id, int64* v) { return vtbl->getInt(this, id, v); }
    tresult setFloat(AttrID id, double v) { return vtbl->setFloat(this, id, v); }
    tresult getFloat(AttrID id, double* v) { return vtbl->getFloat(this, id, v); }
    tresult setString(AttrID id, const TChar* s) { return vtbl->setString(this, id, s); }
    tresult getString(AttrID id, TChar* s, uint32 bytes) { return vtbl->getString(this, id, s, bytes); }
    tresult setBinary(AttrID id, const void* d, uint32 bytes) { return vtbl->setBinary(this, id, d, bytes); }
    tresult getBinary(AttrID id, const void** d, uint32* bytes) { return vtbl->getBinary(this, id, d, bytes); }
};

struct IMessage;
// None of these functions returns a tresult, so a caller learns of a failure only through the
// returned pointers, and from setMessageID not at all.
struct IMessageVtbl {
    FUnknownVtbl unknown;
    FIDString (*getMessageID)(IMessage* self);
    void (*setMessageID)(IMessage* self, FIDString id);
    IAttributeList* (*getAttributes)(IMessage* self);
};
static_assert(sizeof(IMessageVtbl) == 6 * sizeof(void*));

// A message is an id naming its purpose plus an attribute list with the content. The sender sets
// the id and fills the list before passing the message to IConnectionPoint::notify.
struct IMessage {
    static constexpr Tuid iid = make_tuid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
    const IMessageVtbl* vtbl;

    FIDString getMessageID() { return vtbl->getMessageID(this); }
    void setMessageID(FIDString id) { vtbl->setMessageID(this, id); }
    IAttributeList* getAttributes() { return vtbl->getAttributes(this); }
};

struct IConnectionPoint;
// Component and controller each expose a connection point, and connect gives one side the other as
// its peer. Linking both directions takes a call on each side, and disconnect names the same peer
// again to undo it.
struct IConnectionPointVtbl {
    FUnknownVtbl unknown;
    tresult (*connect)(IConnectionPoint* self, IConnectionPoint* other);
    tresult (*disconnect)(IConnectionPoint* self, IConnectionPoint* other);
    tresult (*notify)(IConnectionPoint* self, IMessage* message);
};
static_assert(sizeof(IConnectionPointVtbl) == 6 * sizeof(void*));

struct IConnectionPoint {
    static constexpr Tuid iid = make_tuid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
    const IConnectionPointVtbl* vtbl;

    // These wrappers add no checks of their own: the object and its table must be valid, and the
    // result code is passed on unchanged.
    tresult connect(IConnectionPoint* other) { return vtbl->connect(this, other); }
    tresult disconnect(IConnectionPoint* other) { return vtbl->disconnect(this, other); }
    tresult notify(IMessage* message) { return vtbl->notify(this, message); }
};

}  // namespace kavlo::sys::vst
