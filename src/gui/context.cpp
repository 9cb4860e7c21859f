/*
 * Runs an immediate-mode frame: begin_frame turns raw events into pointer and key state, the body
 * calls interact, add_shape and record_widget as it draws, and end_frame settles focus and returns
 * the shapes sorted back to front. Hit testing reads the rectangles of the previous frame, because
 * those of the current one are complete only after its body has run. Memory carries focus, the
 * open popup, area rectangles and the layer order from frame to frame. The repaint deadline and
 * the wake callback sit behind a mutex, so that handles can ask for a frame from other threads.
 */
#include "gui/context.h"

#include <chrono>
#include <cmath>
#include <mutex>

#include "base/overloaded.h"
#include "gui/area.h"
#include "gui/frame.h"
#include "gui/frame_state.h"
#include "gui/popup.h"
#include "gui/tessellator.h"
#include "gui/texture_manager.h"
#include "gui/ui.h"
#include "gui/widgets.h"

namespace gui {

// ---- repaint from any thread

struct RepaintHandle::Shared {
    std::mutex mutex;
    // The earliest frame asked for through a handle; end_frame turns it into a delay and clears
    // it.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::function<void(double)> wake;
};

void RepaintHandle::request_repaint() const {
    request_repaint_after(0);
}

void RepaintHandle::request_repaint_after(double seconds) const {
    if (!shared_) {
        return;
    }
    std::function<void(double)> wake;
    {
        std::lock_guard lock(shared_->mutex);
        auto at = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                         std::chrono::duration<double>(std::max(0.0, seconds)));
        // The earliest request wins: asking for 5 seconds while one for 2 is pending changes
        // nothing.
        if (!shared_->deadline || at < *shared_->deadline) {
            shared_->deadline = at;
        }
        // Copied under the lock but called after it is released, so the callback can itself ask
        // for a repaint without locking the same mutex twice.
        wake = shared_->wake;
    }
    if (wake) {
        wake(seconds);
    }
}

// ---- memory

void Memory::request_focus(Id id) {
    focus_ = id;
    // Marks the focus as asked for in this frame. That keeps end_frame from dropping it when the
    // widget has not been drawn yet, and keeps Tab from moving it on.
    focus_requested_ = id;
}

void Memory::surrender_focus(Id id) {
    // Only the holder can give focus up, so a late call from another widget does no harm to the
    // present one.
    if (focus_ == id) {
        focus_.reset();
        focus_surrendered_ = true;
    }
}

void Memory::set_focus_lock_filter(Id id, EventFilter filter) {
    // The filter is accepted only from the widget that holds focus, so focus has to be requested
    // first. Its tab flag is read in begin_frame and its escape flag in take_focus_turn.
    if (focus_ == id) {
        focus_lock_id_ = id;
        focus_lock_filter_ = filter;
    }
}

void Memory::open_popup_id(Id popup) {
    open_popup_ = popup;
    // Opening counts as showing for this frame; otherwise end_frame would close the popup before
    // its owner had a chance to draw it.
    popup_shown_this_frame_ = true;
}
void Memory::close_popup() {
    open_popup_.reset();
}
// The owner calls this in each frame the popup stays up, since begin_frame clears the flag and
// end_frame closes a popup without it.
void Memory::keep_popup_open(Id popup) {
    if (open_popup_ == popup) {
        popup_shown_this_frame_ = true;
    }
}

std::optional<Rect> Memory::area_rect(Id id) const {
    auto it = areas_.find(id);
    if (it == areas_.end()) {
        return std::nullopt;
    }
    return it->second;
}
void Memory::set_area_rect(Id id, Rect r) {
    areas_[id] = r;
}

void Memory::move_to_top(LayerId layer) {
    // Removing the layer first keeps it in the list once. The end of the list is the front, but
    // only among layers of the same Order, which is compared first.
    std::erase(layer_order_, layer);
    layer_order_.push_back(layer);
}

void Memory::begin_frame(const InputState& input) {
    // Kept beside focus_, which may change during the frame, so that Tab steps and the check for a
    // focus change can refer to the starting point.
    focus_at_frame_start_ = focus_;
    focus_requested_.reset();
    focus_surrendered_ = false;
    last_focusable_.reset();
    focusables_.clear();
    popup_shown_this_frame_ = false;
    layers_used_.clear();
    focus_next_ = false;
    focus_previous_ = false;
    // The test of focus_ itself is needed because two empty optionals compare equal, and a stale
    // filter would then swallow Tab while nothing has focus.
    bool locked_tab = focus_ && focus_lock_id_ == focus_ && focus_lock_filter_.tab;
    for (const auto& e : input.events) {
        if (auto k = std::get_if<event::Key>(&e); k && k->pressed && k->key == Key::Tab && !locked_tab) {
            if (k->modifiers.shift) {
                focus_previous_ = true;
            } else {
                focus_next_ = true;
            }
        }
    }
    if (focus_lock_id_ != focus_) {
        focus_lock_id_.reset();
    }
}

