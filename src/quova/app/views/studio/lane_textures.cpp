/*
 * Moves a delivered strip set to the GPU in per-frame portions and releases replaced sets in a
 * similar way. LaneViewUpload first holds the set against the budgets, then upload_frame runs once
 * a frame until it returns the finished state. into_retirement splits a replaced state or an
 * abandoned upload: the textures are meant for LaneTextureRetirement, which frees a share in each
 * drain_frame, and the boxed rest for LaneCpuRetirement, whose thread destroys it. Calling retire
 * requires a successful admit first, because only one value fits in the channel and one in its
 * owner.
 */
#include "quova/app/views/studio/lane_textures.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "base/checked.h"
#include "base/invariant.h"
#include "gui/context.h"
#include "quova/app/support/background_cleanup.h"
#include "quova/app/views/studio/strip_budget.h"

namespace quova_app_views_studio {
namespace {

using base::saturating_add;
using base::saturating_mul;

constexpr std::uint64_t kBytesPerPixel = 4;
/// At most this much of a new set's GPU bytes is in flight as upload buffers at the swap.
constexpr std::uint64_t kUploadPeakBytes = 16'777'216;
constexpr const char* kNotAdmitted = "lane CPU retirement must be admitted before ownership moves";

// An image of 100 by 50 pixels counts 20,000 bytes. A slice without an image counts none, yet
// still takes one of the frame's texture places.
std::uint64_t pixel_bytes(const MeasureSlice& slice) {
    return slice.image ? saturating_mul(kBytesPerPixel, slice.image->pixels.size()) : 0;
}

// With 30,000,000 bytes installed, 10,000,000 resident and 20,000,000 of new GPU bytes, the last
// is capped at 16,777,216 and the peak is 56,777,216, below the limit. Sums that would overflow
// stay at the maximum and so exceed the limit.
std::uint64_t swap_peak(std::uint64_t installed_gpu_bytes, const StripCost& cost) {
    return saturating_add(saturating_add(installed_gpu_bytes, cost.resident_bytes),
                          std::min(cost.gpu_bytes, kUploadPeakBytes));
}

/// The set replaced by one error naming its first lane, or "score" without lanes.
StripResponse over_swap_peak(StripResponse response, std::uint64_t peak) {
    // The name is copied before the lanes are cleared. Revision, window and bucket stay in the
    // response, so the error set still tells which request it answers.
    std::string name = response.lanes.empty() ? std::string("score") : response.lanes.front().key;
    response.lanes.clear();
    response.bands.clear();
    response.errors.clear();
    response.errors.push_back(
        {std::move(name), fmt::format("engraved lanes exceed swap peak: {} / {} bytes", peak, kSwapPeakLimit)});
    return response;
}

/// Moves each lane's textures out, in lane order, and counts them.
template <class Lanes, class TexturesOf>
LaneRetirementParts take_textures(Lanes& lanes, TexturesOf textures_of) {
    LaneRetirementParts parts;
    for (auto& lane : lanes) {
        auto& textures = textures_of(lane);
        parts.texture_count = saturating_add(parts.texture_count, textures.size());
        parts.textures.push_back(std::move(textures));
        // Leaves the source list empty, so what is boxed afterwards holds no texture handles and
        // the retirement thread frees none.
        textures = {};
    }
    return parts;
}

}  // namespace

LaneViewUpload::LaneViewUpload(StripResponse response, std::uint64_t installed_gpu_bytes) {
    // The order matters: the peak is computed from what the delivery budget left, and gpu_bytes_
    // from what both checks left.
    response = enforce_strip_delivery_budget(std::move(response));
    if (const auto peak = swap_peak(installed_gpu_bytes, strip_response_cost(response)); peak > kSwapPeakLimit) {
        response = over_swap_peak(std::move(response), peak);
    }
    gpu_bytes_ = strip_response_cost(response).gpu_bytes;
    // These point into response.lanes, which must stay in place until the grid is built.
    std::vector<const quova_render::LaneMeasures*> measures;
    measures.reserve(response.lanes.size());
    for (const auto& lane : response.lanes) {
        measures.push_back(&lane.measures);
    }
    grid_ = quova_render::ColumnGrid::build_refs(measures);
    lanes_.reserve(response.lanes.size());
    for (auto& lane : response.lanes) {
        PendingLaneUpload pending;
        pending.lane.key = std::move(lane.key);
        pending.lane.name = std::move(lane.name);
        pending.lane.instrument_label = std::move(lane.instrument_label);
        pending.lane.content_height = static_cast<float>(lane.content_height);
        pending.lane.band_top = lane.band_top;
        pending.lane.band_bottom = lane.band_bottom;
        // Room for all slices up front keeps later frames from reallocating the list.
        pending.lane.textures.reserve(lane.slices.size());
        pending.slices.assign(std::make_move_iterator(lane.slices.begin()), std::make_move_iterator(lane.slices.end()));
        lanes_.push_back(std::move(pending));
    }
    errors_ = std::move(response.errors);
    revision_ = response.revision;
    window_ = response.window;
    bucket_ = response.bucket;
}

bool LaneViewUpload::fits_in_one_frame() const {
    std::size_t slices = 0;
    std::uint64_t bytes = 0;
    // Lanes before next_lane_ are already uploaded. Exactly 256 slices or 16,777,216 bytes still
    // fit; one more of either does not.
    for (std::size_t i = next_lane_; i < lanes_.size(); ++i) {
        for (const auto& slice : lanes_[i].slices) {
            ++slices;
            bytes = saturating_add(bytes, pixel_bytes(slice));
            if (slices > kTexturesPerFrame || bytes > kTextureBytesPerFrame) {
                return false;
            }
        }
    }
    return true;
}

std::optional<LaneViewState> LaneViewUpload::upload_frame(gui::Context& ctx) {
    std::size_t uploaded = 0;
    std::uint64_t bytes = 0;
    while (next_lane_ < lanes_.size()) {
        auto& pending = lanes_[next_lane_];
        if (pending.slices.empty()) {
            ++next_lane_;
            continue;
        }
        const std::uint64_t slice_bytes = pixel_bytes(pending.slices.front());
        // Tested before the slice is taken, so it stays in front for the next frame. With slices
        // of 6,000,000 bytes, two go up and the third waits, since 18,000,000 would pass the
        // budget.
        if (uploaded == kTexturesPerFrame || saturating_add(bytes, slice_bytes) > kTextureBytesPerFrame) {
            ctx.request_repaint();
            return std::nullopt;
        }
        MeasureSlice slice = std::move(pending.slices.front());
        pending.slices.pop_front();
        LaneTexture texture;
        texture.measure_index = slice.measure_index;
        texture.width = static_cast<float>(slice.width);
        // The record cost is included here for drain_frame's budget, though the upload budget
        // counts pixels only: 20,000 pixel bytes are stored as 24,096.
        texture.bytes = saturating_add(slice_bytes, kTextureRecordBytes);
        // Without an image the entry is still added with its index and width, so every slice has
        // its place in the lane.
        if (slice.image) {
            texture.texture = ctx.load_texture(fmt::format("lane-slice-{}-{}", pending.lane.key, slice.measure_index),
                                               *slice.image, {gui::TextureFilter::Linear, gui::TextureFilter::Linear});
        }
        pending.lane.textures.push_back(std::move(texture));
        bytes = saturating_add(bytes, slice_bytes);
        ++uploaded;
    }
    // The grid is moved out on finishing, so another call after the finished state breaks this
    // invariant instead of returning an empty state.
    base::invariant(grid_.has_value(), "a lane upload finishes once");
    LaneViewState state;
    state.lanes.reserve(lanes_.size());
    for (auto& pending : lanes_) {
        state.lanes.push_back(std::move(pending.lane));
    }
    lanes_.clear();
    state.grid = std::move(*grid_);
    grid_.reset();
    state.errors = std::move(errors_);
    state.revision = revision_;
    state.gpu_bytes = gpu_bytes_;
    state.window = window_;
    state.bucket = bucket_;
    state.stale = false;
    return state;
}

LaneRetirementParts LaneViewUpload::into_retirement() && {
    // The textures must leave the lanes before the lanes are moved into the box.
    auto parts =
        take_textures(lanes_, [](PendingLaneUpload& p) -> std::vector<LaneTexture>& { return p.lane.textures; });
    struct Held {
        std::vector<PendingLaneUpload> lanes;
        std::optional<quova_render::ColumnGrid> grid;
        std::vector<LaneError> errors;
    };
    parts.cpu = box_for_retirement(Held{std::move(lanes_), std::move(grid_), std::move(errors_)});
    return parts;
}

LaneRetirementParts into_retirement(LaneViewState state) {
    auto parts = take_textures(state.lanes, [](LaneTextures& l) -> std::vector<LaneTexture>& { return l.textures; });
    parts.cpu = box_for_retirement(std::move(state));
    return parts;
}

void LaneTextureRetirement::enqueue(std::deque<std::vector<LaneTexture>> textures, std::uint64_t count) {
    // The count has to match the handles passed in, because drain_frame asks for further frames by
    // this number alone.
    pending_count_ = saturating_add(pending_count_, count);
    for (auto& lane : textures) {
        batches_.push_back(std::move(lane));
    }
}

void LaneTextureRetirement::drain_frame(gui::Context& ctx) {
    std::size_t freed = 0;
    std::uint64_t bytes = 0;
    while (!batches_.empty()) {
        auto& front = batches_.front();
        if (front.empty()) {
            batches_.pop_front();
            continue;
        }
        // The byte count includes the record cost. Textures of 24,096 bytes reach the limit of 256
        // first, at 6,168,576 bytes.
        if (freed == kTexturesPerFrame || saturating_add(bytes, front.back().bytes) > kTextureBytesPerFrame) {
            break;
        }
        bytes = saturating_add(bytes, front.back().bytes);
        front.pop_back();  // the last handle: the toolkit frees the texture
        pending_count_ = pending_count_ > 0 ? pending_count_ - 1 : 0;
        ++freed;
    }
    if (pending_count_ != 0) {
        ctx.request_repaint();
    }
}

/// A channel of capacity one from the owner to the thread.
struct LaneCpuRetirement::Shared {
    // Guards slot and closed; running is atomic so the owner can read it without the lock.
    std::mutex mutex;
    std::condition_variable arrived;
    RetiredBox slot;
    bool closed = false;
    std::atomic<bool> running{true};

