/*
 * Chooses the preset file a newly assigned instrument plug-in starts from, and settles that load
 * against ones the musician asked for. curated_load_for runs the chain: the rack gives a target,
 * the target's class id finds a table row, the row is resolved to an installed file, and the
 * file's place under the roots gives its folders. The pending-load helpers work on a per-part list
 * that the caller owns. Separately, a screenshot script is read from environment variables.
 */
#include "quova/app/presets/curated_presets.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "base/text_case.h"
#include "base/utf8.h"
#include "quova/app/racks/instrument_rack.h"

namespace quova_app_presets {

namespace {

constexpr std::size_t class_id_digits = 32;

constexpr CuratedDefault curated_table[] = {
    {"82B1BA7F65394AE1A7E1BE7DEEAE58BB", "Steinberg Media Technologies", "The Grand 3",
     "02 Model D/Player/Nicely EQed.vstpreset"},
};

[[nodiscard]] bool is_installed_file(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Appends the preset one component at a time; the table's row gives the root, the vendor folder,
// the product folder, then "02 Model D", "Player" and "Nicely EQed.vstpreset".
[[nodiscard]] std::filesystem::path candidate(const std::filesystem::path& root, const CuratedDefault& row) {
    std::filesystem::path path = root / std::string(row.vendor_folder) / std::string(row.product_folder);
    std::string_view rest = row.preset;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        path /= std::string(rest.substr(0, slash));
        // At the last component `slash` is npos and the empty rest ends the loop; npos + 1 would
        // wrap to 0 and yield the same component forever.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return path;
}

[[nodiscard]] std::optional<std::string> valid_text(const char* value) {
    if (value == nullptr || !base::is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace

std::optional<std::filesystem::path> CuratedDefault::resolve(const std::vector<PresetRoot>& roots) const {
    // Scope decides before list order: with a User root listed ahead of a Shared one, the Shared
    // root is still tried first.
    for (const PresetScope scope : {PresetScope::Shared, PresetScope::User}) {
        for (const PresetRoot& root : roots) {
            if (root.scope != scope) {
                continue;
            }
            if (auto path = candidate(root.path, *this); is_installed_file(path)) {
                return path;
            }
        }
    }
    return std::nullopt;
}

const CuratedDefault* curated_default(const PresetTarget& target) {
    const auto* vst3 = std::get_if<Vst3PresetClass>(&target.plugin);
    if (vst3 == nullptr || vst3->class_id.size() != class_id_digits) {
        return nullptr;
    }
    const auto found = std::ranges::find_if(curated_table, [&](const CuratedDefault& row) {
        return base::equal_ignoring_ascii_case(row.class_id, vst3->class_id);
    });
    // The pointer goes into the constant table, so it stays valid for the whole process and must
    // not be freed.
    return found == std::end(curated_table) ? nullptr : &*found;
}

bool log_missing_once(const CuratedDefault& row) {
    static std::mutex reported_mutex;
    static std::set<std::string, std::less<>> reported;
    // The check and the insertion happen under one lock, so two threads reporting the same row
    // cannot both find it new.
    const std::lock_guard lock(reported_mutex);
    if (!reported.emplace(row.class_id).second) {
        return false;
    }
    std::fprintf(stderr,
                 "quova: curated default preset %.*s/%.*s/%.*s is not installed; keeping the plug-in's own "
                 "default\n",
                 static_cast<int>(row.vendor_folder.size()), row.vendor_folder.data(),
                 static_cast<int>(row.product_folder.size()), row.product_folder.data(),
                 static_cast<int>(row.preset.size()), row.preset.data());
    return true;
}

std::optional<CuratedLoad> curated_load_for(const quova_app_racks::InstrumentRack& rack,
                                            const std::vector<PresetRoot>& roots) {
    // Non-empty state bytes mean the plug-in already has settings, so no default is offered over
    // them. This comes first, before any file is looked up.
    if (!rack.has_dedicated_shape() || !rack.state.bytes().empty()) {
        return std::nullopt;
    }
    const auto target = PresetTarget::for_rack(rack);
    const CuratedDefault* row = target ? curated_default(*target) : nullptr;
    if (row == nullptr) {
        return std::nullopt;
    }
    auto path = row->resolve(roots);
    if (!path) {
        log_missing_once(*row);
        return std::nullopt;
    }
    // A file that cannot be placed under a root is still loaded, only without folder names.
    auto place = place_under_root(*path, roots);
    CuratedLoad load{*path, place ? std::move(place->folders) : std::vector<std::string>{},
                     base::utf8_lossy(path->stem().native())};
    return load;
}

void begin_pending_load(std::vector<PendingPresetLoad>& pending, PendingPresetLoad load) {
    // Erasing before adding leaves one entry for the part, at the end: with parts 1 and 2 pending,
    // a new load for part 1 gives the order 2, 1.
    std::erase_if(pending, [&](const PendingPresetLoad& other) { return other.part == load.part; });
    pending.push_back(load);
}

bool curated_load_may_start(const std::vector<PendingPresetLoad>& pending, std::size_t part) {
    // A pending curated load does not block another one for the same part; begin_pending_load then
    // replaces it.
    return std::ranges::none_of(pending,
                                [&](const PendingPresetLoad& load) { return load.part == part && !load.curated; });
}

std::optional<PresetScreenshotScript> read_preset_screenshot_script(EnvironmentLookup lookup) {
    if (lookup("QUOVA_SCREENSHOT") == nullptr) {
        return std::nullopt;
    }
    auto plugin = valid_text(lookup("QUOVA_SCREENSHOT_PRESET_PLUGIN"));
    if (!plugin) {
        return std::nullopt;
    }
    const char* format = lookup("QUOVA_SCREENSHOT_PRESET_FORMAT");
    return PresetScreenshotScript{
        .plugin = std::move(*plugin),
        .load = valid_text(lookup("QUOVA_SCREENSHOT_PRESET_LOAD")),
        .presets = valid_text(lookup("QUOVA_SCREENSHOT_PRESETS")),
        .factory = valid_text(lookup("QUOVA_SCREENSHOT_PRESET_FACTORY")),
        .audio_unit = format != nullptr && std::string_view(format) == "au",
    };
}

const std::optional<PresetScreenshotScript>& preset_screenshot_script() {
    // The static is initialised once, even when first calls run concurrently, so later changes to
    // the environment are not seen.
    static const std::optional<PresetScreenshotScript> script =
        read_preset_screenshot_script([](const char* name) -> const char* { return std::getenv(name); });
    return script;
}

}  // namespace quova_app_presets