void Memory::end_frame() {
    // A popup whose owner did not show it this frame is closed.
    if (open_popup_ && !popup_shown_this_frame_) {
        open_popup_.reset();
    }
    // The layer order keeps only layers that were used recently.
    std::erase_if(layer_order_, [this](const LayerId& l) {
        // A layer that goes unused for a single frame loses its place and is appended again, in
        // front of its peers, when it returns.
        return std::find(layers_used_.begin(), layers_used_.end(), l) == layers_used_.end();
    });
    for (const auto& l : layers_used_) {
        if (std::find(layer_order_.begin(), layer_order_.end(), l) == layer_order_.end()) {
            layer_order_.push_back(l);
        }
    }
    // Tab past the last focusable widget wraps to the first.
    if (focus_next_ && !focusables_.empty() && (!focus_ || focus_ == focusables_.back()) && !focus_requested_) {
        // Take widgets A, B, C. From C no later widget can claim the focus, so it goes to A here.
        // From B, C has already requested it, and the test of focus_requested_ stops a second jump
        // to A. Tab with no focus also starts at A.
        focus_ = focusables_.front();
    }
    if (focus_previous_ && !focusables_.empty() && !focus_ && !focus_requested_) {
        // With nothing focused, Shift+Tab enters the order from its end.
        focus_ = focusables_.back();
    }
    // Focus on a widget that no longer exists is dropped.
    if (focus_ && std::find(focusables_.begin(), focusables_.end(), *focus_) == focusables_.end() &&
        focus_requested_ != focus_) {
        // The exemption for a requested focus lasts one frame, because begin_frame clears the
        // request; the widget has to be drawn by the next frame to keep it.
        focus_.reset();
    }
}

// ---- context

namespace {
// A value on its way from `from` to `target`, timed in seconds of input time from `start`.
struct Animation {
    float value = 0;
    float target = 0;
    float from = 0;
    double start = 0;
    float duration = 0;
};
}  // namespace

struct Context::Impl {
    std::shared_ptr<const Style> style = std::make_shared<Style>();
    std::unique_ptr<Fonts> fonts;
    std::optional<FontDefinitions> pending_fonts;
    Memory memory;
    InputState input;
    // The frame being built. begin_frame moves it into `previous`, so lookups by position always
    // have a complete set of rectangles to search.
    FrameState frame;
    FrameState previous;
    // Shapes of each layer in the order they were added. ShapeIdx values index these lists, so
    // entries are replaced in place and not removed during a frame.
    std::map<LayerId, std::vector<ClippedShape>> layers;
    std::shared_ptr<TextureManager> textures = std::make_shared<TextureManager>();
    // Shared ownership lets a RepaintHandle outlive the context.
    std::shared_ptr<RepaintHandle::Shared> repaint = std::make_shared<RepaintHandle::Shared>();
    PlatformOutput output;
    std::uint64_t frame_nr = 0;
    Rect available;
    // Seconds until the next frame is wanted; infinity means none is.
    double repaint_delay = std::numeric_limits<double>::infinity();
    std::unordered_map<Id, Animation> animations;
    std::unordered_map<Id, Response> previous_responses;
    std::unordered_map<Id, Response> responses;
    std::optional<Id> active_id;  // the widget a pointer button went down on
    std::optional<PointerButton> active_button;
    bool active_dragging = false;       // the active press has become a drag
    std::optional<Id> drag_started_id;  // set on the frame a drag starts
    std::optional<Id> top_interactive;  // topmost interactive widget under the pointer at the last frame
    std::optional<LayerId> top_layer;   // topmost layer under the pointer at the last frame
    // Tested at the press position, which can differ from where the pointer ended up if it moved
    // again within the same frame.
    std::optional<LayerId> top_layer_at_press;
    std::optional<Id> top_interactive_at_press;
    /// When each hovered widget became hovered, this frame and the last.
    std::unordered_map<Id, double> hover_started;
    std::unordered_map<Id, double> previous_hover_started;
    double last_pointer_move = 0;
    // Events that begin_frame could not apply in this frame; end_frame hands them back to the
    // caller.
    std::vector<Event> unconsumed;
    bool text_input_focused = false;
    std::optional<Id> popup_at_frame_start;

    std::optional<LayerId> layer_at(Vec2 pos, const FrameState& fs) const {
        // Later layers in the order lie on top; a modal blocks everything below its own order.
        std::optional<LayerId> best;
        auto rank = [this](const LayerId& l) {
            auto it = std::find(memory.layer_order_.begin(), memory.layer_order_.end(), l);
            // Compared as a pair, Order first and raise position second. A layer not yet in the
            // order gets the list's length as its position and so ranks in front of its peers.
            return std::pair{int(l.order), int(it - memory.layer_order_.begin())};
        };
        for (const auto& [layer, rect] : fs.layer_rects) {
            if (!rect.contains(pos)) {
                continue;
            }
            // On equal rank the rectangle registered later wins.
            if (!best || rank(layer) >= rank(*best)) {
                best = layer;
            }
        }
        return best.value_or(LayerId::background());
    }

    /// Widgets are hovered only in the topmost layer under the pointer, and the active widget always is.
    void hover(Response& r, bool blocked_by_modal) const {
        if (auto pos = input.hover_pos(); pos && r.interact_rect.contains(*pos) && !blocked_by_modal) {
            // In the first frame there are no earlier rectangles to test against, so widgets of
            // background order are accepted without a match of layers.
            bool top = !top_layer || *top_layer == r.layer || (frame_nr <= 1 && r.layer.order == Order::Background);
            r.contains_pointer = top;
            if (top) {
                // Another widget lay on top here in the last frame. A widget that was not in that
                // frame is exempt, since the hit test could not have found it.
                bool covered = r.sense.interactive() && top_interactive && *top_interactive != r.id &&
                               previous.widget_index.contains(r.id);
                // A drag in progress elsewhere suppresses hover; a press that has not become a
                // drag does not.
                bool busy_elsewhere = active_id && *active_id != r.id && (active_dragging);
                r.hovered_ = !covered && !busy_elsewhere;
            }
        }
        // The pointer may leave a widget during a press or drag, and the widget still has to look
        // and act as the one being used.
        if (active_id == r.id) {
            r.hovered_ = true;
        }
    }

