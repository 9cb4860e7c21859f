/*
 * Simulates a user at the window: input helpers put events in a queue, and `step` hands the queue
 * to the context, runs the body and keeps the output. Lookups and label clicks read the widgets of
 * that last output, so a frame must have run before they can find anything. Most helpers only
 * queue, while `drag`, `click` and `hover` also run frames.
 */
#include "gui/harness.h"

namespace gui {

Harness::Harness(FontDefinitions fonts, Vec2 screen_size, float pixels_per_point)
    : screen_size_(screen_size), ppp_(pixels_per_point) {
    ctx_.set_fonts(std::move(fonts));
}

const FullOutput& Harness::step() {
    RawInput in;
    in.screen_size = screen_size_;
    in.pixels_per_point = ppp_;
    in.time = time_;
    in.modifiers = held_;
    in.events = std::move(queue_);
    // A moved-from vector has unspecified contents, so it is emptied explicitly.
    queue_.clear();
    output_ = ctx_.run(std::move(in), [this](Context& c) {
        if (body_) {
            body_(c);
        }
    });
    // What the frame left belongs at the front of the queue.
    queue_ = std::move(output_.unconsumed_events);
    // The leftovers replaced the queue rather than joining it, so push events between frames, not
    // from the body.
    output_.unconsumed_events.clear();
    // A fixed 60 Hz clock keeps timing repeatable; the first frame sees time 0.
    time_ += 1.0 / 60.0;
    return output_;
}

const FullOutput& Harness::run(int max_frames) {
    for (int i = 0; i < max_frames; ++i) {
        step();
        // A delay of zero asks for another frame at once, so both conditions must hold before
        // stopping.
        if (queue_.empty() && output_.repaint_delay > 0) {
            break;
        }
    }
    return output_;
}

void Harness::move_pointer(Vec2 pos) {
    pointer_ = pos;
    push(event::PointerMoved{pos});
}
void Harness::press(Vec2 pos, PointerButton b, Modifiers m) {
    pointer_ = pos;
    // Every following frame reports these modifiers until `release` clears them.
    held_ = m;
    push(event::PointerButton{pos, b, true, m});
}
void Harness::release(Vec2 pos, PointerButton b, Modifiers m) {
    pointer_ = pos;
    held_ = {};
    push(event::PointerButton{pos, b, false, m});
}
void Harness::click_at(Vec2 pos, PointerButton b, Modifiers m) {
    move_pointer(pos);
    press(pos, b, m);
    release(pos, b, m);
}
void Harness::drag(Vec2 from, Vec2 to, int steps, Modifiers m) {
    move_pointer(from);
    step();
    press(from, PointerButton::Primary, m);
    step();
    for (int i = 1; i <= steps; ++i) {
        // With 4 steps from 0 to 100 the pointer visits 25, 50, 75 and 100, one per frame.
        Vec2 p = from + (to - from) * (float(i) / float(steps));
        move_pointer(p);
        step();
    }
    release(to, PointerButton::Primary, m);
    step();
}
void Harness::key(Key k, Modifiers m) {
    push(event::Key{k, true, false, m});
    push(event::Key{k, false, false, m});
}
void Harness::type_text(std::string_view text) {
    push(event::Text{std::string(text)});
}
void Harness::scroll(Vec2 pos, Vec2 delta) {
    move_pointer(pos);
    push(event::Scroll{delta, {}});
}

std::optional<WidgetRecord> Harness::find(std::string_view label, std::optional<WidgetRole> role) const {
    for (const auto& w : widgets()) {
        if (w.info.label == label && (!role || w.info.role == *role)) {
            // Returned as a copy, so it outlives the next frame's output.
            return w;
        }
    }
    return std::nullopt;
}

std::vector<WidgetRecord> Harness::find_all(std::string_view label) const {
    std::vector<WidgetRecord> out;
    for (const auto& w : widgets()) {
        if (w.info.label == label) {
            out.push_back(w);
        }
    }
    return out;
}

bool Harness::click(std::string_view label, std::optional<WidgetRole> role) {
    auto w = find(label, role);
    if (!w) {
        return false;
    }
    click_at(w->rect.center());
    run();
    return true;
}

bool Harness::hover(std::string_view label) {
    auto w = find(label);
    if (!w) {
        return false;
    }
    move_pointer(w->rect.center());
    run();
    return true;
}

}  // namespace gui
