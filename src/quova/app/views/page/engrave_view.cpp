/*
 * Keeps the score pane's texture in step with the source text, the options, the page, the palette
 * and the renderer. update folds these into a key, submits it to the page worker when it differs
 * from the key last asked for, and accepts only answers whose key still matches. A page of pixels
 * becomes a texture within update, while a mesh is parked until finish_gpu_upload draws it. A mesh
 * that fails to draw is asked for again as pixels. Old source texts go to a retirement service,
 * and drop_elsewhere frees other large values on threads of their own.
 */
#include "quova/app/views/page/engrave_view.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>
#include <tuple>
#include <utility>

#include "base/checked.h"
#include "quova/app/support/background_cleanup.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/source_retirement.h"

namespace quova_app_views_page {
namespace {

namespace latest = quova_app_support::latest_request;
namespace cleanup = quova_app_support::background_cleanup;
namespace retire = quova_app_support::source_retirement;

// The wait, 25 ms, before a frame tries again to hand over an old source text for which no
// retirement permit was given.
constexpr double kRetryAfterSeconds = 0.025;

// Budget checks add through this and not with a plain +, which would wrap past 64 bits and make an
// oversized page look small.
constexpr auto saturating_add = base::saturating_add<std::uint64_t>;

// Packs four bytes into each colour, so pixel 3 is read from bytes 12 to 15. The buffer must hold
// width x height x 4 bytes.
gui::ColorImage to_color_image(const stavel_paint::RgbaImage& image) {
    gui::ColorImage out;
    out.size = {image.width, image.height};
    out.pixels.resize(std::size_t{image.width} * image.height);
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        const auto* p = &image.pixels[i * 4];
        out.pixels[i] = gui::Color{p[0], p[1], p[2], p[3]};
    }
    return out;
}

/// The charge of a shared text handed to the source retirement service.
retire::SourceRetirementCharge text_charge(const std::shared_ptr<const std::string>& text) {
    // A missing text has an empty charge; a present one is described by its buffer's address and
    // its length in bytes.
    if (!text) {
        return {};
    }
    return {0, reinterpret_cast<std::uintptr_t>(text->data()), text->size()};
}

/// Releases a large value on a named thread of its own.
template <class T>
void drop_elsewhere(const char* thread, T value) {
    // The shared holder makes the closure copyable even when T can only be moved, and `mutable`
    // lets the closure reset its own pointer.
    auto holder = std::make_shared<T>(std::move(value));
    cleanup::detach(thread, [holder]() mutable { holder.reset(); });
}

// Writes one line when the variable is present, even with an empty value. Answers with an outdated
// key are not logged, because take_responses skips them before calling this.
void debug_response(const latest::Delivery<PageRenderResponse>& delivery) {
    if (!std::getenv("QUOVA_DEBUG_PAGE_ENGRAVE")) {
        return;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(delivery.elapsed).count();
    const auto worker = std::hash<std::thread::id>{}(delivery.worker);
    std::fprintf(stderr, "PAGE engrave: revision=%llu worker=ThreadId(%zu) elapsed=%lldms result=%s\n",
                 static_cast<unsigned long long>(delivery.response.key.revision), worker, static_cast<long long>(ms),
                 std::holds_alternative<EngravedPage>(delivery.response.result) ? "ok" : "error");
}

}  // namespace

latest::WorkerNames page_worker_names() {
    return latest::WorkerNames{"quova-page-engrave",
                               "quova-page-recovery",
                               "quova-page-retire",
                               std::chrono::milliseconds(25),
                               "page render worker could not start",
                               "page render worker exited unexpectedly"};
}

// Each call of the factory builds one engraver, which the job it returns keeps from request to
// request; another job gets an engraver of its own.
latest::JobFactory<PageRenderRequest, PageRenderResponse> page_job_factory() {
    return [] {
        auto engraver = std::make_shared<quova_render::PageEngraver>();
        return latest::Job<PageRenderRequest, PageRenderResponse>(
            [engraver](PageRenderRequest& request,
                       const latest::StaleProbe& probe) -> latest::JobOutcome<PageRenderResponse> {
                // This holds the probe by reference, so it must not outlive the job call it was
                // made in.
                const quova_render::CancelProbe cancelled = [&probe] { return probe.stale(); };
                using Answer = std::optional<PageRenderResponse>;
                return latest::run_recovering<Answer>(
                    [&]() -> Answer {
                        auto outcome = engraver->render_page(request.source, request.key, cancelled);
                        // An empty answer stands for a page given up halfway, which is not a
                        // failure and so carries no message.
                        if (std::holds_alternative<quova_render::PageCancelled>(outcome)) {
                            return std::nullopt;
                        }
                        // A failure is a full answer under the request's own key, so the view can
                        // match it and keep its text as the page error.
                        if (auto* failed = std::get_if<quova_render::PageFailed>(&outcome)) {
                            return PageRenderResponse{std::move(failed->message), request.key};
                        }
                        auto& page = std::get<quova_render::RenderedPage>(outcome);
                        EngravedPage engraved;
                        if (auto* mesh = std::get_if<quova_render::GpuMesh>(&page.product)) {
                            engraved.product = std::move(*mesh);
                        } else {
                            engraved.product = to_color_image(std::get<stavel_paint::RgbaImage>(page.product));
                        }
                        engraved.track = std::move(page.track);
                        engraved.aspect = page.aspect;
                        engraved.page_count = page.page_count;
                        engraved.page_number = page.page_number;
                        // Converting the pixels takes time as well, so staleness is tested once
                        // more before the page is handed back.
                        if (probe.stale()) {
                            return std::nullopt;
                        }
                        return PageRenderResponse{std::move(engraved), request.key};
                    },
                    [&](std::string message) -> Answer {
                        return PageRenderResponse{std::move(message), request.key};
                    },
                    "page worker panicked (no message available)");
            });
    };
}

// " cpu\n" is trimmed and chooses the CPU, while "CPU" is automatic with a warning, because the
// comparison is case-sensitive. Unset, blank and "auto" give the default choice without a warning.
RendererChoice parse_score_renderer_preference(std::optional<std::string_view> value) {
    if (!value) {
        return {};
    }
    std::string_view text = *value;
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    if (text.empty() || text == "auto") {
        return {};
    }
    if (text == "cpu") {
        return {ScoreRendererPreference::Cpu, std::nullopt};
    }
    if (text == "gpu") {
        return {ScoreRendererPreference::Gpu, std::nullopt};
    }
    // The warning shows the trimmed value in quotes, with a backslash before each quote or
    // backslash in it, so that a"b reads as "a\"b".
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    return {ScoreRendererPreference::Auto, "invalid QUOVA_SCORE_RENDERER value " + quoted + "; using auto"};
}

EngraveView::EngraveView() : EngraveView(page_job_factory()) {}

// The worker starts before the GPU is tried. If the renderer cannot be built, renderer_ stays
// null, uses_gpu() is false and each key then asks for pixels.
std::unique_ptr<EngraveView> EngraveView::with_backend(bool use_gpu) {
    auto view = std::make_unique<EngraveView>();
    if (use_gpu) {
        auto renderer = ScoreGpuRenderer::try_new();
        if (renderer) {
            view->renderer_ = std::move(*renderer);
        } else {
            std::fprintf(stderr, "quova: stavel GPU renderer initialization failed; using CPU: %s\n",
                         renderer.error().c_str());
        }
    }
    return view;
}

EngraveView::EngraveView(latest::JobFactory<PageRenderRequest, PageRenderResponse> factory)
    : service_(std::make_unique<PageRenderService>(page_worker_names(), std::move(factory))) {}

// A thread is started only when there is something to release, so a view that never had a source
// is destroyed without one.
EngraveView::~EngraveView() {
    if (source_ || parked_request_) {
        drop_elsewhere("quova-page-view-retire", std::pair{std::move(source_), std::move(parked_request_)});
    }
}

// admit sets the GPU texture aside and finish_gpu_upload drops the pixel one, so each new page
// replaces the other kind. A pixel handle that is no longer valid is passed over.
std::optional<gui::TextureId> EngraveView::texture() const {
    if (page_texture_ && page_texture_->valid()) {
        return page_texture_->id();
    }
    if (gpu_texture_) {
        return gpu_texture_->id();
    }
    return std::nullopt;
}

// Does the work that needs the renderer, which update is not given. The shown state changes only
// after rasterize succeeds, so a failure leaves the former page, its track and its page numbers
// together.
void EngraveView::finish_gpu_upload(gui::Context& ctx, platform::GlRenderer& renderer) {
    // One slot is enough for retired textures: gpu_texture_ is filled only further down, after
    // this slot has been emptied, so two can never be waiting at once.
    if (retired_gpu_texture_) {
        renderer.unregister_native_texture(retired_gpu_texture_->id());
        retired_gpu_texture_.reset();
    }
    if (!pending_gpu_page_ || !renderer_) {
        return;
    }
    auto page = std::move(*pending_gpu_page_);
    pending_gpu_page_.reset();
    const auto started = std::chrono::steady_clock::now();
    auto texture = renderer_->rasterize(renderer, page.mesh.mesh, page.mesh.width, page.mesh.height);
    if (!texture) {
        // The key kept for the retry still says GPU, so update can compare it with the next
        // frame's key before turning that one to pixels. Clearing requested_ lets the page be
        // submitted again, and the repaint brings the frame that does it.
        page_error_ = "stavel GPU page upload failed; retrying on CPU: " + texture.error();
        cpu_retry_ = page.key;
        requested_.reset();
        in_flight_ = false;
        ctx.request_repaint();
        return;
    }
    if (std::getenv("QUOVA_DEBUG_PAGE_ENGRAVE")) {
        const auto now = std::chrono::steady_clock::now();
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - started).count();
        const auto since_request = std::chrono::duration_cast<std::chrono::milliseconds>(now - requested_at_).count();
        std::fprintf(stderr, "PAGE GPU upload=%lldus vertices=%zu indices=%zu texture=%ux%u since_request=%lldms\n",
                     static_cast<long long>(us), page.mesh.mesh.vertices.size(), page.mesh.mesh.indices.size(),
                     page.mesh.width, page.mesh.height, static_cast<long long>(since_request));
    }
    // The old texture must be unregistered while its handle can still give the id, as the
    // assignment below replaces that handle.
    if (gpu_texture_) {
        renderer.unregister_native_texture(gpu_texture_->id());
    }
    gpu_texture_ = std::move(*texture);
    cpu_retry_.reset();
    // texture() prefers a valid pixel texture, so one left here would hide the page just drawn.
    page_texture_.reset();
    resident_bytes_ = page.texture_bytes;
    track_ = std::move(page.track);
    aspect_ = page.aspect;
    page_count_ = page.page_count;
    page_number_ = page.page_number;
    shown_ = ShownPage{page.key.source_id, page.key.revision, page.key.options};
}