    /// A press on the widget, topmost where it went down, makes it the active one.
    void activate_on_press(const Response& r, bool blocked_by_modal) {
        const InputState& in = input;
        if (r.sense.interactive() && in.any_pressed() && in.pointer.press_origin && !blocked_by_modal &&
            r.interact_rect.contains(*in.pointer.press_origin)) {
            bool top = (!top_layer_at_press || *top_layer_at_press == r.layer) &&
                       (!top_interactive_at_press || *top_interactive_at_press == r.id ||
                        !previous.widget_index.contains(r.id));
            // If several widgets pass the test, which new ones can, the one drawn last keeps the
            // press because it overwrites active_id.
            if (top) {
                active_id = r.id;
                active_dragging = false;
                // With no click to tell apart from a drag, the drag starts at the press itself. A
                // widget that senses both waits for begin_frame to see a decided drag.
                if (r.sense.drags && !r.sense.clicks) {
                    active_dragging = true;
                    drag_started_id = r.id;
                }
            }
        }
    }

    /// The active widget's button state, clicks and drag.
    void read_active_pointer(Response& r) const {
        const InputState& in = input;
        int b = int(active_button.value_or(PointerButton::Primary));
        r.is_pointer_button_down_on_ = in.pointer.down[b] || in.pointer.pressed[b];
        r.interact_pointer_pos_ = in.interact_pos();
        // The pointer has to be over the widget at the release too, so sliding off before letting
        // go cancels the click. A missing position is replaced by a point far outside.
        if (r.sense.clicks && in.pointer.clicked[b] &&
            r.interact_rect.contains(in.interact_pos().value_or(Vec2{-1e9, -1e9}))) {
            r.clicked_[b] = true;
            // The tests are for equality, so a third click reports a click and a triple click but
            // not another double click.
            if (in.pointer.click_count[b] == 2) {
                r.double_clicked_[b] = true;
            }
            if (in.pointer.click_count[b] == 3) {
                r.triple_clicked_[b] = true;
            }
        }
        if (r.sense.drags && active_dragging) {
            r.dragged_ = in.pointer.down[b];
            r.drag_started_ = drag_started_id == r.id;
            // The release frame reports the stop and no longer a drag. The widget sees it because
            // active_id is cleared only in end_frame.
            if (in.pointer.released[b]) {
                r.drag_stopped_ = true;
                r.dragged_ = false;
            }
        }
        if (in.pointer.released[b] && !in.pointer.down[b]) {
            r.is_pointer_button_down_on_ = false;
        }
        // A drag that started and ended within this frame.
        if (r.sense.drags && in.pointer.released[b] && drag_started_id == r.id) {
            r.drag_stopped_ = true;
        }
    }

    /// A focusable widget's turn in the focus order: Tab and Shift+Tab move focus past it, and the focused one
    /// takes Enter or Space as a click and gives focus up on Escape.
    void take_focus_turn(Response& r) {
        const Id id = r.id;
        Memory& mem = memory;
        // Forward: the focusable widget drawn just before this one held focus at the start of the
        // frame, so this is its successor. A focus requested earlier in the frame takes precedence
        // over Tab.
        if (mem.focus_next_ && mem.last_focusable_ && mem.focus_at_frame_start_ == mem.last_focusable_ &&
            !mem.focus_requested_) {
            mem.request_focus(id);
        }
        // Backward: this widget held focus, so it goes to the one drawn before it. That one has
        // already had its turn, so it first acts on the focus in the next frame.
        if (mem.focus_previous_ && mem.focus_at_frame_start_ == id && mem.last_focusable_ && !mem.focus_requested_) {
            mem.request_focus(*mem.last_focusable_);
        }
        // Set after both tests above, which need the id of the preceding widget.
        mem.last_focusable_ = id;
        mem.focusables_.push_back(id);
        if (mem.focus_ == id) {
            // Enter and Space belong to the text in a text field. The field's id has to be in this
            // frame's set before its interact call for that to hold.
            bool text_input = frame.text_input_ids.contains(id);
            if (r.sense.clicks && !text_input) {
                if (input.consume_key({}, Key::Enter) || input.consume_key({}, Key::Space)) {
                    r.fake_primary_click = true;
                }
            }
            bool escape_locked = mem.focus_lock_id_ == id && mem.focus_lock_filter_.escape;
            if (!escape_locked && input.key_pressed(Key::Escape)) {
                mem.surrender_focus(id);
            }
        }
    }

    /// The widget's place in this frame's widget list and its response.
    void record_widget(const Response& r) {
        // Appended in drawing order, which top_widget_at relies on to find the widget on top.
        frame.widget_rects.push_back({r.id, r.layer, r.interact_rect, r.sense, r.enabled});
        frame.widget_index[r.id] = frame.widget_rects.size() - 1;
        responses[r.id] = r;
    }

    std::optional<Id> top_widget_at(Vec2 pos, LayerId layer, const FrameState& fs) const {
        std::optional<Id> best;
        for (const auto& w : fs.widget_rects) {
            if (w.layer != layer || !w.sense.interactive() || !w.enabled) {
                continue;
            }
            if (w.rect.contains(pos)) {
                // No early exit: a later match was drawn over an earlier one, so the last one is
                // the answer.
                best = w.id;
            }
        }
        return best;
    }
};

