// The preset library: indexes the preset folders on a background thread and answers, for one plug-in, its
// presets sorted and placed in folders. Driven from the UI thread: `refresh` starts a scan, `poll` once a frame
// takes a finished one, and the previous index is served until then.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/channel.h"
#include "quova/app/presets/preset_entries.h"
#include "quova/app/presets/preset_index.h"

namespace quova_app_presets {

class PresetLibrary {
  public:
    using Entries = std::shared_ptr<const std::vector<PresetEntry>>;
    using Folders = std::shared_ptr<const std::vector<PresetFolder>>;

    /// Starts a scan of `roots`; while one runs, remembers them for the next (the latest request wins).
    void refresh_roots(std::vector<PresetRoot> roots);
    /// Rescans the standard preset folders of the user's home.
    void refresh();

    /// Takes a finished scan; true when the library changed (a new index, or a scan that ended without one).
    bool poll();

    /// The presets of `target`, computed once per index.
    [[nodiscard]] Entries entries_for(const PresetTarget& target);
    /// The folders those presets lie in, built with them once per index rather than on every frame that shows them.
    [[nodiscard]] Folders folders_for(const PresetTarget& target);

    [[nodiscard]] bool loaded() const { return loaded_; }
    [[nodiscard]] bool scanning() const { return receiver_.has_value(); }
    [[nodiscard]] const PresetIndex& index() const { return *index_; }

  private:
    using SharedIndex = std::shared_ptr<const PresetIndex>;
    struct TargetPresets {
        Entries entries;
        Folders folders;
    };

    const TargetPresets& presets_of(const PresetTarget& target);

    std::optional<base::Receiver<SharedIndex>> receiver_;
    std::optional<std::vector<PresetRoot>> pending_roots_;
    SharedIndex index_ = std::make_shared<const PresetIndex>();
    std::map<PresetTarget, TargetPresets> cache_;
    bool loaded_ = false;
};

}  // namespace quova_app_presets