// The order matters: requests for another source are forgotten, answers taken, the worker checked,
// the new text adopted, and only then a new key submitted. When the worker is down or the text
// cannot be adopted, source_ stays as it was, so the next frame meets the same change and tries
// again.
void EngraveView::update(gui::Context& ctx, std::shared_ptr<const std::string> musicxml, std::uint64_t source_id,
                         std::uint64_t revision, const EngravingOptions& options, std::uint32_t page_number) {
    if (!musicxml) {
        clear_missing_source();
        return;
    }
    const bool same_source = source_ && source_->source_id == source_id && source_->revision == revision;
    // This comes before the answers are taken: with requested_ empty, a late page of the old
    // source matches nothing and is dropped.
    if (!same_source) {
        requested_.reset();
        in_flight_ = false;
        cpu_retry_.reset();
    }
    take_responses(ctx);
    if (!check_worker(ctx)) {
        return;
    }
    if (!same_source && !adopt_source(ctx, std::move(musicxml), source_id, revision)) {
        return;
    }
    // Page 3 becomes index 2, and both 0 and 1 become index 0. The palette is part of the key, so
    // a change of colours asks for a new page.
    PageRequestKey key{source_id,
                       revision,
                       options,
                       page_number == 0 ? 0 : page_number - 1,
                       static_cast<std::uint32_t>(quova_app_support::theme::ACTIVE_PALETTE.load()),
                       uses_gpu()};
    // cpu_retry_ stays set while the page is the same, so later frames build the same pixel key
    // and find it in requested_ instead of submitting it again. Any other key clears it, and that
    // page is tried on the GPU.
    if (cpu_retry_) {
        if (*cpu_retry_ == key) {
            key.gpu = false;  // this page failed to upload: it comes back as pixels once
        } else {
            cpu_retry_.reset();
        }
    }
    // A failed page keeps its key here too, so the same failure is not asked for again on every
    // frame.
    if (requested_ == key) {
        return;
    }
    submit(ctx, key);
}