Context::Context() : impl_(std::make_unique<Impl>()) {
    // Built here so that the pointer is already set when begin_frame or fonts() dereferences it.
    impl_->fonts = std::make_unique<Fonts>(FontDefinitions{});
}
Context::~Context() = default;

FrameState& Context::frame_state() {
    return impl_->frame;
}

const FrameState& Context::previous_frame_state() const {
    return impl_->previous;
}

namespace {

// A streak of clicks counts up to a triple click; a fourth click is a triple click again.
constexpr int kMostCountedClicks = 3;

/// Forgets what the last frame's events did: the movement, presses, releases, clicks, scrolling, zoom and drops.
void reset_frame_input(InputState& in) {
    // State that spans frames is left alone: held buttons and keys, pointer positions, click
    // streaks and the text being composed.
    in.events.clear();
    in.pointer.delta = {};
    in.pointer.pressed = {};
    in.pointer.released = {};
    in.pointer.clicked = {};
    in.pointer.click_count = {};
    in.raw_scroll_delta = {};
    // Zoom events multiply into this factor, so its neutral value is 1 and not 0.
    in.zoom_delta = 1;
    in.dropped_files.clear();
}

/// Whether a button event must wait for the next frame: a second press or release of a button that already
/// changed this frame, or a release of a button pressed and released in it.
bool waits_for_next_frame(const InputState& in, const std::array<bool, kPointerButtonCount>& transitioned,
                          const event::PointerButton& button) {
    const auto bi = std::size_t(button.button);
    // In press, release, press, the first two are applied and the third waits. For a button held
    // since an earlier frame, release then press also stops at the press. Without this a widget
    // could not tell two quick clicks from one.
    if (transitioned[bi] && (button.pressed || in.pointer.released[bi])) {
        return true;
    }
    return !button.pressed && in.pointer.pressed[bi] && in.pointer.released[bi];
}

void apply_pointer_moved(InputState& in, const event::PointerMoved& moved, const Style& style) {
    // Several moves in one frame add up. The first position after the pointer was gone adds
    // nothing, which avoids a jump across the window.
    if (in.pointer.latest_pos) {
        in.pointer.delta += moved.pos - *in.pointer.latest_pos;
    }
    in.pointer.latest_pos = moved.pos;
    if (in.pointer.press_origin &&
        (moved.pos - *in.pointer.press_origin).length() > style.interaction.max_click_distance) {
        // This stays set until the next press, so returning to the origin does not turn a drag
        // back into a click.
        in.pointer.has_moved_too_much_for_a_click = true;
    }
    // PointerGone clears latest_pos but not this position, so a drag keeps its last known place
    // when the pointer leaves.
    in.pointer.interact_pos = moved.pos;
}

/// A release that came soon enough and near enough to its press is a click; one near the last click and soon
/// after it lengthens the streak.
void count_click(InputState& in, std::size_t bi, Vec2 pos, const Style& style, double time) {
    in.pointer.clicked[bi] = true;
    bool near = in.pointer.last_click_pos[bi] &&
                (*in.pointer.last_click_pos[bi] - pos).length() <= style.interaction.max_click_distance;
    // The delay runs from the previous click, not from the first of the streak. Each button has
    // its own streak, time and position.
    if (near && time - in.pointer.last_click_time[bi] <= style.interaction.double_click_delay) {
        in.pointer.click_streak[bi] += 1;
    } else {
        in.pointer.click_streak[bi] = 1;
    }
    in.pointer.click_count[bi] = std::min(in.pointer.click_streak[bi], kMostCountedClicks);
    in.pointer.last_click_time[bi] = time;
    in.pointer.last_click_pos[bi] = pos;
}

void apply_pointer_button(InputState& in, const event::PointerButton& button, const Style& style, double time,
                          std::array<bool, kPointerButtonCount>& transitioned) {
    const auto bi = std::size_t(button.button);
    in.pointer.latest_pos = button.pos;
    in.pointer.interact_pos = button.pos;
    in.modifiers = button.modifiers;
    if (button.pressed) {
        in.pointer.down[bi] = true;
        in.pointer.pressed[bi] = true;
        in.pointer.press_origin = button.pos;
        in.pointer.press_start_time = time;
        in.pointer.has_moved_too_much_for_a_click = false;
        in.pointer.press_button = button.button;
        transitioned[bi] = true;
    } else if (in.pointer.down[bi]) {
        // A release counts only for a button known to be down; a stray one changes neither
        // `released` nor the click count.
        in.pointer.down[bi] = false;
        in.pointer.released[bi] = true;
        if (!in.pointer.has_moved_too_much_for_a_click &&
            time - in.pointer.press_start_time <= style.interaction.max_click_duration) {
            count_click(in, bi, button.pos, style, time);
        }
        transitioned[bi] = true;
    }
}

void apply_key(InputState& in, const event::Key& key) {
    in.modifiers = key.modifiers;
    if (key.pressed) {
        in.keys_down.insert(key.key);
    } else {
        in.keys_down.erase(key.key);
    }
}

/// Applies the events of one frame to the pointer and key state; stops before an event that would make a
/// second press or release of a button already pressed or released this frame, and answers the rest.
std::vector<Event> apply_events(InputState& in, std::vector<Event>& events, const Style& style, double time) {
    reset_frame_input(in);
    // Starts empty for each frame, one flag per button, so that a press of one button does not
    // hold back another.
    std::array<bool, kPointerButtonCount> transitioned{};
    std::size_t i = 0;
    for (; i < events.size(); ++i) {
        Event& e = events[i];
        if (auto b = std::get_if<event::PointerButton>(&e); b && waits_for_next_frame(in, transitioned, *b)) {
            // Everything after this event waits as well, whatever its kind, so that events keep
            // their order. Of press, release, press, move, the last two are returned.
            break;
        }
        std::visit(base::overloaded{
                       [&](const event::PointerMoved& ev) { apply_pointer_moved(in, ev, style); },
                       [&](const event::PointerButton& ev) { apply_pointer_button(in, ev, style, time, transitioned); },
                       [&](const event::PointerGone&) { in.pointer.latest_pos.reset(); },
                       [&](const event::Scroll& ev) { in.raw_scroll_delta += ev.delta; },
                       [&](const event::Zoom& ev) { in.zoom_delta *= ev.factor; },
                       [&](const event::Key& ev) { apply_key(in, ev); },
                       [&](const event::ImePreedit& ev) { in.ime_preedit = ev.text; },
                       [&](const event::ImeCommit&) { in.ime_preedit.clear(); },
                       [&](const event::WindowFocused& ev) {
                           in.focused = ev.focused;
                           if (!ev.focused) {
                               // Keys let go while another window has focus may never be reported
                               // here and would otherwise stay down.
                               in.keys_down.clear();
                           }
                       },
                       [&](const event::FilesDropped& ev) {
                           in.dropped_files = ev.paths;
                           in.files_hovering = false;
                       },
                       [&](const event::FilesHovered& ev) { in.files_hovering = ev.hovering; },
                       [](const auto&) {},
                   },
                   e);
        // Moved only after the visit has read it. Only applied events enter this list, so nothing
        // is seen in two frames.
        in.events.push_back(std::move(e));
    }
    std::vector<Event> rest(std::make_move_iterator(events.begin() + std::ptrdiff_t(i)),
                            std::make_move_iterator(events.end()));
    return rest;
}

}  // namespace

