/*
 * Carries images from a file path or raw bytes into the pending strip of the chat, and from there
 * into sent messages. Quick checks run on the calling thread; decoding and scaling run on a
 * detached worker that leaves its result in a shared slot. The caller has to keep calling poll,
 * which turns finished slots into textures or notices. Sending moves the pending images out and
 * puts their textures in a thumbnail cache keyed by image id, which the rows of sent images draw
 * from. The pending state, that cache and the last paste request live in the gui context's
 * temporary data.
 */
#include "quova/app/views/chat/attachments.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

#include "base/thread.h"
#include "gui/widgets.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/ui/fonts.h"
#include "quova/ui/icons.h"

namespace quova_app_views_chat {

namespace {

namespace vov = quova_app_assistant;
namespace theme = quova_app_support::theme;
namespace i18n = quova_app_support::i18n;

// Both texts are translation keys with the limit written into them, so they have to change
// together with kMaxImagesPerMessage and kMaxBytesPerMessage.
constexpr std::string_view kTooMany = "Up to 4 images per message.";
constexpr std::string_view kTooManyBytes = "Images are limited to 12 MB per message.";
constexpr std::uint64_t kPasteWindowPasses = 2;
constexpr float kStripHeight = 48;
constexpr float kSentTileHeight = 72;

// Textures by image id. An entry holding no texture records that making one failed, which is
// different from an id that has not been tried.
struct ThumbCache {
    std::map<std::uint64_t, std::optional<gui::TextureHandle>> entries;
};

gui::Id pending_id() {
    return gui::Id::of(std::string_view("vovidar_pending_attachments"));
}
gui::Id thumbs_id() {
    return gui::Id::of(std::string_view("vovidar_image_thumbs"));
}
gui::Id paste_id() {
    return gui::Id::of(std::string_view("vovidar_paste_shortcut"));
}

// Creates the cache on first use. The reference points into the context's own storage, so changes
// made through it need no storing back.
ThumbCache& thumb_cache(gui::Context& ctx) {
    return ctx.data().get_temp_mut_or_default<ThumbCache>(thumbs_id());
}

gui::Color col(std::uint32_t rgb) {
    return theme::color(rgb);
}

gui::ColorImage color_image(const images::Pixmap& p) {
    gui::ColorImage out(p.width, p.height);
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        // Four bytes per pixel in the order red, green, blue, alpha: pixel 2 reads bytes 8 to 11.
        // The colour values are taken as already multiplied by alpha, and the buffer must hold
        // width × height × 4 bytes.
        out.pixels[i] =
            gui::Color::premultiplied(p.rgba[i * 4], p.rgba[i * 4 + 1], p.rgba[i * 4 + 2], p.rgba[i * 4 + 3]);
    }
    return out;
}

/// Prepares one image and its thumbnail; nothing a worker meets may leave the slot empty.
ImageResult prepare_with_thumbnail(const images::Bytes& bytes) {
    // A thrown std::exception becomes an ordinary Unreadable result. The slot then still gets
    // filled, poll can take it out of in_flight, and the image stops counting towards the message
    // limit.
    try {
        auto prepared = images::prepare_image(bytes);
        if (!prepared) {
            return prepared.error();
        }
        auto thumb = images::thumbnail(*prepared, kThumbnailSide);
        if (!thumb) {
            return images::ImageError::Unreadable;
        }
        return std::pair{std::move(*prepared), std::move(*thumb)};
    } catch (const std::exception&) {
        return images::ImageError::Unreadable;
    }
}

// Nothing comes back when the file cannot be opened or a read fails. An empty file is not a
// failure here: it gives an empty buffer, which is left to the image decoder.
std::optional<images::Bytes> read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    images::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

void caption(gui::Ui& ui, std::string_view text, gui::Color color) {
    ui.add(gui::Label(text).font(quova_ui::fonts::ui_font(11)).color(color));
}

}  // namespace

bool PendingAttachments::full(gui::Context& ctx) {
    // Images still being prepared count as well, so several added in quick succession cannot pass
    // the limit together once their workers finish.
    if (images.size() + in_flight.size() < kMaxImagesPerMessage) {
        return false;
    }
    // The notice is set here, so callers only have to return when this is true.
    set_notice(ctx, kTooMany);
    return true;
}

void PendingAttachments::set_notice(gui::Context& ctx, std::string_view text) {
    notice = text;
    // Restarts the display time even when the same text is set again.
    notice_at = ctx.input().time;
}