    /// The value back when the channel is full or closed.
    RetiredBox try_send(RetiredBox value) {
        {
            // The lock covers just a pointer move, so the sender does not wait for a value being
            // destroyed. A refused value goes back to the caller, who still owns it.
            std::lock_guard lock(mutex);
            if (closed || slot) {
                return value;
            }
            slot = std::move(value);
        }
        arrived.notify_one();
        return nullptr;
    }

    void close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        arrived.notify_all();
    }

    void run() {
        // Clears running however run is left; the release store pairs with the acquire loads in
        // the owner.
        struct Ended {
            std::atomic<bool>& running;
            ~Ended() { running.store(false, std::memory_order_release); }
        } ended{running};
        for (;;) {
            RetiredBox value;
            {
                std::unique_lock lock(mutex);
                arrived.wait(lock, [this] { return slot != nullptr || closed; });
                // The slot is looked at before closed, so a value left there at closing is still
                // dropped before the thread ends.
                if (!slot) {
                    return;
                }
                value = std::move(slot);
            }
            value.reset();  // the drop this thread exists for, outside the lock
        }
    }
};

base::Result<std::unique_ptr<LaneCpuRetirement>, std::string> LaneCpuRetirement::spawn() {
    std::unique_ptr<LaneCpuRetirement> owner(new LaneCpuRetirement());
    owner->shared_ = std::make_shared<Shared>();
    // The thread holds its own reference to the shared state, which therefore outlives the owner.
    auto started = base::spawn("quova-lane-cpu-retire", [shared = owner->shared_] { shared->run(); });
    if (!started) {
        return base::fail(started.error().message());
    }
    owner->worker_.emplace(std::move(*started));
    return owner;
}