void Context::begin_frame(RawInput raw) {
    Impl& m = *impl_;
    // Fonts are exchanged only here, before anything is laid out, so that one frame never mixes
    // two sets.
    if (m.pending_fonts) {
        m.fonts = std::make_unique<Fonts>(std::move(*m.pending_fonts));
        m.pending_fonts.reset();
    }
    float ppp = raw.pixels_per_point > 0 ? raw.pixels_per_point : 1;
    m.fonts->set_pixels_per_point(ppp);
    // The first frame has no earlier time to measure from and takes a sixtieth of a second.
    double dt = m.frame_nr == 0 ? 1.0 / 60.0 : raw.time - m.input.time;
    // After a pause of 2 seconds the step is still 0.1, and a clock that runs backwards gives 0.
    m.input.unstable_dt = float(std::clamp(dt, 0.0, 0.1));
    m.input.time = raw.time;
    m.input.pixels_per_point = ppp;
    m.input.screen_rect = Rect::from_min_size({0, 0}, raw.screen_size);
    m.input.focused = raw.focused;
    m.input.modifiers = raw.modifiers;
    auto before = m.input.pointer.latest_pos;
    m.unconsumed = apply_events(m.input, raw.events, *m.style, raw.time);
    // Appearing and leaving count as movement too, since optionals are compared. tooltip_due
    // measures the pointer's rest from this time.
    if (m.input.pointer.latest_pos != before) {
        m.last_pointer_move = raw.time;
    }
    if (!m.unconsumed.empty()) {
        m.repaint_delay = 0;
    }

    // Has to come before the hit tests below, which search `previous`.
    m.previous = std::move(m.frame);
    m.frame = FrameState{};
    m.previous_responses = std::move(m.responses);
    m.previous_hover_started = std::move(m.hover_started);
    m.hover_started.clear();
    m.responses.clear();
    m.layers.clear();
    m.output = PlatformOutput{};
    m.available = m.input.screen_rect;
    // A pass that took input is followed by one more: a widget's reaction can change what widgets drawn before
    // it in this pass show. Events left for the next pass need that pass anyway.
    m.repaint_delay = m.unconsumed.empty() && m.input.events.empty() ? std::numeric_limits<double>::infinity() : 0.0;
    // A drag start is reported for one frame only.
    m.drag_started_id.reset();

    // Hit testing against the last frame's layers and widgets.
    if (auto pos = m.input.hover_pos()) {
        m.top_layer = m.layer_at(*pos, m.previous);
        // Searched only within the topmost layer, so a widget in a layer beneath it is never
        // found, even where the top layer has no widget.
        m.top_interactive = m.top_widget_at(*pos, *m.top_layer, m.previous);
    } else {
        m.top_layer.reset();
        m.top_interactive.reset();
    }
    // Saved before a press can clear the focus below.
    const std::optional<Id> focus_before_press = m.memory.focus_;
    if (m.input.any_pressed() && m.input.pointer.press_origin) {
        m.top_layer_at_press = m.layer_at(*m.input.pointer.press_origin, m.previous);
        m.top_interactive_at_press = m.top_widget_at(*m.input.pointer.press_origin, *m.top_layer_at_press, m.previous);
        // A new press ends the old one's claim. The widget under it takes over in its interact
        // call; if none does, there is no active widget.
        m.active_id.reset();
        m.active_dragging = false;
        m.active_button = m.input.pointer.press_button;
        // A press outside the focused widget takes its focus away.
        if (auto f = m.memory.focus_) {
            // A focused widget that was not drawn in the last frame has no rectangle to test and
            // loses focus as well.
            auto it = m.previous_responses.find(*f);
            if (it == m.previous_responses.end() || !it->second.interact_rect.contains(*m.input.pointer.press_origin)) {
                m.memory.focus_.reset();
            }
        }
    }
    // Here a press on a widget that senses clicks and drags becomes a drag; a drag-only widget is
    // already dragging.
    if (m.active_id && m.input.is_decidedly_dragging() && !m.active_dragging) {
        m.active_dragging = true;
        m.drag_started_id = m.active_id;
    }
    m.memory.begin_frame(m.input);
    // A widget whose focus a press elsewhere took away still learns this frame that it lost it, so that a field
    // commits what was typed when the musician clicks somewhere else.
    m.memory.focus_at_frame_start_ = focus_before_press;
    m.popup_at_frame_start = m.memory.open_popup_;
    // The first body therefore runs with the number 1, and 0 means that no frame has begun, which
    // set_fonts relies on.
    ++m.frame_nr;
}

