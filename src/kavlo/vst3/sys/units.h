// Units and program lists: IUnitInfo on the controller, IUnitHandler on the host's component handler.
#pragma once

#include "kavlo/vst3/sys/base.h"
#include "kavlo/vst3/sys/component.h"
#include "kavlo/vst3/sys/stream.h"

namespace kavlo::sys::vst {

using UnitID = int32;
using ProgramListID = int32;
// Units form a tree by parentUnitId. The root has id 0, and -1 stands for no parent, so 0 must not
// be used to mean that none is set.
inline constexpr UnitID kRootUnitId = 0;
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;

// The name takes 256 bytes in place, so 4 + 4 + 256 + 4 gives 268. programListId is
// kNoProgramListId when the unit has no programs.
struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};
static_assert(sizeof(UnitInfo) == 268);

// programCount is the bound for the programIndex passed to getProgramName: a list of 128 programs
// has indices 0 to 127.
struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 programCount;
};
static_assert(sizeof(ProgramListInfo) == 264);

struct IUnitInfo;
// All twelve slots must be present even though IUnitInfo wraps only the first five, since a
// missing one would move those after it and fail the size check of 15.
struct IUnitInfoVtbl {
    FUnknownVtbl unknown;
    int32 (*getUnitCount)(IUnitInfo* self);
    // Units and lists are enumerated by index, which is separate from their ids: the record filled
    // here supplies the id that other calls expect.
    tresult (*getUnitInfo)(IUnitInfo* self, int32 unitIndex, UnitInfo* info);
    int32 (*getProgramListCount)(IUnitInfo* self);
    tresult (*getProgramListInfo)(IUnitInfo* self, int32 listIndex, ProgramListInfo* info);
    // The list is named by its id and the program by its index. name has no size argument, so the
    // caller must provide a full String128 of 128 units.
    tresult (*getProgramName)(IUnitInfo* self, ProgramListID listId, int32 programIndex, TChar* name);
    tresult (*getProgramInfo)(IUnitInfo* self, ProgramListID listId, int32 programIndex, const char* attributeId,
                              TChar* attributeValue);
    tresult (*hasProgramPitchNames)(IUnitInfo* self, ProgramListID listId, int32 programIndex);
    tresult (*getProgramPitchName)(IUnitInfo* self, ProgramListID listId, int32 programIndex, int16 midiPitch,
                                   TChar* name);
    UnitID (*getSelectedUnit)(IUnitInfo* self);
    tresult (*selectUnit)(IUnitInfo* self, UnitID unitId);
    tresult (*getUnitByBus)(IUnitInfo* self, MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                            UnitID* unitId);
    // The second argument is either a program list id or a unit id. For a unit, programIndex is
    // -1, as no program is addressed.
    tresult (*setUnitProgramData)(IUnitInfo* self, int32 listOrUnitId, int32 programIndex, IBStream* data);
};
static_assert(sizeof(IUnitInfoVtbl) == 15 * sizeof(void*));

struct IUnitInfo {
    static constexpr Tuid iid = make_tuid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
    const IUnitInfoVtbl* vtbl;

    int32 getUnitCount() { return vtbl->getUnitCount(this); }
    tresult getUnitInfo(int32 index, UnitInfo* info) { return vtbl->getUnitInfo(this, index, info); }
    int32 getProgramListCount() { return vtbl->getProgramListCount(this); }
    // To list program names, take each record from here and pass its id to getProgramName with
    // each index below programCount.
    tresult getProgramListInfo(int32 index, ProgramListInfo* info) {
        return vtbl->getProgramListInfo(this, index, info);
    }
    tresult getProgramName(ProgramListID list, int32 program, TChar* name) {
        return vtbl->getProgramName(this, list, program, name);
    }
};

struct IUnitHandler;
// The calls go the other way from IUnitInfo: the plug-in's controller tells the host that a
// selection or a program list has changed, so that the host can read it again.
struct IUnitHandlerVtbl {
    FUnknownVtbl unknown;
    tresult (*notifyUnitSelection)(IUnitHandler* self, UnitID unitId);
    // A programIndex of -1 means that the whole list has changed and not a single program.
    tresult (*notifyProgramListChange)(IUnitHandler* self, ProgramListID listId, int32 programIndex);
};
static_assert(sizeof(IUnitHandlerVtbl) == 5 * sizeof(void*));

struct IUnitHandler {
    static constexpr Tuid iid = make_tuid(0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56);
    const IUnitHandlerVtbl* vtbl;

    tresult notifyUnitSelection(UnitID unit) { return vtbl->notifyUnitSelection(this, unit); }
    // The id comes from ProgramListInfo::id, not from the list's position in the enumeration.
    tresult notifyProgramListChange(ProgramListID list, int32 program) {
        return vtbl->notifyProgramListChange(this, list, program);
    }
};

}  // namespace kavlo::sys::vst