// Runs the job on its own thread and registers the slot it will fill. The worker owns its job and
// shares the slot, so it touches nothing of this object and may outlive it.
template <class Job>
void PendingAttachments::spawn(gui::Context& ctx, Job job) {
    auto slot = std::make_shared<ResultSlot>();
    auto repaint = ctx.repaint_handle();
    auto started = base::spawn("quova-vovidar-image", [slot, repaint, job = std::move(job)]() mutable {
        ImageResult result = job();
        {
            // The lock covers only the handover of the finished result, so poll never waits on the
            // UI thread for the decoding itself.
            std::lock_guard lock(slot->mutex);
            slot->result = std::move(result);
        }
        // Asked for after the result is stored and the lock released, so the frame it wakes finds
        // the slot filled. Without it an idle window would not draw again and poll would not run.
        repaint.request_repaint();
    });
    // A thread that did not start will never fill its slot, so the slot is not added to in_flight,
    // where it would hold a place for good.
    if (!started) {
        set_notice(ctx, images::image_error_text(images::ImageError::Unreadable));
        return;
    }
    started->detach();
    in_flight.push_back(std::move(slot));
    // A job that got under way clears the notice of an earlier refusal.
    notice.reset();
}

void PendingAttachments::add_path(gui::Context& ctx, const std::filesystem::path& path) {
    if (full(ctx)) {
        return;
    }
    // Checked before a thread is started, so a file that fails is refused at once. Reading the
    // contents is left to the worker, which gets its own copy of the path.
    if (auto checked = images::check_file(path); !checked) {
        set_notice(ctx, images::image_error_text(checked.error()));
        return;
    }
    spawn(ctx, [path]() -> ImageResult {
        const auto bytes = read_whole(path);
        if (!bytes) {
            return images::ImageError::Unreadable;
        }
        return prepare_with_thumbnail(*bytes);
    });
}

void PendingAttachments::add_bytes(gui::Context& ctx, images::Bytes bytes) {
    if (full(ctx)) {
        return;
    }
    if (bytes.size() > images::kMaxImageBytes) {
        set_notice(ctx, images::image_error_text(images::ImageError::TooLarge));
        return;
    }
    // At most 16 leading bytes are looked at. The minimum matters for short input: a 5-byte buffer
    // gives a span of 5, since asking a span for more than it holds is undefined.
    if (auto checked = images::check_signature(std::span(bytes).first(std::min<std::size_t>(bytes.size(), 16)));
        !checked) {
        set_notice(ctx, images::image_error_text(checked.error()));
        return;
    }
    // The buffer is moved only now, after the checks above have finished reading it.
    spawn(ctx, [bytes = std::move(bytes)]() -> ImageResult { return prepare_with_thumbnail(bytes); });
}

// Turns one finished result into a pending image, or into a notice when it failed or does not fit.
void PendingAttachments::deliver(gui::Context& ctx, ImageResult result) {
    if (const auto* error = std::get_if<images::ImageError>(&result)) {
        set_notice(ctx, images::image_error_text(*error));
        return;
    }
    auto& [prepared, thumb] = std::get<0>(result);
    // The byte limit is applied here because it counts the prepared data, whose size is unknown
    // until the worker is done. The new image is added to those already pending; if the sum is
    // over the limit, only the new one is dropped.
    std::size_t total = prepared.data ? prepared.data->size() : 0;
    for (const auto& image : images) {
        total += image.prepared.data ? image.prepared.data->size() : 0;
    }
    if (total > kMaxBytesPerMessage) {
        set_notice(ctx, kTooManyBytes);
        return;
    }
    auto texture = ctx.load_texture("vovidar-attachment", color_image(thumb));
    images.push_back({std::move(texture), std::move(prepared)});
}

// Collects finished work without waiting for the rest. Results taken in one call keep the order in
// which their jobs were started; across calls, the image that finished sooner comes first.
void PendingAttachments::poll(gui::Context& ctx) {
    std::vector<ImageResult> finished;
    std::erase_if(in_flight, [&](const std::shared_ptr<ResultSlot>& slot) {
        std::lock_guard lock(slot->mutex);
        if (!slot->result) {
            return false;
        }
        // Results are gathered first and delivered after the loop, so no slot is locked while
        // textures are loaded.
        finished.push_back(std::move(*slot->result));
        slot->result.reset();
        return true;
    });
    for (auto& result : finished) {
        deliver(ctx, std::move(result));
    }
}

