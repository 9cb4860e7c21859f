// A top-level window of our own on the X server DISPLAY names, for editors to attach into; its pixels can be
// read back. Xlib stays inside the .cpp, since its macros clash with the test framework's names.
#pragma once

#include <cstdint>
#include <memory>

namespace kavlo::testing {

class XWindow {
  public:
    /// None when the server cannot be reached.
    [[nodiscard]] static std::unique_ptr<XWindow> open(int width, int height, std::uint32_t background);
    ~XWindow();

    [[nodiscard]] unsigned long id() const { return window_; }
    /// The 24-bit colour of a pixel, children included; the background when it cannot be read.
    [[nodiscard]] std::uint32_t pixel(int x, int y);
    void sync();

  private:
    XWindow() = default;
    void* display_ = nullptr;
    unsigned long window_ = 0;
    std::uint32_t background_ = 0;
};

}  // namespace kavlo::testing