FullOutput Context::end_frame() {
    Impl& m = *impl_;
    // The press ends: a drag stops on release.
    if (m.input.any_released() && !m.input.any_down()) {
        // Done after the body, so the widget has seen the release. While any button is still down
        // the press stays alive.
        m.active_id.reset();
        m.active_dragging = false;
    }
    m.memory.end_frame();
    // A change of focus or of the open popup shows at once.
    if (m.memory.focus_ != m.memory.focus_at_frame_start_ || m.memory.open_popup_ != m.popup_at_frame_start) {
        m.repaint_delay = 0;
    }
    FullOutput out;
    out.platform = std::move(m.output);
    // Copied, not moved, so that widgets() still answers between frames.
    out.platform.widgets = m.frame.records;
    out.platform.events = m.frame.events;
    out.pixels_per_point = m.input.pixels_per_point;
    m.fonts->end_frame(out.textures_delta);
    out.textures_delta.append(m.textures->take_delta());
    // Layers back to front: by order, then by the memory's raise order.
    std::vector<LayerId> ids;
    ids.reserve(m.layers.size());
    for (auto& [id, _] : m.layers) {
        ids.push_back(id);
    }
    // Read after Memory::end_frame, which has added the layers first painted in this frame.
    const auto& order = m.memory.layer_order();
    std::stable_sort(ids.begin(), ids.end(), [&](const LayerId& a, const LayerId& b) {
        if (a.order != b.order) {
            return a.order < b.order;
        }
        // Within one Order the layer raised last sorts last and is painted over the others.
        auto ia = std::find(order.begin(), order.end(), a) - order.begin();
        auto ib = std::find(order.begin(), order.end(), b) - order.begin();
        return ia < ib;
    });
    for (auto& id : ids) {
        for (auto& s : m.layers[id]) {
            out.shapes.push_back(std::move(s));
        }
    }
    m.layers.clear();
    // Repaint: immediate requests, deadlines from other threads, and the context's own wishes.
    double delay = m.repaint_delay;
    {
        std::lock_guard lock(m.repaint->mutex);
        if (m.repaint->deadline) {
            // A deadline already past gives a negative number, which becomes 0: repaint at once.
            double d = std::chrono::duration<double>(*m.repaint->deadline - std::chrono::steady_clock::now()).count();
            delay = std::min(delay, std::max(0.0, d));
            m.repaint->deadline.reset();
        }
    }
    if (m.active_id) {
        // While a press is held the wait is at most one second, even if nothing else asked for a
        // frame.
        delay = std::min(delay, 1.0);
    }
    out.repaint_delay = delay;
    // The caller has to put these at the front of the next frame's events; begin_frame reads only
    // what it is given, so they are lost otherwise.
    out.unconsumed_events = std::move(m.unconsumed);
    m.unconsumed.clear();
    return out;
}

FullOutput Context::run(RawInput input, const std::function<void(Context&)>& body) {
    begin_frame(std::move(input));
    body(*this);
    return end_frame();
}

std::vector<ClippedMesh> Context::tessellate(const std::vector<ClippedShape>& shapes, float pixels_per_point) {
    return tessellate_shapes(shapes, pixels_per_point, impl_->fonts->atlas_size());
}

const InputState& Context::input() const {
    return impl_->input;
}
InputState& Context::input_mut() {
    return impl_->input;
}
Rect Context::screen_rect() const {
    return impl_->input.screen_rect;
}
float Context::pixels_per_point() const {
    return impl_->input.pixels_per_point;
}
std::uint64_t Context::frame_nr() const {
    return impl_->frame_nr;
}
Rect Context::available_rect() const {
    return impl_->available;
}
// Lasts for the current frame only, since begin_frame resets it to the whole screen.
void Context::set_available_rect(Rect r) {
    impl_->available = r;
}

