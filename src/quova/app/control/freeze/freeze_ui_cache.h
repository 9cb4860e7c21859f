// What the freeze buttons and menus draw from, made again only when something it depends on changed: the part an
// editor holds, Freeze All's progress, each part's play status and whether freezing is blocked or busy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "quova/app/freeze/job/pending_freeze.h"
#include "quova/app/shell/audio_view.h"

namespace quova_app_control_freeze {

/// Freeze All's progress with the render state of its running part.
struct BatchProgress {
    std::size_t done = 0;
    std::size_t total = 0;
    std::uint32_t completed = 0;
    std::uint32_t total_blocks = 0;
    friend bool operator==(const BatchProgress&, const BatchProgress&) = default;
};

/// Everything the view depends on; an equal key gives the same view.
struct FreezeUiKey {
    std::optional<quova_app_freeze_job::FreezeRenderState> render;
    std::optional<std::size_t> editor_part;
    std::optional<std::size_t> handover_part;
    std::optional<BatchProgress> batch;
    std::uint64_t board_identity = 0;
    std::uint64_t board_revision = 0;
    std::uint64_t frozen_generation = 0;
    std::uint64_t stem_store_revision = 0;
    std::uint64_t rack_store_revision = 0;
    std::uint64_t rack_revision = 0;
    bool export_running = false;
    bool restore_pending = false;
    bool busy = false;
    friend bool operator==(const FreezeUiKey&, const FreezeUiKey&) = default;
};

struct FreezeUiView {
    std::optional<std::size_t> editor_part;
    std::optional<BatchProgress> batch;
    std::vector<quova_app_shell::PartPlayStatus> part_status;
    bool blocked = false;           // a restore is pending or an export runs
    bool busy = false;              // a freeze or a batch is under way
    bool freeze_all_finds = false;  // Freeze All would find a part; never while a restore is pending
};

/// One entry: the view made for the last key.
class FreezeUiCache {
  public:
    /// The cached view when the key is the one it was made for.
    [[nodiscard]] std::shared_ptr<const FreezeUiView> get(const FreezeUiKey& key) const;
    /// Keeps the view for the key, releasing the one before.
    std::shared_ptr<const FreezeUiView> insert(FreezeUiKey key, FreezeUiView view);

  private:
    std::optional<std::pair<FreezeUiKey, std::shared_ptr<const FreezeUiView>>> entry_;
};

}  // namespace quova_app_control_freeze
