// What every widget reports about itself each frame: its role, label, state and rectangle. Tests find
// widgets by label and feed input to their rectangles; assistive tools could read the same list.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gui/geometry.h"
#include "gui/id.h"

namespace gui {

enum class WidgetRole : std::uint8_t {
    Label,
    Link,
    Button,
    Checkbox,
    RadioButton,
    SelectableLabel,
    ComboBox,
    Slider,
    DragValue,
    TextEdit,
    ProgressIndicator,
    Image,
    Menu,
    MenuItem,
    Tab,
    Window,
    ScrollArea,
    Separator,
    Other,
};

struct WidgetInfo {
    WidgetRole role = WidgetRole::Other;
    bool enabled = true;
    std::string label;
    /// A text edit's or value's current text.
    std::optional<std::string> current_text;
    std::optional<double> value;
    /// Checked, on or the selected segment.
    std::optional<bool> selected;

    static WidgetInfo labeled(WidgetRole role, bool enabled, std::string label) {
        WidgetInfo w;
        w.role = role;
        w.enabled = enabled;
        w.label = std::move(label);
        return w;
    }
    static WidgetInfo selected_labeled(WidgetRole role, bool enabled, bool selected, std::string label) {
        WidgetInfo w = labeled(role, enabled, std::move(label));
        w.selected = selected;
        return w;
    }
};

/// One widget of a frame, in the order the widgets were laid out.
struct WidgetRecord {
    Id id;
    Rect rect;
    WidgetInfo info;
    bool hovered = false;
    bool focused = false;
    bool pressed = false;
    /// The widget lies within its region's visible clip rectangle.
    bool visible = true;
};

/// Interaction the widgets reported this frame (clicked, focus gained, value changed), for assistive output.
struct OutputEvent {
    enum class Kind : std::uint8_t { Clicked, DoubleClicked, TripleClicked, FocusGained, ValueChanged };
    Kind kind = Kind::Clicked;
    Id id;
    WidgetInfo info;
};

}  // namespace gui
