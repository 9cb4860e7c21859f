/*
 * Gives an editor worker one set of view operations over a variant that holds a VST 3 or Audio
 * Unit plug-in in a plain, live or stopped form. Each operation finds out which form is held, then
 * acts on that form's view or answers false, null or nothing. VST 3 forms keep the open view, its
 * frame and its attached flag in a slot inside the controller; Audio Unit forms keep an optional
 * Cocoa view beside theirs. A view must be created before it can be attached or sized, and closing
 * empties the slot.
 */
#include "kavlo/isolation/editor_owner.h"

#include <cmath>

#include "kavlo/vst3/hostside/plug_frame.h"

namespace kavlo_isolation::edworker {

namespace {

namespace vst = kavlo::sys::vst;
using kavlo::controller::ControllerInner;
using kavlo::controller::OpenView;

// Merges several lambdas into one visitor by inheriting their call operators, so std::visit picks
// one by the type held.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

/// The Audio Unit view of an Audio Unit form, after forwarding what the audio side changed.
std::optional<kavlo::audio_unit::CocoaView>* audio_unit_view(EditorControllerOwner::Value& value) {
    if (auto* plain = std::get_if<AudioUnitOwner>(&value)) {
        return &plain->view;
    }
    // Because of this forwarding, even a query such as has_created_view has a side effect on a
    // live Audio Unit.
    if (auto* live = std::get_if<AudioUnitRealtimeOwner>(&value)) {
        live->controller.sync_automation_notifications();
        return &live->view;
    }
    return nullptr;
}

// Null means the owner is not a VST 3 form; a pointer to an empty optional means it is one with no
// view open. Callers rely on the difference to choose their branch.
std::optional<OpenView>* vst3_view(EditorControllerOwner& owner) {
    ControllerInner* inner = owner.vst3_inner();
    return inner != nullptr ? &inner->view() : nullptr;
}

}  // namespace

bool EditorControllerOwner::is_vst3() const {
    return std::holds_alternative<Vst3Owner>(value_) || std::holds_alternative<Vst3RealtimeOwner>(value_) ||
           std::holds_alternative<Vst3StoppedOwner>(value_);
}

bool EditorControllerOwner::is_audio_unit() const {
    return std::holds_alternative<AudioUnitOwner>(value_) || std::holds_alternative<AudioUnitRealtimeOwner>(value_);
}

bool EditorControllerOwner::stopped() const {
    if (std::holds_alternative<Vst3StoppedOwner>(value_)) {
        return true;
    }
    // A stopped Audio Unit has no type of its own: it stays in the live form and counts as stopped
    // once engine_home is set.
    const auto* live = std::get_if<AudioUnitRealtimeOwner>(&value_);
    return live != nullptr && live->engine_home;
}

// The generic lambda catches only the remaining forms, since overload resolution prefers an exact
// non-template match.
ControllerInner* EditorControllerOwner::vst3_inner() {
    return std::visit(Overloaded{[](Vst3Owner& o) -> ControllerInner* { return &o.controller.inner(); },
                                 [](Vst3RealtimeOwner& o) -> ControllerInner* { return &o.controller.inner(); },
                                 [](Vst3StoppedOwner& o) -> ControllerInner* { return &o.controller.inner(); },
                                 [](auto&) -> ControllerInner* { return nullptr; }},
                      value_);
}

bool EditorControllerOwner::has_created_view() {
    if (auto* view = vst3_view(*this)) {
        return view->has_value();
    }
    auto* view = audio_unit_view(value_);
    return view != nullptr && view->has_value();
}

bool EditorControllerOwner::create_view() {
    // A stopped owner refuses here even if it still holds a view from before.
    if (stopped()) {
        return false;
    }
    if (auto* live = std::get_if<Vst3RealtimeOwner>(&value_)) {
        return static_cast<bool>(live->controller.open_view());
    }
    if (auto* plain = std::get_if<Vst3Owner>(&value_)) {
        ControllerInner& inner = plain->controller.inner();
        if (inner.view()) {
            return true;
        }
        // createView returns a reference the caller already owns, so it is adopted, not counted
        // again.
        auto view = vst::Ref<vst::IPlugView>::adopt(inner.controller()->createView(vst::kEditorViewName));
        if (!view) {
            return false;
        }
        // The frame is stored now but reaches the view only in attach_view.
        inner.view() = OpenView{std::move(view), kavlo::hostside::plug_frame::make_plug_frame(), false};
        return true;
    }
    if (auto* plain = std::get_if<AudioUnitOwner>(&value_)) {
        if (!plain->view) {
            plain->view = kavlo::audio_unit::CocoaView::create(plain->controller.unit());
        }
        return plain->view.has_value();
    }
    if (auto* live = std::get_if<AudioUnitRealtimeOwner>(&value_)) {
        // This path does not go through audio_unit_view, so it forwards the pending changes
        // itself.
        live->controller.sync_automation_notifications();
        if (!live->view) {
            live->view = kavlo::audio_unit::CocoaView::create(live->unit);
        }
        return live->view.has_value();
    }
    return false;
}

bool EditorControllerOwner::view_resizable() {
    auto* view = vst3_view(*this);
    return view != nullptr && view->has_value() && (*view)->view->canResize() == vst::kResultTrue;
}

bool EditorControllerOwner::attach_view(std::uint64_t parent) {
    if (auto* slot = vst3_view(*this)) {
        if (!slot->has_value() || (*slot)->attached) {
            return false;
        }
        OpenView& open = **slot;
        if (open.view->isPlatformTypeSupported(vst::kPlatformTypeX11EmbedWindowID) != vst::kResultTrue) {
            return false;
        }
        // The frame goes in before attached(), because a plug-in may ask for a resize while it is
        // being attached.
        if (open.view->setFrame(open.frame->frame()) != vst::kResultTrue) {
            return false;
        }
        // The parent is an X11 window ID carried in a pointer-sized value, not an address to
        // dereference.
        void* window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent));
        if (open.view->attached(window, vst::kPlatformTypeX11EmbedWindowID) != vst::kResultTrue) {
            // The view stays in its slot, unattached and without a frame, so attaching can be
            // tried again.
            open.view->setFrame(nullptr);
            return false;
        }
        open.attached = true;
        return true;
    }
    // An Audio Unit's view is a Cocoa view, which cannot be embedded into an X11 window.
    return false;
}