std::shared_ptr<const Style> Context::style() const {
    return impl_->style;
}
void Context::set_style(Style style) {
    // Replaces the object instead of editing it, so a pointer obtained earlier from style() keeps
    // its old values.
    impl_->style = std::make_shared<const Style>(std::move(style));
}
void Context::set_visuals(Visuals visuals) {
    Style s = *impl_->style;
    s.visuals = visuals;
    set_style(std::move(s));
}
void Context::style_mut(const std::function<void(Style&)>& edit) {
    // Edits a copy and then publishes it, so readers of the current style see no half-made change.
    Style s = *impl_->style;
    edit(s);
    set_style(std::move(s));
}
void Context::set_fonts(FontDefinitions defs) {
    if (impl_->frame_nr == 0) {
        impl_->fonts = std::make_unique<Fonts>(std::move(defs));
    } else {
        // Takes effect at the next begin_frame; of several calls before then, the last one counts.
        impl_->pending_fonts = std::move(defs);
    }
}
Fonts& Context::fonts() {
    // The reference becomes invalid when begin_frame installs pending fonts, so it should not be
    // kept across frames.
    return *impl_->fonts;
}

Memory& Context::memory() {
    return impl_->memory;
}
const Memory& Context::memory() const {
    return impl_->memory;
}

TextureHandle Context::load_texture(std::string name, ColorImage image, TextureOptions options) {
    return impl_->textures->alloc(std::move(name), std::move(image), options);
}

void Context::request_repaint() {
    // Takes no lock, so it is for the thread that runs the frame; others go through a
    // RepaintHandle. begin_frame resets the delay, so a call counts only within a frame.
    impl_->repaint_delay = 0;
}
void Context::request_repaint_after(double seconds) {
    impl_->repaint_delay = std::min(impl_->repaint_delay, std::max(0.0, seconds));
}
RepaintHandle Context::repaint_handle() const {
    return RepaintHandle(impl_->repaint);
}
void Context::set_repaint_callback(std::function<void(double)> wake) {
    std::lock_guard lock(impl_->repaint->mutex);
    // The callback runs on whichever thread makes the request.
    impl_->repaint->wake = std::move(wake);
}
std::optional<double> Context::pending_repaint_delay() const {
    std::lock_guard lock(impl_->repaint->mutex);
    // Only looks at the deadline without clearing it, and covers requests made through handles,
    // not the context's own delay.
    if (!impl_->repaint->deadline) {
        return std::nullopt;
    }
    return std::max(
        0.0, std::chrono::duration<double>(*impl_->repaint->deadline - std::chrono::steady_clock::now()).count());
}
void Context::set_cursor_icon(CursorIcon icon) {
    impl_->output.cursor_icon = icon;
}
void Context::copy_text(std::string text) {
    impl_->output.copied_text = std::move(text);
}
void Context::open_url(std::string url) {
    impl_->output.open_url = std::move(url);
}
void Context::set_ime_cursor_rect(Rect r) {
    impl_->output.ime_cursor_rect = r;
}

Painter Context::layer_painter(LayerId layer) {
    return Painter(*this, layer, screen_rect());
}

ShapeIdx Context::add_shape(LayerId layer, Rect clip, Shape shape) {
    auto& list = impl_->layers[layer];
    // Marking the layer as used keeps its place in the layer order at the end of the frame.
    if (std::find(impl_->memory.layers_used_.begin(), impl_->memory.layers_used_.end(), layer) ==
        impl_->memory.layers_used_.end()) {
        impl_->memory.layers_used_.push_back(layer);
    }
    list.push_back({clip, std::move(shape)});
    // The index is valid for this layer until end_frame empties the lists.
    return {list.size() - 1};
}

void Context::set_shape(LayerId layer, ShapeIdx idx, Rect clip, Shape shape) {
    auto& list = impl_->layers[layer];
    // Lets a caller reserve a place with add_shape and fill it later, for example with a
    // background whose size is known only after its content. An unknown index is ignored.
    if (idx.index < list.size()) {
        list[idx.index] = {clip, std::move(shape)};
    }
}

std::optional<LayerId> Context::layer_id_at(Vec2 pos) const {
    return impl_->layer_at(pos, impl_->previous);
}

void Context::register_layer_rect(LayerId layer, Rect r, bool interactable) {
    // A layer that is not interactable lets the pointer through to those below, yet is still
    // marked as used so that it keeps its place.
    if (interactable) {
        impl_->frame.layer_rects.emplace_back(layer, r);
    }
    auto& used = impl_->memory.layers_used_;
    if (std::find(used.begin(), used.end(), layer) == used.end()) {
        used.push_back(layer);
    }
}

bool Context::wants_keyboard_input() const {
    auto f = impl_->memory.focused();
    // Asks the previous frame, because the current set of text fields is still being filled while
    // the body runs.
    return f && impl_->previous.text_input_ids.contains(*f);
}

Response Context::interact(Rect clip_rect, Rect rect, Id id, LayerId layer, Sense sense, bool enabled) {
    Impl& m = *impl_;
    Response r;
    r.ctx = this;
    r.layer = layer;
    r.id = id;
    r.rect = rect;
    // Parts scrolled or clipped out of view do not react to the pointer.
    r.interact_rect = rect.intersect(clip_rect);
    r.sense = sense;
    r.enabled = enabled;
    // A modal layer blocks layers of a lower Order; those of its own Order or above stay usable.
    const bool blocked_by_modal = m.previous.modal_layer && layer.order < m.previous.modal_layer->order;
    m.hover(r, blocked_by_modal);
    if (!enabled) {
        // Disabled widgets still report hover (for their tooltips) but never clicks or drags.
        m.record_widget(r);
        return r;
    }
    m.activate_on_press(r, blocked_by_modal);
    // Tested after activate_on_press, so a press is reported to its widget in the same frame.
    if (m.active_id == id) {
        m.read_active_pointer(r);
    }
    if (sense.focusable) {
        m.take_focus_turn(r);
    }
    // Recorded after the focus turn so that the stored response includes a click made by key.
    m.record_widget(r);
    if (r.hovered_) {
        auto it = m.previous_hover_started.find(id);
        // Carries the original start time on while hover is unbroken; a single frame without it
        // starts the count again.
        m.hover_started[id] = it != m.previous_hover_started.end() ? it->second : m.input.time;
    }
    return r;
}

