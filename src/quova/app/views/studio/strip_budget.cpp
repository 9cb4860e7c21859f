/*
 * Adds up the memory and item counts of a strip set and compares them with kStripLimits. Before
 * rendering, preflight_strip_materialization prices the set from lane texts, column widths and
 * layout heights, and returns a base to which admit_slice adds the rendered slices. Afterwards
 * strip_response_cost measures the finished response and enforce_strip_delivery_budget swaps an
 * oversized one for an error. Both paths are converted to Counts, so they share one limit test and
 * one message.
 */
#include "quova/app/views/studio/strip_budget.h"

#include <cmath>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "base/checked.h"

namespace quova_app_views_studio {
namespace {

using base::saturating_add;
using base::saturating_mul;

constexpr std::uint64_t kResponseBaseBytes = 4'192;
constexpr std::uint64_t kLaneRecordBytes = 168;
constexpr std::uint64_t kErrorRecordBytes = 48;
constexpr std::uint64_t kBandRecordBytes = 16;
constexpr std::uint64_t kSliceRecordBytes = 24;
constexpr std::uint64_t kMeasureListBytes = 16;
constexpr std::uint64_t kMeasureRecordBytes = 56;
constexpr std::uint64_t kImageRecordBytes = 64;
constexpr std::uint64_t kTextureOverheadBytes = 4'096;
constexpr std::uint64_t kBytesPerPixel = 4;
// Areas below this bound can be multiplied by 4 bytes per pixel and still fit in 64 bits, since
// 2^62 times 4 is exactly 2^64.
constexpr double kUncountableSliceArea = 4611686018427387904.0;  // 2^62

// Saturation keeps a huge set over its limit; a wrapped sum could come out small and pass.
std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    return saturating_add(a, b);
}
std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
    return saturating_mul(a, b);
}

// Filled by position in both counts_of overloads. The fields share one type, so a changed order
// would still compile and mix up the numbers.
struct Counts {
    std::uint64_t resident, gpu, textures, lanes, measures, errors, bands, items, strings;
};

std::string limit_message(const Counts& c) {
    const StripLimits& l = kStripLimits;
    return fmt::format(
        "engraved lanes exceed delivery limits: resident={} / {}, GPU={} / {}, textures={}, lanes={} / {}, "
        "measures={} / {}, errors={} / {}, bands={} / {}, items={} / {}, string bytes={} / {}",
        c.resident, l.resident_bytes, c.gpu, l.gpu_bytes, c.textures, c.lanes, l.lanes, c.measures, l.measures,
        c.errors, l.errors, c.bands, l.bands, c.items, l.items, c.strings, l.string_bytes);
}

// A count equal to its limit passes. Textures have no limit of their own but are part of items.
bool within_limits(const Counts& c) {
    const StripLimits& l = kStripLimits;
    return c.gpu <= l.gpu_bytes && c.resident <= l.resident_bytes && c.lanes <= l.lanes && c.measures <= l.measures &&
           c.errors <= l.errors && c.bands <= l.bands && c.items <= l.items && c.strings <= l.string_bytes;
}

Counts counts_of(const StripCost& c) {
    return {c.resident_bytes, c.gpu_bytes, c.textures, c.lanes, c.measures, c.errors, c.bands, c.items, c.string_bytes};
}

// An admission stores no resident total and no errors, so the first is summed here and the second
// is 0.
Counts counts_of(const StripMaterializationAdmission& a) {
    return {add(a.cpu_bytes, a.gpu_bytes),
            a.gpu_bytes,
            a.textures,
            a.lanes,
            a.measures,
            0,
            a.bands,
            a.items,
            a.string_bytes};
}

// Memory is charged by capacity and the string limit by length: 5 characters in a buffer of 15 add
// 15 CPU bytes and 5 string bytes.
void count_text(StripCost& cost, const std::string& text) {
    cost.cpu_bytes = add(cost.cpu_bytes, text.capacity());
    cost.string_bytes = add(cost.string_bytes, text.size());
}

}  // namespace

StripCost strip_response_cost(const StripResponse& response) {
    StripCost cost;
    cost.cpu_bytes = add(add(add(kResponseBaseBytes, mul(kLaneRecordBytes, response.lanes.capacity())),
                             mul(kErrorRecordBytes, response.errors.capacity())),
                         mul(kBandRecordBytes, response.bands.capacity()));
    // Shared values are held once in memory, however many lanes or slices point at them.
    std::unordered_set<const void*> measure_lists;
    std::unordered_set<const void*> images;
    for (const LaneSlices& lane : response.lanes) {
        count_text(cost, lane.key);
        count_text(cost, lane.name);
        count_text(cost, lane.measures.lane_key);
        if (lane.instrument_label) {
            count_text(cost, *lane.instrument_label);
        }
        cost.cpu_bytes = add(cost.cpu_bytes, mul(kSliceRecordBytes, lane.slices.capacity()));
        cost.textures = add(cost.textures, lane.slices.size());
        const auto& list = lane.measures.measures;
        // insert reports true for the first sighting of a pointer. Three lanes sharing one list of
        // 100 measures add 100 measures and 16 + 56 * 100 = 5616 bytes once.
        if (list && measure_lists.insert(list.get()).second) {
            cost.measures = add(cost.measures, list->size());
            cost.cpu_bytes = add(cost.cpu_bytes, add(kMeasureListBytes, mul(kMeasureRecordBytes, list->size())));
        }
        for (const MeasureSlice& slice : lane.slices) {
            // GPU cost is charged per slice, even for a shared image, while the CPU copy is
            // charged once. Two slices sharing 5000 pixels cost 2 * (20000 + 4096) GPU bytes but
            // 20000 + 64 CPU bytes when the capacity equals the size. A slice without an image
            // still pays the texture overhead.
            const std::uint64_t pixels = slice.image ? slice.image->pixels.size() : 0;
            cost.gpu_bytes = add(cost.gpu_bytes, add(mul(kBytesPerPixel, pixels), kTextureOverheadBytes));
            if (slice.image && images.insert(slice.image.get()).second) {
                cost.cpu_bytes =
                    add(cost.cpu_bytes, add(kImageRecordBytes, mul(kBytesPerPixel, slice.image->pixels.capacity())));
            }
        }
    }
    for (const LaneError& error : response.errors) {
        count_text(cost, error.lane_key);
        count_text(cost, error.message);
    }
    cost.lanes = response.lanes.size();
    cost.errors = response.errors.size();
    cost.bands = response.bands.size();
    cost.resident_bytes = add(cost.cpu_bytes, cost.gpu_bytes);
    cost.items = add(add(add(add(cost.lanes, cost.textures), cost.measures), cost.errors), cost.bands);
    return cost;
}