LaneCpuRetirement::~LaneCpuRetirement() {
    if (!shared_) {
        return;
    }
    struct Finish {
        std::shared_ptr<Shared> shared;
        std::optional<base::JoinHandle<void>> worker;
        RetiredBox pending;
    };
    auto finish = std::make_shared<Finish>(Finish{std::move(shared_), std::move(worker_), std::move(pending_)});
    quova_app_support::background_cleanup::detach_with_spawner(
        [finish] {
            // Closing must come before the join, or the thread would keep waiting for a value and
            // the join would not return. The worker is missing when its start failed.
            finish->shared->close();  // the thread ends after the value it is dropping
            if (finish->worker) {
                (void)finish->worker->join();  // a failed drop is of no further use
            }
            finish->pending.reset();
        },
        quova_app_support::background_cleanup::normal_thread_start(), "quova-lane-cpu-retire-finish");
}

bool LaneCpuRetirement::admit() {
    // Moving the waiting value on frees pending_, the place the next retired value may need.
    if (pending_) {
        pending_ = shared_->try_send(std::move(pending_));
        if (pending_) {
            return false;
        }
    }
    return shared_->running.load(std::memory_order_acquire);
}

bool LaneCpuRetirement::busy() const {
    // False once the thread has ended, even with a value left, since waiting for a later frame
    // would then not help.
    return pending_ && shared_->running.load(std::memory_order_acquire);
}

void LaneCpuRetirement::retire(RetiredBox value) {
    if (pending_) {
        pending_ = shared_->try_send(std::move(pending_));
    }
    base::invariant(!pending_ && shared_->running.load(std::memory_order_acquire), kNotAdmitted);
    // The value stays in pending_ if the slot is taken. While the thread drops A, B can sit in the
    // slot and C here; D is admitted only after the thread takes B and C moves into the slot.
    pending_ = shared_->try_send(std::move(value));
}

}  // namespace quova_app_views_studio
