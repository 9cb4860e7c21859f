// The editor: IPlugView, the host's IPlugFrame that it asks to be resized through, and the Linux run loop
// through which a view's event handlers and timers are driven on the host's thread.
#pragma once

#include "kavlo/vst3/sys/base.h"

namespace kavlo::sys::vst {

// The rectangle is stored as edges, so the width is right - left and the height bottom - top. A
// view of 800 by 600 at the origin is 0, 0, 800, 600.
struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
    // Compares all four edges, so two rectangles of the same size at different positions are
    // unequal.
    friend bool operator==(const ViewRect&, const ViewRect&) = default;
};
static_assert(sizeof(ViewRect) == 16);

/// The platform type a Linux view is attached with: the parent is an X11 window id.
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
inline constexpr const char* kEditorViewName = "editor";

// The view's table names the frame and the frame's table names the view, so both must be declared
// before either table.
struct IPlugFrame;
struct IPlugView;

// The twelve slots follow FUnknown's three, and their order is the binary contract with the
// plug-in's view.
struct IPlugViewVtbl {
    FUnknownVtbl unknown;
    tresult (*isPlatformTypeSupported)(IPlugView* self, FIDString type);
    // For X11 the window id itself is carried in the pointer value, so parent must not be
    // dereferenced. The view has to be embedded until the matching removed call.
    tresult (*attached)(IPlugView* self, void* parent, FIDString type);
    tresult (*removed)(IPlugView* self);
    tresult (*onWheel)(IPlugView* self, float distance);
    tresult (*onKeyDown)(IPlugView* self, char16_t key, int16 keyCode, int16 modifiers);
    tresult (*onKeyUp)(IPlugView* self, char16_t key, int16 keyCode, int16 modifiers);
    tresult (*getSize)(IPlugView* self, ViewRect* size);
    // Tells the view about a size already decided on, whereas getSize fills the rectangle for the
    // caller.
    tresult (*onSize)(IPlugView* self, ViewRect* newSize);
    tresult (*onFocus)(IPlugView* self, TBool state);
    // The host sets the frame before attached so that the view can ask for a resize or find the
    // run loop early, and clears it with a null pointer at the end.
    tresult (*setFrame)(IPlugView* self, IPlugFrame* frame);
    tresult (*canResize)(IPlugView* self);
    // The rectangle is both input and output: the view may change it to the nearest size it
    // supports, so use the value left there afterwards.
    tresult (*checkSizeConstraint)(IPlugView* self, ViewRect* rect);
};
static_assert(sizeof(IPlugViewVtbl) == 15 * sizeof(void*));

struct IPlugView {
    static constexpr Tuid iid = make_tuid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
    const IPlugViewVtbl* vtbl;

    tresult isPlatformTypeSupported(FIDString type) { return vtbl->isPlatformTypeSupported(this, type); }
    tresult attached(void* parent, FIDString type) { return vtbl->attached(this, parent, type); }
    tresult removed() { return vtbl->removed(this); }
    tresult onWheel(float distance) { return vtbl->onWheel(this, distance); }
    tresult onKeyDown(char16_t key, int16 code, int16 mods) { return vtbl->onKeyDown(this, key, code, mods); }
    tresult onKeyUp(char16_t key, int16 code, int16 mods) { return vtbl->onKeyUp(this, key, code, mods); }
    tresult getSize(ViewRect* size) { return vtbl->getSize(this, size); }
    tresult onSize(ViewRect* size) { return vtbl->onSize(this, size); }
    // Converts the bool to the TBool of the interface, as exactly 1 or 0.
    tresult onFocus(bool state) { return vtbl->onFocus(this, state ? 1 : 0); }
    tresult setFrame(IPlugFrame* frame) { return vtbl->setFrame(this, frame); }
    tresult canResize() { return vtbl->canResize(this); }
    tresult checkSizeConstraint(ViewRect* rect) { return vtbl->checkSizeConstraint(this, rect); }
};

// A resize begins in the view, which calls resizeView with itself and the wanted size. The host
// then adjusts its window and answers with onSize on that view.
struct IPlugFrameVtbl {
    FUnknownVtbl unknown;
    tresult (*resizeView)(IPlugFrame* self, IPlugView* view, ViewRect* newSize);
};
static_assert(sizeof(IPlugFrameVtbl) == 4 * sizeof(void*));

struct IPlugFrame {
    static constexpr Tuid iid = make_tuid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
    const IPlugFrameVtbl* vtbl;

    tresult resizeView(IPlugView* view, ViewRect* size) { return vtbl->resizeView(this, view, size); }
};

namespace linux_ui {

using FileDescriptor = int;
using TimerInterval = uint64;  // milliseconds

struct IEventHandler;
// Called on the host's thread when the descriptor becomes ready. The fd is passed along so that
// one handler can serve several descriptors.
struct IEventHandlerVtbl {
    FUnknownVtbl unknown;
    void (*onFDIsSet)(IEventHandler* self, FileDescriptor fd);
};
static_assert(sizeof(IEventHandlerVtbl) == 4 * sizeof(void*));

struct IEventHandler {
    static constexpr Tuid iid = make_tuid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
    const IEventHandlerVtbl* vtbl;

    void onFDIsSet(FileDescriptor fd) { vtbl->onFDIsSet(this, fd); }
};

struct ITimerHandler;
// The call carries no timer id, so an object registered for several intervals cannot tell which of
// them fired.
struct ITimerHandlerVtbl {
    FUnknownVtbl unknown;
    void (*onTimer)(ITimerHandler* self);
};
static_assert(sizeof(ITimerHandlerVtbl) == 4 * sizeof(void*));

struct ITimerHandler {
    static constexpr Tuid iid = make_tuid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
    const ITimerHandlerVtbl* vtbl;

    void onTimer() { vtbl->onTimer(this); }
};

struct IRunLoop;
// A view on Linux gets this interface by querying its IPlugFrame. Handlers and timers must be
// unregistered before their objects go away, or the loop would call into freed memory.
struct IRunLoopVtbl {
    FUnknownVtbl unknown;
    tresult (*registerEventHandler)(IRunLoop* self, IEventHandler* handler, FileDescriptor fd);
    // Only the handler is named here, not the descriptor it was registered with.
    tresult (*unregisterEventHandler)(IRunLoop* self, IEventHandler* handler);
    tresult (*registerTimer)(IRunLoop* self, ITimerHandler* handler, TimerInterval milliseconds);
    tresult (*unregisterTimer)(IRunLoop* self, ITimerHandler* handler);
};
static_assert(sizeof(IRunLoopVtbl) == 7 * sizeof(void*));

struct IRunLoop {
    static constexpr Tuid iid = make_tuid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
    const IRunLoopVtbl* vtbl;

    tresult registerEventHandler(IEventHandler* h, FileDescriptor fd) {
        return vtbl->registerEventHandler(this, h, fd);
    }
    tresult unregisterEventHandler(IEventHandler* h) { return vtbl->unregisterEventHandler(this, h); }
    // The interval is in milliseconds: 16 gives about 60 calls a second.
    tresult registerTimer(ITimerHandler* h, TimerInterval ms) { return vtbl->registerTimer(this, h, ms); }
    tresult unregisterTimer(ITimerHandler* h) { return vtbl->unregisterTimer(this, h); }
};

}  // namespace linux_ui
}  // namespace kavlo::sys::vst