StripResponse enforce_strip_delivery_budget(StripResponse response) {
    const Counts counts = counts_of(strip_response_cost(response));
    if (within_limits(counts)) {
        return response;
    }
    // The key is copied before the lanes and errors it may come from are replaced below.
    std::string key = !response.lanes.empty()    ? response.lanes.front().key
                      : !response.errors.empty() ? response.errors.front().lane_key
                                                 : std::string("score");
    response.lanes = {};
    response.bands = {};
    response.errors = {LaneError{std::move(key), limit_message(counts)}};
    return response;
}

// The pixels count once as a CPU copy and once as a texture: 20000 bytes raise the resident total
// by 20064 + 24096 = 44160. Textures and items are not raised here, because the preflight has
// already counted them for the whole set.
std::optional<std::string> StripMaterializationAdmission::admit_slice(std::uint64_t bytes) {
    cpu_bytes = add(cpu_bytes, add(bytes, kImageRecordBytes));
    gpu_bytes = add(gpu_bytes, add(bytes, kTextureOverheadBytes));
    const Counts counts = counts_of(*this);
    if (within_limits(counts)) {
        return std::nullopt;
    }
    return limit_message(counts);
}

// Expects a height of zero or more, which the preflight checks before calling. 100 by 50 gives
// 20000 bytes. An uncountable slice returns the maximum, which then fails the limit test in
// admit_slice.
std::uint64_t slice_pixel_bytes(std::int32_t width, double height) {
    constexpr std::uint64_t uncountable = std::numeric_limits<std::uint64_t>::max();
    if (width < 0) {
        return uncountable;
    }
    const double area = static_cast<double>(width) * height;
    if (!std::isfinite(area) || area >= kUncountableSliceArea) {
        return uncountable;
    }
    return mul(static_cast<std::uint64_t>(area), kBytesPerPixel);
}

// With scale 1.5, a lane from 10 to 43 gives 49.5 and so 50 pixels. A bottom above the top can
// give a negative result, which the preflight rejects.
double lane_pixel_height(double scale, const LaneExtent& lane) {
    return std::round(scale * (lane.bottom - lane.top));
}

std::variant<StripMaterializationAdmission, PreflightFailure> preflight_strip_materialization(
    std::span<const quova_source::part_extract::LaneSpec> lanes, std::span<const LaneExtent> layout_lanes,
    std::span<const std::int32_t> column_widths, std::uint64_t total_columns, double scale, std::uint64_t bands) {
    const std::uint64_t lane_count = lanes.size();
    const std::uint64_t selected = column_widths.size();
    StripMaterializationAdmission base;
    // Uses the same record charges as strip_response_cost, but from planned counts, and assumes a
    // single measure list shared by the lanes.
    base.cpu_bytes = add(add(add(add(kResponseBaseBytes, mul(kLaneRecordBytes, lane_count)), mul(16, bands)),
                             add(mul(16, lane_count), kMeasureListBytes)),
                         mul(kMeasureRecordBytes, total_columns));
    for (const auto& lane : lanes) {
        // The key appears twice in a lane: its own and its measure list's.
        const std::uint64_t texts =
            add(add(mul(2, lane.id.size()), lane.name.size()), lane.instrument ? lane.instrument->size() : 0);
        base.cpu_bytes = add(base.cpu_bytes, add(mul(kSliceRecordBytes, selected), texts));
        base.string_bytes = add(base.string_bytes, texts);
    }
    // Each lane gets one slice per selected column: 3 lanes and 5 columns make 15 textures, and
    // with 200 total columns and 2 bands the items come to 220.
    base.textures = mul(lane_count, selected);
    base.lanes = lane_count;
    base.measures = total_columns;
    base.bands = bands;
    base.items = add(add(add(lane_count, base.textures), total_columns), bands);
    if (layout_lanes.empty()) {
        return base;
    }
    // Slices are tried on a copy. The returned base holds no pixel bytes, so admitting the
    // rendered slices to it does not count them twice.
    StripMaterializationAdmission trial = base;
    for (const LaneExtent& lane : layout_lanes) {
        const double h = lane_pixel_height(scale, lane);
        if (!std::isfinite(h) || h < 0) {
            return PreflightFailure{"engraved lane has a non-finite pixel height", false};
        }
        for (const std::int32_t width : column_widths) {
            // Stops at the first slice that breaks a limit, so the byte totals in the message
            // reach up to that slice and not the whole set.
            if (auto message = trial.admit_slice(slice_pixel_bytes(width, h))) {
                return PreflightFailure{std::move(*message), true};
            }
        }
    }
    return base;
}

}  // namespace quova_app_views_studio
