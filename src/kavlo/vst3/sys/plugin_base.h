// The plug-in's entry objects: the factory that lists and creates classes, and IPluginBase, which every
// component and controller derives from.
#pragma once

#include "kavlo/vst3/sys/base.h"

namespace kavlo::sys::vst {

struct IPluginBase;
// These two slots follow FUnknown's three, and tables of derived interfaces continue after them.
// Changing the order or number here would shift the slots of those interfaces too.
struct IPluginBaseVtbl {
    FUnknownVtbl unknown;
    tresult (*initialize)(IPluginBase* self, FUnknown* context);
    tresult (*terminate)(IPluginBase* self);
};
static_assert(sizeof(IPluginBaseVtbl) == 5 * sizeof(void*));

// initialize comes before other use of the object and terminate before its last release. The
// context is the host's object, from which interfaces such as IHostApplication can be queried.
struct IPluginBase {
    static constexpr Tuid iid = make_tuid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
    const IPluginBaseVtbl* vtbl;

    tresult initialize(FUnknown* context) { return vtbl->initialize(this, context); }
    tresult terminate() { return vtbl->terminate(this); }
};

/// The IPluginBase view of an interface derived from it (the same address).
template <class I>
[[nodiscard]] IPluginBase* plugin_base(I* object) {
    return reinterpret_cast<IPluginBase*>(object);
}

inline constexpr std::size_t kFactoryVendorBytes = 64;
inline constexpr std::size_t kFactoryUrlBytes = 256;
inline constexpr std::size_t kFactoryEmailBytes = 128;
inline constexpr std::size_t kClassCategoryBytes = 32;
inline constexpr std::size_t kClassNameBytes = 64;
inline constexpr std::size_t kClassSubCategoriesBytes = 128;
inline constexpr std::size_t kClassVendorBytes = 64;
inline constexpr std::size_t kClassVersionBytes = 64;

// Text is stored in place in fixed fields, so the record has no pointers to free: 64 + 256 + 128
// bytes of text and 4 of flags make 452.
struct PFactoryInfo {
    char vendor[kFactoryVendorBytes];
    char url[kFactoryUrlBytes];
    char email[kFactoryEmailBytes];
    int32 flags;
};
static_assert(sizeof(PFactoryInfo) == 452);

// The largest int32, used as a cardinality that sets no practical limit on the number of
// instances.
inline constexpr int32 kManyInstances = 0x7FFFFFFF;

// cid holds 16 raw bytes and is no string, while category and name are text fields whose reader
// must stop at the field size if there is no zero.
struct PClassInfo {
    char cid[16];
    int32 cardinality;
    char category[kClassCategoryBytes];
    char name[kClassNameBytes];
};
static_assert(sizeof(PClassInfo) == 116);
static_assert(offsetof(PClassInfo, category) == 20);

// The first 116 bytes match PClassInfo field for field. classFlags then takes offsets 116 to 119,
// which puts subCategories at 120.
struct PClassInfo2 {
    char cid[16];
    int32 cardinality;
    char category[kClassCategoryBytes];
    char name[kClassNameBytes];
    uint32 classFlags;
    char subCategories[kClassSubCategoriesBytes];
    char vendor[kClassVendorBytes];
    char version[kClassVersionBytes];
    char sdkVersion[kClassVersionBytes];
};
static_assert(sizeof(PClassInfo2) == 440);
static_assert(offsetof(PClassInfo2, subCategories) == 120);

/// Class categories as published.
inline constexpr const char* kAudioModuleClass = "Audio Module Class";
// Categories are matched by content, so compare the characters with the category field and not the
// pointers.
inline constexpr const char* kComponentControllerClass = "Component Controller Class";

struct IPluginFactory;
// countClasses gives the bound for getClassInfo, whose records supply the cid that createInstance
// takes.
struct IPluginFactoryVtbl {
    FUnknownVtbl unknown;
    tresult (*getFactoryInfo)(IPluginFactory* self, PFactoryInfo* info);
    int32 (*countClasses)(IPluginFactory* self);
    tresult (*getClassInfo)(IPluginFactory* self, int32 index, PClassInfo* info);
    // Although typed as FIDString, cid and iid point at 16 raw id bytes here. On success obj
    // receives a reference that the caller must release.
    tresult (*createInstance)(IPluginFactory* self, FIDString cid, FIDString iid, void** obj);
};
static_assert(sizeof(IPluginFactoryVtbl) == 7 * sizeof(void*));

struct IPluginFactory {
    static constexpr Tuid iid = make_tuid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
    const IPluginFactoryVtbl* vtbl;

    tresult getFactoryInfo(PFactoryInfo* info) { return vtbl->getFactoryInfo(this, info); }
    int32 countClasses() { return vtbl->countClasses(this); }
    tresult getClassInfo(int32 index, PClassInfo* info) { return vtbl->getClassInfo(this, index, info); }
    tresult createInstance(FIDString cid, FIDString id, void** obj) { return vtbl->createInstance(this, cid, id, obj); }
};

struct IPluginFactory2;
// The whole IPluginFactory table is embedded first, so its seven slots keep their positions and
// getClassInfo2 becomes the eighth. This is what lets a version 2 factory also serve as an
// IPluginFactory.
struct IPluginFactory2Vtbl {
    IPluginFactoryVtbl factory;
    tresult (*getClassInfo2)(IPluginFactory2* self, int32 index, PClassInfo2* info);
};
static_assert(sizeof(IPluginFactory2Vtbl) == 8 * sizeof(void*));

struct IPluginFactory2 {
    static constexpr Tuid iid = make_tuid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    const IPluginFactory2Vtbl* vtbl;

    // Only the added call is wrapped here. The inherited ones are reached through vtbl->factory or
    // an IPluginFactory pointer to the same object.
    tresult getClassInfo2(int32 index, PClassInfo2* info) { return vtbl->getClassInfo2(this, index, info); }
};

/// The entry points a Linux module exports.
using ModuleEntryFunction = bool (*)(void* shared_library_handle);
using ModuleExitFunction = bool (*)();
using GetPluginFactoryFunction = IPluginFactory* (*)();

}  // namespace kavlo::sys::vst
