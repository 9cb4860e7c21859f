// A dialog above everything else, with a backdrop that dims the window and blocks input to what lies behind.
#pragma once

#include <functional>

#include "gui/frame.h"
#include "gui/ui.h"

namespace gui {

struct ModalResponse {
    Response response;
    /// Escape was pressed or the backdrop clicked: the owner should close the modal.
    bool should_close = false;
};

class Modal {
  public:
    explicit Modal(Id id) : id_(id) {}
    Modal& frame(Frame f) {
        frame_ = f;
        return *this;
    }
    Modal& backdrop_color(Color c) {
        backdrop_ = c;
        return *this;
    }
    ModalResponse show(Context& ctx, const std::function<void(Ui&)>& body) const;
    /// Whether a modal is shown this frame or was at the last frame (widgets behind it are blocked).
    static bool any_open(const Context& ctx);

  private:
    Id id_;
    std::optional<Frame> frame_;
    Color backdrop_ = Color::black_alpha(100);
};

}  // namespace gui
