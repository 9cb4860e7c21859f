// The state behind the score page pane. Once a frame, before the GUI pass, the frame loop hands it the compiled
// MusicXML text, the engraving options and the page the user is on; the view asks its page worker for a page
// when any of them changed, takes finished pages, admits them against its memory budget and uploads them as
// the pane's texture. The last failure is kept as the page error; the previous page stays shown meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "gui/context.h"
#include "gui/texture.h"
#include "platform/gl_renderer.h"
#include "quova/app/support/latest_request_worker.h"
#include "quova/app/views/page/score_gpu.h"
#include "quova/render/engraving_options.h"
#include "quova/render/page_engraver.h"

namespace quova_app_views_page {

using quova_render::EngravingOptions;
using quova_render::PageRequestKey;

/// A page with its pixels already in the toolkit's form, converted on the worker, or its mesh for the GPU.
struct EngravedPage {
    std::variant<gui::ColorImage, quova_render::GpuMesh> product;
    quova_render::CursorTrack track;
    float aspect = 1.414f;
    std::uint32_t page_count = 0;
    std::uint32_t page_number = 1;
};

struct PageRenderRequest {
    std::shared_ptr<const std::string> source;
    std::uint64_t generation = 0;
    std::function<void()> repaint;
    PageRequestKey key;
};

struct PageRenderResponse {
    std::variant<EngravedPage, std::string> result;  ///< the page, or why there is none
    PageRequestKey key;
};

using PageRenderService = quova_app_support::latest_request::LatestRequestWorker<PageRenderRequest, PageRenderResponse>;

/// The names, back-off and failure texts of the page worker.
[[nodiscard]] quova_app_support::latest_request::WorkerNames page_worker_names();
/// The page job: engraves on the worker's own engraver; an exception escaping it becomes a failure.
[[nodiscard]] quova_app_support::latest_request::JobFactory<PageRenderRequest, PageRenderResponse> page_job_factory();

/// The most one admitted raster may hold, in pixels: its bytes and overhead fit the 48 MiB texture budget.
inline constexpr std::uint64_t kMaxAdmittedPixels = 12'581'888;
/// The shown page and an incoming one together.
inline constexpr std::uint64_t kPageResidencyBudget = 150'994'944;  // 144 MiB

/// Which renderer the score page asks for.
enum class ScoreRendererPreference : std::uint8_t { Auto, Cpu, Gpu };

struct RendererChoice {
    ScoreRendererPreference preference = ScoreRendererPreference::Auto;
    std::optional<std::string> warning;
};

/// Reads QUOVA_SCORE_RENDERER's value (none when unset): trimmed, then "", "auto", "cpu" or "gpu" exactly;
/// anything else is automatic, with a warning.
[[nodiscard]] RendererChoice parse_score_renderer_preference(std::optional<std::string_view> value);

/// The source and options of the shown page.
struct ShownPage {
    std::uint64_t source_id = 0;
    std::uint64_t revision = 0;
    EngravingOptions options;
    friend bool operator==(const ShownPage&, const ShownPage&) = default;
};

class EngraveView {
  public:
    /// Starts the page worker and its supervisor; the page is engraved on the CPU.
    EngraveView();
    /// The same, drawing pages on the GPU when asked and the page renderer can be built (the window's GL
    /// context current); otherwise, with one line on standard error, on the CPU.
    [[nodiscard]] static std::unique_ptr<EngraveView> with_backend(bool use_gpu);
    /// For tests: a worker running `factory` in place of the engraver.
    explicit EngraveView(quova_app_support::latest_request::JobFactory<PageRenderRequest, PageRenderResponse> factory);
    ~EngraveView();
    EngraveView(const EngraveView&) = delete;
    EngraveView& operator=(const EngraveView&) = delete;

    /// One frame: `musicxml` is absent while the session has no compiled source; `page_number` is one-based, 0
    /// counting as 1.
    void update(gui::Context& ctx, std::shared_ptr<const std::string> musicxml, std::uint64_t source_id,
                std::uint64_t revision, const EngravingOptions& options, std::uint32_t page_number);

    /// Draws an admitted GPU page into its texture; the GL context must be current.
    void finish_gpu_upload(gui::Context& ctx, platform::GlRenderer& renderer);

    /// The glow and the systems' span at a playback position, in quarter notes; none without a cursor.
    [[nodiscard]] std::optional<quova_render::PlaybackCursor> playback_cursor(double position) const {
        return quova_render::playback_cursor(track_, position);
    }
    [[nodiscard]] const std::vector<quova_render::PlaybackPageAnchor>& page_anchors() const {
        return track_.page_anchors;
    }

    [[nodiscard]] bool uses_gpu() const { return renderer_ != nullptr; }
    [[nodiscard]] std::optional<gui::TextureId> texture() const;
    [[nodiscard]] float aspect() const { return aspect_; }
    [[nodiscard]] std::uint32_t page_count() const { return page_count_; }
    [[nodiscard]] std::uint32_t page_number() const { return page_number_; }
    [[nodiscard]] bool in_flight() const { return in_flight_; }
    [[nodiscard]] const std::optional<std::string>& page_error() const { return page_error_; }
    [[nodiscard]] const std::optional<ShownPage>& shown() const { return shown_; }
    [[nodiscard]] std::uint64_t resident_bytes() const { return resident_bytes_; }

  private:
    void clear_missing_source();
    void take_responses(gui::Context& ctx);
    void admit(gui::Context& ctx, EngravedPage page, const PageRequestKey& key);
    void admit_mesh(quova_render::GpuMesh mesh, EngravedPage& page, const PageRequestKey& key);
    /// False when the worker is down and the frame must stop here.
    bool check_worker(gui::Context& ctx);
    /// False when the old source could not be released yet.
    bool adopt_source(gui::Context& ctx, std::shared_ptr<const std::string> musicxml, std::uint64_t source_id,
                      std::uint64_t revision);
    void submit(gui::Context& ctx, const PageRequestKey& key);

    struct Source {
        std::uint64_t source_id = 0;
        std::uint64_t revision = 0;
        std::shared_ptr<const std::string> text;
    };

    /// A GPU page admitted by `update`, waiting for `finish_gpu_upload`.
    struct PendingGpuPage {
        quova_render::GpuMesh mesh;
        std::uint64_t texture_bytes = 0;  ///< with overhead
        float aspect = 1.414f;
        std::uint32_t page_count = 0;
        std::uint32_t page_number = 1;
        PageRequestKey key;
        quova_render::CursorTrack track;
    };

    std::unique_ptr<PageRenderService> service_;
    std::unique_ptr<ScoreGpuRenderer> renderer_;
    std::optional<ScoreGpuTexture> gpu_texture_;
    std::optional<ScoreGpuTexture> retired_gpu_texture_;
    std::optional<PendingGpuPage> pending_gpu_page_;
    std::optional<PageRequestKey> cpu_retry_;
    std::optional<gui::TextureHandle> page_texture_;
    std::optional<std::string> page_error_;
    std::optional<PageRequestKey> requested_;
    std::chrono::steady_clock::time_point requested_at_;
    bool in_flight_ = false;
    std::optional<PageRenderRequest> parked_request_;
    std::optional<ShownPage> shown_;
    quova_render::CursorTrack track_;
    std::optional<Source> source_;
    std::uint64_t resident_bytes_ = 0;
    float aspect_ = 1.414f;
    std::uint32_t page_count_ = 0;
    std::uint32_t page_number_ = 1;
};

}  // namespace quova_app_views_page
