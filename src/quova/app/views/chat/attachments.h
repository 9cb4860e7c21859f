// The images waiting for the next assistant message: prepared on worker threads of their own while the user
// keeps typing, shown in the strip above the prompt, taken with the message when it is sent, and shown as
// thumbnails in the transcript afterwards. One set per GUI context, so each window keeps its own.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "gui/texture.h"
#include "gui/ui.h"
#include "quova/app/assistant/conversation.h"
#include "quova/app/assistant/image_prepare.h"

namespace quova_app_views_chat {

namespace images = quova_app_assistant::images;

inline constexpr std::size_t kMaxImagesPerMessage = 4;
inline constexpr std::size_t kMaxBytesPerMessage = 12'000'000;
inline constexpr std::uint32_t kThumbnailSide = 160;
inline constexpr double kNoticeSeconds = 4;

struct PendingImage {
    gui::TextureHandle texture;
    images::PreparedImage prepared;
};

/// What a worker leaves for the UI thread: the prepared image with its thumbnail, or why it was refused.
using ImageResult = std::variant<std::pair<images::PreparedImage, images::Pixmap>, images::ImageError>;

struct ResultSlot {
    std::mutex mutex;
    std::optional<ImageResult> result;
};

struct PendingAttachments {
    std::vector<PendingImage> images;
    std::vector<std::shared_ptr<ResultSlot>> in_flight;
    /// The last refusal, shown for four seconds from `notice_at` (GUI input time).
    std::optional<std::string_view> notice;
    double notice_at = 0;

    /// Checks the file and starts preparing it; a refusal becomes the notice.
    void add_path(gui::Context& ctx, const std::filesystem::path& path);
    /// The same for pasted bytes.
    void add_bytes(gui::Context& ctx, images::Bytes bytes);
    /// Moves finished preparations into `images`, or into the notice.
    void poll(gui::Context& ctx);
    /// Takes every ready image for the message being sent; their thumbnails stay for the transcript.
    [[nodiscard]] std::vector<quova_app_assistant::SentImage> take_for_send(gui::Context& ctx);
    /// Lets a prepared result in as a worker would (also the seam of tests).
    void deliver(gui::Context& ctx, ImageResult result);

  private:
    [[nodiscard]] bool full(gui::Context& ctx);
    void set_notice(gui::Context& ctx, std::string_view text);
    template <class Job>
    void spawn(gui::Context& ctx, Job job);
};

[[nodiscard]] std::optional<PendingAttachments> load_pending(gui::Context& ctx);
void store_pending(gui::Context& ctx, PendingAttachments pending);

/// Thumbnails of sent images for the transcript, kept while their conversation shows them.
void seed_thumbnail(gui::Context& ctx, std::uint64_t id, gui::TextureHandle texture);
void retain_thumbnails(gui::Context& ctx, const std::set<std::uint64_t>& keep);
void retain_live_thumbnails(gui::Context& ctx, const std::vector<quova_app_assistant::VovidarEntry>& entries);
[[nodiscard]] std::optional<gui::TextureHandle> thumbnail_texture(gui::Context& ctx,
                                                                  const quova_app_assistant::SentImage& image);

/// Notes a paste seen in a frame's input; the composer takes the note with `take_paste_request`.
void note_paste_events(gui::Context& ctx, const std::vector<gui::Event>& events);
/// Notes Ctrl+V pressed while the prompt field swallows it as text.
void note_paste_shortcut(gui::Context& ctx, const gui::Event& event);
[[nodiscard]] std::optional<std::uint64_t> take_paste_request(gui::Context& ctx);
/// A paste noticed at most two passes before `now` still counts.
[[nodiscard]] bool paste_request_counts(std::uint64_t noticed, std::uint64_t now);

/// The strip above the prompt: the notice, the ready thumbnails with their remove badges, and placeholders.
void pending_strip(gui::Ui& ui, PendingAttachments& pending);
gui::Response image_tile(gui::Ui& ui, const gui::TextureHandle& texture, gui::Vec2 size);
/// The thumbnails of a sent message, right-aligned.
void attachments_row(gui::Ui& ui, const std::vector<quova_app_assistant::SentImage>& sent);
/// The note on a restored message whose images were not saved.
void images_not_saved_row(gui::Ui& ui, std::uint64_t count);

/// A small picture of a staff with notes, for looking at the strip without a file.
[[nodiscard]] std::optional<images::Bytes> debug_image_png();
void debug_seed_pending(gui::Context& ctx, PendingAttachments& pending);

}  // namespace quova_app_views_chat