// Runs on every frame without a source, so it must bear repetition: the checks before each drop
// keep an already empty view from starting threads. aspect_ keeps the last page's value.
void EngraveView::clear_missing_source() {
    requested_.reset();
    in_flight_ = false;
    auto [request, response] = service_->cancel_pending();
    if (request || response) {
        drop_elsewhere("quova-page-cancel-retire", std::pair{std::move(request), std::move(response)});
    }
    if (!page_error_) {
        page_error_ = "Repair and apply the source to display a score.";
    }
    page_texture_.reset();
    // std::exchange empties the member, whereas an optional that was merely moved from would still
    // count as full and be dropped again on the next frame.
    if (pending_gpu_page_) {
        drop_elsewhere("quova-page-missing-upload-retire", std::exchange(pending_gpu_page_, std::nullopt));
    }
    // The texture is only set aside here, because unregistering it takes the renderer that
    // finish_gpu_upload is given.
    if (gpu_texture_) {
        retired_gpu_texture_ = std::exchange(gpu_texture_, std::nullopt);
    }
    cpu_retry_.reset();
    resident_bytes_ = 0;
    page_count_ = 0;
    page_number_ = 1;
    shown_.reset();
    if (source_ || parked_request_ || !track_.cursor_frames.empty() || !track_.page_anchors.empty()) {
        drop_elsewhere("quova-page-missing-source-retire",
                       std::tuple{std::exchange(source_, std::nullopt), std::exchange(parked_request_, std::nullopt),
                                  std::exchange(track_, quova_render::CursorTrack{})});
    }
}

