// One toolkit instance per window: runs a frame from its input, keeps memory between frames and produces the
// frame's shapes, texture changes and what the desktop must do (cursor, clipboard, repaint).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/input.h"
#include "gui/input_state.h"
#include "gui/memory.h"
#include "gui/painter.h"
#include "gui/response.h"
#include "gui/shape.h"
#include "gui/style.h"
#include "gui/text/fonts.h"
#include "gui/texture.h"
#include "gui/widget_info.h"

namespace gui {

enum class CursorIcon : std::uint8_t {
    Default,
    PointingHand,
    Text,
    Grab,
    Grabbing,
    ResizeHorizontal,
    ResizeVertical,
    ResizeNwSe,
    ResizeNeSw,
    Move,
    NotAllowed,
    Wait,
    Crosshair,
};

/// A shape with the clip rectangle it is drawn in.
struct ClippedShape {
    Rect clip_rect;
    Shape shape;
};

/// Triangles drawn with one texture inside one clip rectangle: one draw call.
struct ClippedMesh {
    Rect clip_rect;
    Mesh mesh;
};

/// What the desktop layer must do after a frame.
struct PlatformOutput {
    CursorIcon cursor_icon = CursorIcon::Default;
    /// Text to put on the clipboard (the last copy of the frame wins).
    std::optional<std::string> copied_text;
    /// A link the user opened.
    std::optional<std::string> open_url;
    /// Where an input method's candidate window should appear (the focused text field's caret), in points.
    std::optional<Rect> ime_cursor_rect;
    /// Every widget laid out this frame, in order.
    std::vector<WidgetRecord> widgets;
    std::vector<OutputEvent> events;
};

struct FullOutput {
    PlatformOutput platform;
    TexturesDelta textures_delta;
    /// Shapes of all layers, back to front.
    std::vector<ClippedShape> shapes;
    float pixels_per_point = 1;
    /// Seconds until the next frame should be drawn: 0 at once, +infinity when nothing is pending.
    double repaint_delay = std::numeric_limits<double>::infinity();
    /// Events of the input queue that belong to the next frame (a second click): the caller keeps them
    /// at the front of its queue and draws again at once.
    std::vector<Event> unconsumed_events;
};

/// Lets any thread ask for a repaint of one context's window. The desktop layer installs a callback that wakes
/// its event loop; a request with a delay is remembered as the earliest deadline.
class RepaintHandle {
  public:
    void request_repaint() const;
    void request_repaint_after(double seconds) const;

    struct Shared;
    explicit RepaintHandle(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}

  private:
    std::shared_ptr<Shared> shared_;
};

/// Per-window state that lives across frames apart from typed data: focus, open popups and menus, window
/// positions and the order of floating layers.
class Memory {
  public:
    IdTypeMap data;

    [[nodiscard]] std::optional<Id> focused() const { return focus_; }
    [[nodiscard]] bool has_focus(Id id) const { return focus_ == id; }
    void request_focus(Id id);
    void surrender_focus(Id id);
    /// Whether Tab, arrows and Escape leave the focused widget alone (a code editor takes Tab).
    struct EventFilter {
        bool tab = false;
        bool horizontal_arrows = false;
        bool vertical_arrows = false;
        bool escape = false;
    };
    void set_focus_lock_filter(Id id, EventFilter filter);

    /// The one popup of the window that is open, if any.
    [[nodiscard]] bool is_popup_open(Id popup) const { return open_popup_ == popup; }
    [[nodiscard]] bool any_popup_open() const { return open_popup_.has_value(); }
    [[nodiscard]] std::optional<Id> open_popup() const { return open_popup_; }
    void open_popup_id(Id popup);
    void close_popup();
    /// Marks a popup as shown this frame (one not shown during a frame is closed at its end).
    void keep_popup_open(Id popup);

    /// Remembered positions of floating areas and windows, by id.
    [[nodiscard]] std::optional<Rect> area_rect(Id id) const;
    void set_area_rect(Id id, Rect r);
    /// Raises a layer to the top of its order.
    void move_to_top(LayerId layer);
    [[nodiscard]] const std::vector<LayerId>& layer_order() const { return layer_order_; }

    /// Called at the start of a frame by the context.
    void begin_frame(const InputState& input);
    void end_frame();

    std::optional<Id> focus_;
    std::optional<Id> focus_at_frame_start_;
    std::optional<Id> focus_requested_;
    bool focus_surrendered_ = false;
    /// The last focusable widget laid out, and whether Tab (with or without Shift) moves focus.
    std::optional<Id> last_focusable_;
    bool focus_next_ = false;
    bool focus_previous_ = false;
    std::optional<Id> focus_lock_id_;
    EventFilter focus_lock_filter_;
    std::vector<Id> focusables_;
    std::optional<Id> open_popup_;
    bool popup_shown_this_frame_ = false;
    std::map<Id, Rect> areas_;
    std::vector<LayerId> layer_order_;
    std::vector<LayerId> layers_used_;
};

class Ui;
struct FrameState;
class TextureManager;

/// The toolkit for one window. Not copyable; used on the UI thread only, except through `repaint_handle`.
class Context {
  public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    /// Runs one frame: takes the input, calls `body` (which lays out the whole window) and gathers the output.
    FullOutput run(RawInput input, const std::function<void(Context&)>& body);
    void begin_frame(RawInput input);
    FullOutput end_frame();