void EditorControllerOwner::close_view() {
    if (auto* slot = vst3_view(*this)) {
        // The slot is emptied before the plug-in is called, so a nested call finds no view. The
        // local copy keeps view and frame alive until removed() and setFrame(nullptr) have
        // returned.
        if (std::optional<OpenView> open = std::exchange(*slot, std::nullopt); open && open->view) {
            if (open->attached) {
                open->view->removed();
                open->view->setFrame(nullptr);
            }
        }
        return;
    }
    if (auto* view = audio_unit_view(value_)) {
        view->reset();
    }
}

bool EditorControllerOwner::set_view_size(ViewRect rect) {
    if (auto* slot = vst3_view(*this)) {
        return slot->has_value() && (*slot)->view->onSize(&rect) == vst::kResultTrue;
    }
    // An Audio Unit view takes only a size with room in it.
    auto* view = audio_unit_view(value_);
    // The size is only checked, not passed on: 0, 0, 400, 300 is accepted, while left 10 with
    // right 10 is refused.
    return view != nullptr && view->has_value() && rect.right > rect.left && rect.bottom > rect.top;
}

std::optional<ViewRect> EditorControllerOwner::view_size() {
    if (auto* slot = vst3_view(*this)) {
        ViewRect rect{};
        if (slot->has_value() && (*slot)->view->getSize(&rect) == vst::kResultTrue) {
            return rect;
        }
    }
    return std::nullopt;
}

std::optional<ViewRect> EditorControllerOwner::take_pending_resize() {
    auto* slot = vst3_view(*this);
    if (slot == nullptr || !slot->has_value()) {
        return std::nullopt;
    }
    auto& frame = *(*slot)->frame;
    if (!frame.resize_requested) {
        return std::nullopt;
    }
    // Clearing the flag hands each request out once; the next call returns nothing until the flag
    // is set again.
    frame.resize_requested = false;
    return frame.requested_size;
}

// VST 3 forms answer false. A stopped Audio Unit is not refused here, as it still holds the live
// form.
bool EditorControllerOwner::set_audio_unit_parameter(const kavlo::audio_unit::AudioUnitParameterAddress& address,
                                                     float value) {
    if (auto* plain = std::get_if<AudioUnitOwner>(&value_)) {
        return plain->controller.set_parameter(address, value);
    }
    if (auto* live = std::get_if<AudioUnitRealtimeOwner>(&value_)) {
        return live->controller.set_parameter(address, value);
    }
    return false;
}

}  // namespace kavlo_isolation::edworker