// Drains every waiting answer. requested_ stays set after a match, so update does not submit the
// finished page once more.
void EngraveView::take_responses(gui::Context& ctx) {
    while (auto delivery = service_->take_response()) {
        // in_flight_ is left alone for an outdated answer, since the request that replaced it may
        // still be under way.
        if (!requested_ || *requested_ != delivery->response.key) {
            continue;
        }
        in_flight_ = false;
        debug_response(*delivery);
        if (auto* error = std::get_if<std::string>(&delivery->response.result)) {
            page_error_ = std::move(*error);
            continue;
        }
        // The old error is cleared before admit runs, because admit sets one of its own when the
        // page breaks the budget.
        page_error_.reset();
        service_->clear_failure();
        admit(ctx, std::move(std::get<EngravedPage>(delivery->response.result)), delivery->response.key);
    }
}

// Shows a pixel page at once or refuses it whole; after a refusal the former texture, track and
// page numbers all stay.
void EngraveView::admit(gui::Context& ctx, EngravedPage page, const PageRequestKey& key) {
    if (auto* mesh = std::get_if<quova_render::GpuMesh>(&page.product)) {
        admit_mesh(std::move(*mesh), page, key);
        return;
    }
    auto& image = std::get<gui::ColorImage>(page.product);
    const std::uint64_t pixels = std::uint64_t{image.width()} * image.height();
    const std::uint64_t bytes = pixels * 4 + quova_render::kImageOverheadBytes;
    // The incoming page counts twice on top of the shown one. With pages of 48 MiB that makes 48 +
    // 96 = 144 MiB, exactly the budget, which still passes.
    if (pixels > kMaxAdmittedPixels || saturating_add(resident_bytes_, 2 * bytes) > kPageResidencyBudget) {
        page_error_ = "engraved page exceeds texture admission budget";
        drop_elsewhere("quova-page-failed-request-retire", std::move(page));
        return;
    }
    const gui::TextureOptions linear{gui::TextureFilter::Linear, gui::TextureFilter::Linear};
    if (page_texture_ && page_texture_->valid()) {
        page_texture_->set(std::move(image), linear);
    } else {
        page_texture_ = ctx.load_texture("engraved_page", std::move(image), linear);
    }
    if (gpu_texture_) {
        retired_gpu_texture_ = std::exchange(gpu_texture_, std::nullopt);
    }
    // A mesh still waiting is older than these pixels, and drawing it later would put the former
    // page back.
    if (pending_gpu_page_) {
        drop_elsewhere("quova-page-failed-request-retire", std::exchange(pending_gpu_page_, std::nullopt));
    }
    resident_bytes_ = bytes;
    track_ = std::move(page.track);
    aspect_ = page.aspect;
    page_count_ = page.page_count;
    page_number_ = page.page_number;
    shown_ = ShownPage{key.source_id, key.revision, key.options};
}