    /// Turns a frame's shapes into meshes for the renderer.
    [[nodiscard]] std::vector<ClippedMesh> tessellate(const std::vector<ClippedShape>& shapes, float pixels_per_point);

    // ---- input and screen
    [[nodiscard]] const InputState& input() const;
    InputState& input_mut();
    [[nodiscard]] Rect screen_rect() const;
    [[nodiscard]] float pixels_per_point() const;
    [[nodiscard]] std::uint64_t frame_nr() const;
    /// The rectangle the panels have not taken yet; the central panel fills it.
    [[nodiscard]] Rect available_rect() const;
    void set_available_rect(Rect r);

    // ---- style and fonts
    [[nodiscard]] std::shared_ptr<const Style> style() const;
    void set_style(Style style);
    void set_visuals(Visuals visuals);
    /// Changes the style in place.
    void style_mut(const std::function<void(Style&)>& edit);
    /// Replaces the fonts; takes effect at the next frame.
    void set_fonts(FontDefinitions defs);
    [[nodiscard]] Fonts& fonts();

    // ---- memory
    Memory& memory();
    [[nodiscard]] const Memory& memory() const;
    IdTypeMap& data() { return memory().data; }

    // ---- textures
    /// Uploads an image; the texture lives while a handle to it exists.
    TextureHandle load_texture(std::string name, ColorImage image, TextureOptions options = {});

    // ---- output
    void request_repaint();
    void request_repaint_after(double seconds);
    [[nodiscard]] RepaintHandle repaint_handle() const;
    /// Installs what a repaint request from any thread calls (with its delay in seconds): the desktop wakes
    /// its event loop.
    void set_repaint_callback(std::function<void(double)> wake);
    /// Seconds until a repaint asked for through the handle is due, if one is pending.
    [[nodiscard]] std::optional<double> pending_repaint_delay() const;
    void set_cursor_icon(CursorIcon icon);
    void copy_text(std::string text);
    void open_url(std::string url);
    void set_ime_cursor_rect(Rect r);

    // ---- layers and painting
    /// A painter over the whole screen on the given layer.
    Painter layer_painter(LayerId layer);
    /// Appends shapes to a layer's list (used by painters).
    ShapeIdx add_shape(LayerId layer, Rect clip, Shape shape);
    void set_shape(LayerId layer, ShapeIdx idx, Rect clip, Shape shape);
    /// The topmost interactable layer under a point, by this frame's areas.
    [[nodiscard]] std::optional<LayerId> layer_id_at(Vec2 pos) const;
    /// Declares an interactable area on a layer for this frame (hit testing between layers).
    void register_layer_rect(LayerId layer, Rect r, bool interactable);
    /// A widget (a text field) holds keyboard focus.
    [[nodiscard]] bool wants_keyboard_input() const;

    // ---- interaction
    /// Registers a rectangle under an id for this frame and answers how the user interacted with it.
    Response interact(Rect clip_rect, Rect rect, Id id, LayerId layer, Sense sense, bool enabled);
    [[nodiscard]] bool is_being_dragged(Id id) const;
    /// The id that holds the current press or drag.
    [[nodiscard]] std::optional<Id> dragged_id() const;
    /// Records a widget's report (see `Response::widget_info`).
    void record_widget(const Response& r, const WidgetInfo& info);
    /// The widgets reported so far this frame.
    [[nodiscard]] const std::vector<WidgetRecord>& widgets() const;

    // ---- animation
    /// 0 when `value` is false and 1 when true, moving between them over the style's animation time.
    float animate_bool(Id id, bool value);
    /// As `animate_bool`, but a rise happens at once... both ways ease over the animation time.
    float animate_bool_responsive(Id id, bool value);
    float animate_value_with_time(Id id, float target, float seconds);

    // ---- tooltips
    /// Shows a tooltip beside the pointer (or under `anchor`) in the tooltip layer.
    void show_tooltip_text(Id id, Rect anchor, std::string_view text);
    void show_tooltip_ui(Id id, Rect anchor, const std::function<void(Ui&)>& body);
    /// Whether the pointer has rested on the widget long enough for its tooltip (asks for a repaint when not
    /// yet).
    bool tooltip_due(Id id);

    FrameState& frame_state();
    /// What the previous frame recorded (its modal, its widgets).
    [[nodiscard]] const FrameState& previous_frame_state() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace gui