// Empties the pending images into the form a message carries. Images still being prepared stay in
// in_flight and will join the next message.
std::vector<vov::SentImage> PendingAttachments::take_for_send(gui::Context& ctx) {
    std::vector<vov::SentImage> out;
    for (auto& image : images) {
        // The sent row looks its thumbnail up by the same id, so it reuses this texture and does
        // not decode the image again.
        seed_thumbnail(ctx, image.prepared.id, image.texture);
        out.push_back({image.prepared.media_type, image.prepared.data, image.prepared.id});
    }
    images.clear();
    return out;
}

// Returns a copy, so changes to it last only if the caller hands it to store_pending. Slots in
// flight are shared between copies, and a worker's result reaches whichever copy polls first.
std::optional<PendingAttachments> load_pending(gui::Context& ctx) {
    return ctx.data().get_temp<PendingAttachments>(pending_id());
}

void store_pending(gui::Context& ctx, PendingAttachments pending) {
    ctx.data().insert_temp(pending_id(), std::move(pending));
}

void seed_thumbnail(gui::Context& ctx, std::uint64_t id, gui::TextureHandle texture) {
    thumb_cache(ctx).entries[id] = std::move(texture);
}

void retain_thumbnails(gui::Context& ctx, const std::set<std::uint64_t>& keep) {
    std::erase_if(thumb_cache(ctx).entries, [&](const auto& kv) { return !keep.contains(kv.first); });
}

// Keeps the thumbnails of images that the given entries still show and drops the others, including
// records of failed attempts. Pending images hold their own textures and are not affected.
void retain_live_thumbnails(gui::Context& ctx, const std::vector<vov::VovidarEntry>& entries) {
    std::set<std::uint64_t> keep;
    for (const auto& entry : entries) {
        if (const auto* sent = std::get_if<vov::Images>(&entry); sent && sent->images) {
            for (const auto& image : *sent->images) {
                keep.insert(image.id);
            }
        }
    }
    retain_thumbnails(ctx, keep);
}

std::optional<gui::TextureHandle> thumbnail_texture(gui::Context& ctx, const vov::SentImage& image) {
    auto& cache = thumb_cache(ctx);
    if (const auto it = cache.entries.find(image.id); it != cache.entries.end()) {
        return it->second;
    }
    std::optional<gui::TextureHandle> texture;
    if (image.data) {
        const images::PreparedImage prepared{image.media_type, image.data, 0, 0, image.id};
        if (const auto thumb = images::thumbnail(prepared, kThumbnailSide)) {
            texture = ctx.load_texture("vovidar-image", color_image(*thumb));
        }
    }
    // Stored even when no texture could be made, so a broken image is tried once and not again on
    // every frame.
    thumb_cache(ctx).entries[image.id] = texture;
    return texture;
}

void note_paste_events(gui::Context& ctx, const std::vector<gui::Event>& events) {
    for (const auto& e : events) {
        note_paste_shortcut(ctx, e);
    }
}

// Remembers the current frame number for a paste event or for a first press of V with the command
// modifier; key repeats are ignored. A later request overwrites an earlier one.
void note_paste_shortcut(gui::Context& ctx, const gui::Event& event) {
    const bool paste = std::holds_alternative<gui::event::Paste>(event);
    const auto* key = std::get_if<gui::event::Key>(&event);
    const bool shortcut = key && key->pressed && !key->repeat && key->key == gui::Key::V && key->modifiers.command;
    if (paste || shortcut) {
        ctx.data().insert_temp(paste_id(), ctx.frame_nr());
    }
}

// Removes the request as it reads it, so one paste is acted on once.
std::optional<std::uint64_t> take_paste_request(gui::Context& ctx) {
    return ctx.data().remove<std::uint64_t>(paste_id());
}

bool paste_request_counts(std::uint64_t noticed, std::uint64_t now) {
    // A request noticed in pass 10 counts through pass 12 and has lapsed in pass 13. The
    // comparison keeps the unsigned subtraction from wrapping when now is the smaller number; the
    // distance is then 0 and the request counts.
    return (now > noticed ? now - noticed : 0) <= kPasteWindowPasses;
}

gui::Response image_tile(gui::Ui& ui, const gui::TextureHandle& texture, gui::Vec2 size) {
    gui::Rect rect;
    auto response = ui.allocate_exact_size(size, gui::Sense::hover(), &rect);
    // The space is allocated before this test, so tiles scrolled out of view still keep their
    // place in the layout. The image is drawn one unit inside the rectangle to leave room for the
    // outline.
    if (ui.is_rect_visible(rect)) {
        const auto& p = theme::active_palette();
        ui.painter().image(texture.id(), rect.shrink(1), gui::Rect{{0, 0}, {1, 1}}, gui::Color::white());
        ui.painter().rect_stroke(rect, gui::CornerRadius::same(4), {1, col(p.outline)});
    }
    return response;
}