// Only parks the mesh, so nothing shown changes until it has been drawn. The caller has already
// moved the product out of `page`; its track and numbers are still whole and are taken from it
// here.
void EngraveView::admit_mesh(quova_render::GpuMesh mesh, EngravedPage& page, const PageRequestKey& key) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t vertices = mesh.mesh.vertices.size();
    const std::uint64_t indices = mesh.mesh.indices.size();
    const std::uint64_t pixels = std::uint64_t{mesh.width} * mesh.height;
    // Dividing the limit by 64 leaves room for the sums below: 32 bytes a vertex and 4 an index
    // reach at most 36/64 of the 64-bit range.
    const bool overflow = vertices > kMax / 64 || indices > kMax / 64 || pixels > kMax / 64;
    if (overflow) {
        page_error_ = "engraved GPU page size overflowed";
        return;
    }
    const std::uint64_t mesh_bytes = 32 * vertices + 4 * indices;
    const std::uint64_t texture_bytes = pixels * 4 + quova_render::kImageOverheadBytes;
    if (mesh_bytes > kMax / 4 || texture_bytes > kMax / 6) {
        page_error_ = "engraved GPU page size overflowed";
        return;
    }
    // Leaving overhead aside, a 2 MiB mesh with a 20 MiB texture needs 6 + 100 = 106 MiB. Beside a
    // shown page of 20 MiB that is 126 and passes; beside one of 40 it is 146 and is refused.
    const std::uint64_t need = 3 * (mesh_bytes + quova_render::kImageOverheadBytes) + 5 * texture_bytes;
    if (texture_bytes > quova_render::kPageTextureBudget ||
        saturating_add(resident_bytes_, need) > kPageResidencyBudget) {
        page_error_ = "engraved GPU page exceeds mesh admission budget";
        drop_elsewhere("quova-page-failed-request-retire", std::move(mesh));
        return;
    }
    if (pending_gpu_page_) {
        drop_elsewhere("quova-page-failed-request-retire", std::exchange(pending_gpu_page_, std::nullopt));
    }
    pending_gpu_page_ = PendingGpuPage{std::move(mesh),  texture_bytes, page.aspect,          page.page_count,
                                       page.page_number, key,           std::move(page.track)};
}

// requested_ is cleared whether or not the worker has recovered, so that update submits the
// current page anew once it is back.
bool EngraveView::check_worker(gui::Context& ctx) {
    if (service_->worker_alive()) {
        return true;
    }
    const auto poll = service_->poll_recovery();
    if (!poll.recovered) {
        // An idle window might draw no further frame, so one is booked to poll the recovery again.
        ctx.request_repaint_after(std::chrono::duration<double>(poll.repaint).count());
        requested_.reset();
        in_flight_ = false;
        if (!page_error_ && service_->failure()) {
            page_error_ = service_->failure()->message;
        }
        return false;
    }
    // update builds a fresh request from the present key, so the parked one is released and not
    // sent.
    if (parked_request_) {
        drop_elsewhere("quova-page-failed-request-retire", std::exchange(parked_request_, std::nullopt));
    }
    requested_.reset();
    in_flight_ = false;
    return true;
}

bool EngraveView::adopt_source(gui::Context& ctx, std::shared_ptr<const std::string> musicxml, std::uint64_t source_id,
                               std::uint64_t revision) {
    if (source_ && source_->text) {
        // The permit is asked for before anything is moved. Without one the view keeps its old
        // text and returns, and the booked frame repeats the attempt.
        auto permit = retire::try_reserve_source_retirement_with_charge(text_charge(source_->text));
        if (!permit) {
            ctx.request_repaint_after(kRetryAfterSeconds);
            return false;
        }
        retire::retire_source_value(std::move(*permit), std::move(source_->text));
    }
    source_ = Source{source_id, revision, std::move(musicxml)};
    return true;
}

// Needs source_ to be set, which update sees to by adopting the text first. The request shares
// that text through its pointer, so the MusicXML is not copied.
void EngraveView::submit(gui::Context& ctx, const PageRequestKey& key) {
    requested_ = key;
    requested_at_ = std::chrono::steady_clock::now();
    in_flight_ = true;
    if (std::getenv("QUOVA_DEBUG_PAGE_ENGRAVE")) {
        std::fprintf(stderr, "PAGE request: revision=%llu page=%u gpu=%d\n",
                     static_cast<unsigned long long>(key.revision), key.page_index + 1, key.gpu ? 1 : 0);
    }
    PageRenderRequest request{source_->text, 0, [handle = ctx.repaint_handle()] { handle.request_repaint(); }, key};
    // The worker may have stopped since check_worker looked. The request is parked, and the next
    // check that finds the worker down clears requested_, so the page can be asked for again.
    if (!service_->worker_alive()) {
        in_flight_ = false;
        page_error_ = "page render worker rejected the request";
        if (parked_request_) {
            drop_elsewhere("quova-page-failed-request-retire", std::exchange(parked_request_, std::nullopt));
        }
        parked_request_ = std::move(request);
        return;
    }
    auto displaced =
        service_->submit(std::move(request), [handle = ctx.repaint_handle()] { handle.request_repaint(); });
    if (displaced) {
        // A request the worker never started holds a shared source text: it is released off this thread.
        auto permit = retire::try_reserve_source_retirement_with_charge(text_charge(displaced->source));
        // Unlike adopt_source, this does not wait for a permit: without one the request is freed
        // on a thread of its own.
        if (permit) {
            retire::retire_source_value(std::move(*permit), std::move(*displaced));
        } else {
            drop_elsewhere("quova-page-cancel-retire", std::move(*displaced));
        }
    }
}

}  // namespace quova_app_views_page
