// Single-line, masked and multi-line text editing with the usual keys, clipboard, undo and input methods.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/input_state.h"
#include "gui/text/layout.h"
#include "gui/ui.h"

namespace gui {

/// The undo history of one field: snapshots of (cursor range, text). Edits that follow each other without a
/// pause of `flux_time` seconds form one step.
class Undoer {
  public:
    struct State {
        CCursorRange cursor;
        std::string text;
        bool operator==(const State&) const = default;
    };
    /// The state to go back to, or nothing.
    std::optional<State> undo(const State& current);
    std::optional<State> redo(const State& current);
    /// Records `current` as a candidate snapshot at `time` (seconds).
    void feed_state(double time, const State& current);
    void clear();

    /// Snapshots are merged while edits follow within this many seconds.
    double flux_time = 1.0;
    std::size_t max_undos = 100;

    std::vector<State> undos;
    std::vector<State> redos;
    /// The state at the last feed, and when the text last changed.
    std::optional<State> flux;
    double flux_start = -1e9;
};

/// What a text field remembers between frames, readable and writable from outside through `load`/`store`.
struct TextEditState {
    std::optional<CCursorRange> cursor;
    Undoer undoer;
    /// The column the caret keeps while moving up and down.
    std::optional<float> desired_x;
    /// Scroll offset of a single-line field that is wider than its box.
    float singleline_offset = 0;
    /// Input-method composition in progress.
    bool ime_enabled = false;
    std::optional<CCursorRange> ime_cursor_range;
    double last_interaction_time = 0;

    static std::optional<TextEditState> load(const Context& ctx, Id id);
    void store(Context& ctx, Id id) const;
};

/// Lays out the field's text: (region, text, wrap width) to laid-out text. A highlighting layouter builds a
/// job with one section per colour run.
using Layouter = std::function<std::shared_ptr<const TextLayout>(Ui&, std::string_view, float)>;

struct TextEditOutput {
    Response response;
    std::shared_ptr<const TextLayout> galley;
    /// Where the text was drawn (the layout's top-left corner).
    Vec2 galley_pos;
    Rect text_clip_rect;
    /// The field's state after this frame, without its undo history (read that with `TextEditState::load`).
    TextEditState state;
    std::optional<CCursorRange> cursor_range;
};

class TextEdit {
  public:
    static TextEdit singleline(std::string& text);
    static TextEdit multiline(std::string& text);

    TextEdit& id(Id id) {
        id_ = id;
        return *this;
    }
    TextEdit& id_salt(Id salt) {
        id_salt_ = salt;
        return *this;
    }
    template <class T>
    TextEdit& id_salt(const T& salt) {
        id_salt_ = Id::of(salt);
        return *this;
    }
    TextEdit& font(FontId f) {
        font_ = std::move(f);
        return *this;
    }
    TextEdit& text_color(Color c) {
        text_color_ = c;
        return *this;
    }
    TextEdit& hint_text(std::string_view t) {
        hint_ = LayoutJob::single_section(std::string(t), {});
        hint_is_text_ = true;
        return *this;
    }
    TextEdit& hint_job(LayoutJob job) {
        hint_ = std::move(job);
        hint_is_text_ = false;
        return *this;
    }
    /// Hint text in this colour (otherwise the style's weak text colour).
    TextEdit& hint_color(Color c) {
        hint_color_ = c;
        return *this;
    }
    TextEdit& password(bool p) {
        password_ = p;
        return *this;
    }
    TextEdit& frame(bool f) {
        frame_ = f;
        return *this;
    }
    TextEdit& margin(Margin m) {
        margin_ = m;
        return *this;
    }
    TextEdit& desired_width(float w) {
        desired_width_ = w;
        return *this;
    }
    TextEdit& desired_rows(std::size_t r) {
        desired_rows_ = r;
        return *this;
    }
    /// Not editable; the text can still be selected and copied.
    TextEdit& interactive(bool i) {
        interactive_ = i;
        return *this;
    }
    /// Tab is typed into the text instead of moving focus.
    TextEdit& lock_focus(bool l) {
        lock_focus_ = l;
        return *this;
    }
    /// Monospace font, Tab typed, no wrapping limit of its own.
    TextEdit& code_editor();
    TextEdit& char_limit(std::size_t n) {
        char_limit_ = n;
        return *this;
    }
    TextEdit& horizontal_align(Align a) {
        halign_ = a;
        return *this;
    }
    TextEdit& vertical_align(Align a) {
        valign_ = a;
        return *this;
    }
    /// The key that ends editing of a single-line field (Enter by default), or inserts a line break in a
    /// multi-line one (Enter by default; Shift+Enter leaves plain Enter to the caller).
    TextEdit& return_key(std::optional<KeyboardShortcut> k) {
        return_key_ = k;
        return *this;
    }
    TextEdit& layouter(Layouter l) {
        layouter_ = std::move(l);
        return *this;
    }

    TextEditOutput show(Ui& ui);
    Response ui(Ui& ui) { return std::move(*this).show(ui).response; }

    /// The id a field with this salt gets in a region (to load its state before drawing it).
    [[nodiscard]] static Id id_for(const Ui& ui, Id salt) { return ui.make_persistent_id(salt); }

  private:
    struct Pass;

    explicit TextEdit(std::string& text, bool multiline) : text_(&text), multiline_(multiline) {}

    std::string* text_;
    bool multiline_;
    std::optional<Id> id_;
    std::optional<Id> id_salt_;
    std::optional<FontId> font_;
    std::optional<Color> text_color_;
    std::optional<LayoutJob> hint_;
    bool hint_is_text_ = true;
    std::optional<Color> hint_color_;
    bool password_ = false;
    bool frame_ = true;
    Margin margin_ = Margin::symmetric(4, 2);
    std::optional<float> desired_width_;
    std::size_t desired_rows_ = 4;
    bool interactive_ = true;
    bool lock_focus_ = false;
    bool code_editor_ = false;
    std::optional<std::size_t> char_limit_;
    Align halign_ = Align::Min;
    Align valign_ = Align::Min;
    std::optional<KeyboardShortcut> return_key_ = KeyboardShortcut{Modifiers::none(), Key::Enter};
    Layouter layouter_;
};

/// Edits applied to a text by character index; used by the field and usable by callers that edit the same
/// text from outside (a context menu's Cut or Paste).
namespace text_ops {
/// Inserts `insert` at the cursor range (replacing a selection); answers the caret after the insertion.
CCursor replace_range(std::string& text, CCursorRange range, std::string_view insert);
/// The range of the word around a character.
CCursorRange word_at(std::string_view text, std::size_t char_index);
/// The start of the previous and the end of the next word, for Ctrl+Left and Ctrl+Right.
std::size_t previous_word_boundary(std::string_view text, std::size_t char_index);
std::size_t next_word_boundary(std::string_view text, std::size_t char_index);
std::string selected_text(std::string_view text, CCursorRange range);
}  // namespace text_ops

}  // namespace gui
