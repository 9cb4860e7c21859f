// Drives a context without a display: feeds input, runs frames and finds widgets by label. For tests of
// every package that draws with the toolkit.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/context.h"

namespace gui {

class Harness {
  public:
    /// A context whose window is `screen_size` points large, with the given fonts.
    Harness(FontDefinitions fonts, Vec2 screen_size = {800, 600}, float pixels_per_point = 1);

    Context& ctx() { return ctx_; }
    /// The body every frame runs; set before `run`.
    void set_body(std::function<void(Context&)> body) { body_ = std::move(body); }

    /// Runs one frame with the queued events (and leaves what the context did not take for the next one).
    const FullOutput& step();
    /// Runs frames until the queue is empty and no immediate repaint is asked for (at most `max_frames`).
    const FullOutput& run(int max_frames = 8);
    /// Advances the clock without events.
    void advance_time(double seconds) { time_ += seconds; }

    // ---- input
    void push(Event e) { queue_.push_back(std::move(e)); }
    void move_pointer(Vec2 pos);
    void press(Vec2 pos, PointerButton b = PointerButton::Primary, Modifiers m = {});
    void release(Vec2 pos, PointerButton b = PointerButton::Primary, Modifiers m = {});
    /// Move, press and release at a point, all in one frame's queue.
    void click_at(Vec2 pos, PointerButton b = PointerButton::Primary, Modifiers m = {});
    /// Drags from one point to another in `steps` frames of movement.
    void drag(Vec2 from, Vec2 to, int steps = 4, Modifiers m = {});
    void key(Key k, Modifiers m = {});
    void type_text(std::string_view text);
    void scroll(Vec2 pos, Vec2 delta);

    // ---- widgets of the last frame
    [[nodiscard]] const std::vector<WidgetRecord>& widgets() const { return output_.platform.widgets; }
    /// The first widget whose label is exactly `label` (optionally of a role).
    [[nodiscard]] std::optional<WidgetRecord> find(std::string_view label,
                                                   std::optional<WidgetRole> role = std::nullopt) const;
    /// Every widget whose label is exactly `label`.
    [[nodiscard]] std::vector<WidgetRecord> find_all(std::string_view label) const;
    /// Clicks the centre of the widget with this label (from the last frame) and runs frames; false when no
    /// such widget exists.
    bool click(std::string_view label, std::optional<WidgetRole> role = std::nullopt);
    bool hover(std::string_view label);
    [[nodiscard]] const FullOutput& output() const { return output_; }
    [[nodiscard]] double time() const { return time_; }
    [[nodiscard]] Vec2 screen_size() const { return screen_size_; }

  private:
    Context ctx_;
    std::function<void(Context&)> body_;
    std::vector<Event> queue_;
    FullOutput output_;
    Vec2 screen_size_;
    float ppp_;
    double time_ = 0;
    Vec2 pointer_;
    /// Modifiers held with the pointer button, as the desktop reports them every frame.
    Modifiers held_;
};

}  // namespace gui