bool Context::is_being_dragged(Id id) const {
    return impl_->active_id == id && impl_->active_dragging;
}
std::optional<Id> Context::dragged_id() const {
    if (impl_->active_dragging) {
        return impl_->active_id;
    }
    return std::nullopt;
}

void Context::record_widget(const Response& r, const WidgetInfo& info) {
    Impl& m = *impl_;
    WidgetRecord rec;
    rec.id = r.id;
    rec.rect = r.rect;
    rec.info = info;
    rec.hovered = r.hovered_;
    rec.focused = m.memory.has_focus(r.id);
    rec.pressed = r.is_pointer_button_down_on_;
    // A widget of zero width or height never has a positive rectangle, so it counts as visible by
    // rule and not by area.
    rec.visible = r.interact_rect.is_positive() || r.rect.width() == 0 || r.rect.height() == 0;
    // A second call for the same id replaces the record, while the events below are added with
    // every call.
    if (auto it = m.frame.record_index.find(r.id); it != m.frame.record_index.end()) {
        m.frame.records[it->second] = std::move(rec);
    } else {
        m.frame.record_index[r.id] = m.frame.records.size();
        m.frame.records.push_back(std::move(rec));
    }
    auto emit = [&](OutputEvent::Kind k) { m.frame.events.push_back({k, r.id, info}); };
    if (r.clicked()) {
        emit(OutputEvent::Kind::Clicked);
    }
    if (r.double_clicked()) {
        emit(OutputEvent::Kind::DoubleClicked);
    }
    if (r.triple_clicked()) {
        emit(OutputEvent::Kind::TripleClicked);
    }
    if (r.gained_focus()) {
        emit(OutputEvent::Kind::FocusGained);
    }
    if (r.changed()) {
        emit(OutputEvent::Kind::ValueChanged);
    }
}

const std::vector<WidgetRecord>& Context::widgets() const {
    return impl_->frame.records;
}

float Context::animate_value_with_time(Id id, float target, float seconds) {
    Impl& m = *impl_;
    auto [it, inserted] = m.animations.try_emplace(id);
    Animation& a = it->second;
    // The first call sets the value to its target at once, so a widget does not animate when it
    // appears.
    if (inserted) {
        a = {target, target, target, m.input.time, seconds};
        return target;
    }
    // A new target starts from the present value, without a jump. Going from 0 to 1 in 0.2
    // seconds, the value after 0.05 is 0.25; turning back then runs from 0.25 to 0 over the full
    // time. `seconds` is read only at such a change.
    if (a.target != target) {
        a.from = a.value;
        a.target = target;
        a.start = m.input.time;
        a.duration = seconds;
    }
    if (a.value != a.target) {
        // A duration of 0 or less finishes at once and avoids a division by zero.
        float t = a.duration <= 0 ? 1.0f : float((m.input.time - a.start) / a.duration);
        t = std::clamp(t, 0.0f, 1.0f);
        a.value = lerp(a.from, a.target, t);
        if (t < 1) {
            // Keeps frames coming until the target is reached; without it the value would stand
            // still until the next input.
            request_repaint();
        } else {
            a.value = a.target;
        }
    }
    return a.value;
}

float Context::animate_bool(Id id, bool value) {
    return animate_value_with_time(id, value ? 1.0f : 0.0f, impl_->style->animation_time);
}

float Context::animate_bool_responsive(Id id, bool value) {
    // The same easing both ways, as the look of hover fades needs.
    return animate_bool(id, value);
}

void Context::show_tooltip_text(Id id, Rect anchor, std::string_view text) {
    std::string t(text);
    show_tooltip_ui(id, anchor, [t](Ui& ui) {
        ui.set_max_width(ui.spacing().tooltip_width);
        ui.add(Label(t).wrap());
    });
}

void Context::show_tooltip_ui(Id id, Rect anchor, const std::function<void(Ui&)>& body) {
    // One tooltip per frame: the first to ask is shown and later ones are dropped.
    if (impl_->frame.tooltip_shown) {
        return;
    }
    impl_->frame.tooltip_shown = true;
    show_tooltip_for(*this, id, anchor, body);
}

bool Context::tooltip_due(Id id) {
    Impl& m = *impl_;
    // Filled by interact in this frame, so the widget's interact call has to come first.
    auto it = m.hover_started.find(id);
    if (it == m.hover_started.end() || m.input.any_down()) {
        return false;
    }
    // Counted from the later of hover start and last movement. With a delay of 0.5, hover at 10.0,
    // a move at 10.2 and the time at 10.4, the rest is 0.2 and a frame is requested 0.3 seconds
    // ahead.
    double rest = m.input.time - std::max(it->second, m.last_pointer_move);
    double delay = m.style->interaction.tooltip_delay;
    if (rest >= delay) {
        return true;
    }
    // A resting pointer sends no events, so the frame that shows the tooltip has to be asked for.
    request_repaint_after(delay - rest);
    return false;
}

}  // namespace gui