void pending_strip(gui::Ui& ui, PendingAttachments& pending) {
    const auto& p = theme::active_palette();
    const double now = ui.input().time;
    // An expired notice is not cleared, only no longer drawn.
    if (pending.notice && now - pending.notice_at < kNoticeSeconds) {
        ui.allocate_ui_with_layout({ui.available_width(), 16}, gui::Layout::left_to_right(gui::Align::Center),
                                   [&](gui::Ui& row) {
                                       row.add_space(12);
                                       caption(row, i18n::tr(*pending.notice), col(p.danger));
                                   });
        // Draws again every half second while the notice shows, so that it disappears without any
        // input.
        ui.ctx().request_repaint_after(0.5);
    }
    if (pending.images.empty() && pending.in_flight.empty()) {
        return;
    }
    // A click is only noted while the tiles are drawn. Erasing inside the loop would shift the
    // indices and leave the reference to the current image dangling.
    std::optional<std::size_t> remove;
    ui.allocate_ui_with_layout(
        {ui.available_width(), kStripHeight}, gui::Layout::left_to_right(gui::Align::Center), [&](gui::Ui& row) {
            row.spacing_mut().item_spacing.x = 6;
            row.add_space(12);
            const auto t = quova_app_support::ui_theme::active();
            for (std::size_t i = 0; i < pending.images.size(); ++i) {
                const auto& image = pending.images[i];
                const auto size = image.texture.size_vec2();
                // The width follows the aspect ratio within 24 to 96. A 400 × 100 texture asks for
                // 192 and gets 96, a 100 × 400 one asks for 12 and gets 24; a texture of height 0
                // gets a square tile.
                const float width =
                    std::clamp(size.y > 0 ? size.x / size.y * kStripHeight : kStripHeight, 24.0f, 96.0f);
                auto tile = image_tile(row, image.texture, {width, kStripHeight});
                tile.on_hover_text(
                    i18n::tr_fmt_in(i18n::active(), "{} × {} px — click × to remove",
                                    {std::to_string(image.prepared.width), std::to_string(image.prepared.height)}));
                // The 16-unit badge sits one unit inside the top right corner of the tile: with a
                // right edge at 196 it spans 179 to 195.
                const gui::Rect badge =
                    gui::Rect::from_min_size({tile.rect.right() - 17, tile.rect.top() + 1}, {16, 16});
                row.painter().circle_filled(badge.center(), 7.5f, col(p.inset_fill));
                row.painter().circle_stroke(badge.center(), 7.5f, {1, col(p.divider)});
                auto key = row.allocate_ui_at_rect(badge,
                                                   [&](gui::Ui& over) {
                                                       return quova_ui::icons::icon_key(
                                                           over, t, quova_ui::icons::IconKind::Close, 16);
                                                   })
                               .inner;
                key.on_hover_text(i18n::tr("Remove image"));
                key.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Button, true, "Remove image"));
                if (key.clicked()) {
                    remove = i;
                }
            }
            for (std::size_t i = 0; i < pending.in_flight.size(); ++i) {
                gui::Rect r;
                auto placeholder = row.allocate_exact_size({kStripHeight, kStripHeight}, gui::Sense::hover(), &r);
                if (row.is_rect_visible(r)) {
                    row.painter().rect_filled(r, gui::CornerRadius::same(4), col(p.inset_fill));
                    row.painter().rect_stroke(r, gui::CornerRadius::same(4), {1, col(p.outline)});
                    // The icon's strength swings between 0.40 and 0.90. The repaint request below,
                    // about 20 times a second, keeps it moving and is made only while the
                    // placeholder is visible.
                    const float breathe = 0.65f + 0.25f * float(std::sin(3 * now));
                    quova_ui::icons::paint_icon(row.painter(), r.shrink(14), quova_ui::icons::IconKind::Image,
                                                col(p.text_muted).gamma_multiply(breathe));
                    row.ctx().request_repaint_after(0.05);
                }
                placeholder.on_hover_text(i18n::tr("Preparing images…"));
            }
        });
    if (remove) {
        pending.images.erase(pending.images.begin() + long(*remove));
    }
}

