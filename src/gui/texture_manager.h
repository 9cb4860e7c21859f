// Allocates texture ids for loaded images and collects the changes the renderer must apply.
#pragma once

#include <memory>
#include <mutex>

#include "gui/texture.h"

namespace gui {

class TextureManager : public std::enable_shared_from_this<TextureManager> {
  public:
    TextureHandle alloc(std::string name, ColorImage image, TextureOptions options);
    void set(TextureId id, ImageDelta delta);
    void free(TextureId id);
    /// Takes the changes gathered since the last call.
    TexturesDelta take_delta();

  private:
    std::mutex mutex_;
    std::uint64_t next_ = 1;
    TexturesDelta delta_;
};

}  // namespace gui
