// The image on the desktop's clipboard, for pasting into the assistant's composer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quova_app_views_chat {

/// The first of PNG, TIFF and JPEG data the clipboard offers, else the bytes of an image file whose URL it
/// holds; nothing without a display, without such data, or when the owner does not answer in time.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> clipboard_image();

/// The path of a "file://" URL (with or without "localhost"), its %XX escapes decoded; none when it is not
/// such a URL, an escape is malformed or the path is no valid UTF-8.
[[nodiscard]] std::optional<std::string> file_url_path(std::string_view url);

}  // namespace quova_app_views_chat