void attachments_row(gui::Ui& ui, const std::vector<vov::SentImage>& sent) {
    const auto& p = theme::active_palette();
    ui.add_space(12);
    ui.with_layout(gui::Layout::right_to_left(gui::Align::Min), [&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = 6;
        row.add_space(12);
        // The layout fills from the right, so the list is walked backwards: for a, b, c the last
        // one is placed first at the right edge and the row still reads a, b, c.
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            const auto texture = thumbnail_texture(row.ctx(), *it);
            if (!texture) {
                caption(row, i18n::tr("(image)"), col(p.text_muted));
                continue;
            }
            const auto size = texture->size_vec2();
            // The same sizing as in the pending strip, with a height of 72 and limits of 36 and
            // 144: a square image is 72 wide, a 300 × 100 one asks for 216 and gets 144.
            const float width =
                std::clamp(size.y > 0 ? size.x / size.y * kSentTileHeight : kSentTileHeight, 36.0f, 144.0f);
            image_tile(row, *texture, {width, kSentTileHeight});
        }
    });
    ui.add_space(6);
}

void images_not_saved_row(gui::Ui& ui, std::uint64_t count) {
    const auto& p = theme::active_palette();
    ui.add_space(12);
    ui.with_layout(gui::Layout::right_to_left(gui::Align::Min), [&](gui::Ui& row) {
        row.add_space(12);
        caption(row,
                count == 1 ? std::string(i18n::tr("1 image was attached — not saved with the session"))
                           : i18n::tr_fmt_in(i18n::active(), "{} images were attached — not saved with the session",
                                             {std::to_string(count)}),
                col(p.text_muted));
    });
    ui.add_space(6);
}

// Draws a small test picture, five staff lines with eight notes on a pale opaque ground, and
// encodes it as PNG.
std::optional<images::Bytes> debug_image_png() {
    constexpr std::uint32_t kW = 480, kH = 200;
    images::Pixmap p{kW, kH, images::Bytes(std::size_t(kW) * kH * 4)};
    const auto put = [&](std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        // Points outside the picture are skipped, so the drawing loops need no bounds checks of
        // their own.
        if (x < kW && y < kH) {
            auto* px = &p.rgba[(std::size_t(y) * kW + x) * 4];
            px[0] = r, px[1] = g, px[2] = b, px[3] = 255;
        }
    };
    for (std::uint32_t y = 0; y < kH; ++y) {
        for (std::uint32_t x = 0; x < kW; ++x) {
            put(x, y, 0xfb, 0xf8, 0xf1);
        }
    }
    constexpr std::uint32_t kTop = 60, kGap = 16;
    // The lines lie at heights 60, 76, 92, 108 and 124.
    for (std::uint32_t line = 0; line < 5; ++line) {
        for (std::uint32_t x = 30; x < kW - 30; ++x) {
            put(x, kTop + line * kGap, 40, 40, 40);
        }
    }
    for (std::uint32_t n = 0; n < 8; ++n) {
        // Heads are 48 apart, from 70 to 406. The remainder makes the heights repeat in threes:
        // 60, 84, 108, then 60 again.
        const float cx = 70.0f + float(n) * 48, cy = float(kTop) + 8 * float((n * 3) % 9);
        for (int dy = -7; dy <= 7; ++dy) {
            for (int dx = -9; dx <= 9; ++dx) {
                // Keeps the points inside an ellipse reaching 9 sideways and 7 up and down, which
                // makes the note head.
                if (float(dx * dx) / 81 + float(dy * dy) / 49 <= 1) {
                    put(std::uint32_t(cx + float(dx)), std::uint32_t(cy + float(dy)), 20, 20, 20);
                }
            }
        }
        for (int s = 0; s < 46; ++s) {
            // The stem rises 46 pixels from the middle of the head, near its right side. For the
            // highest heads, at 60, it ends at 15, still inside the picture.
            put(std::uint32_t(cx + 8), std::uint32_t(cy - float(s)), 20, 20, 20);
        }
    }
    return images::encode_png(p);
}

void debug_seed_pending(gui::Context& ctx, PendingAttachments& pending) {
    const gui::Id seeded = gui::Id::of(std::string_view("vovidar_debug_pending_seeded"));
    if (ctx.data().get_temp<bool>(seeded)) {
        return;
    }
    // Marked before the picture is made, so a failed encoding is not tried again on the next
    // frame. The picture then takes the same path through add_bytes as any other image.
    ctx.data().insert_temp(seeded, true);
    if (auto png = debug_image_png()) {
        pending.add_bytes(ctx, std::move(*png));
    }
}

}  // namespace quova_app_views_chat
