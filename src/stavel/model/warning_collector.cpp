/*
 * Turns a stream of score warnings into a bounded list with an exact tally of repeats. A pushed
 * warning is first offered to the kept ones; if none takes it, it raises the total and is stored
 * while there is room. Two maps from key to list position let a repeat find its kept warning
 * without a scan.
 */
#include "base/checked.h"
#include "stavel/model/validation.h"

namespace stavel_model::score {

namespace {

void count_one_more(std::uint64_t& occurrences) {
    occurrences = base::saturating_add(occurrences, std::uint64_t{1});
}

}  // namespace

void WarningCollector::push(ModelWarning warning) {
    if (merged(warning)) {
        return;
    }
    count_one_more(total_);
    // With a limit of 2, three distinct findings give a total of 3 and two kept; a repeat of the
    // third finds no key and raises the total to 4.
    if (!limit_ || warnings_.size() < *limit_) {
        keep(std::move(warning));
    }
}

bool WarningCollector::merged(const ModelWarning& warning) {
    if (const auto* playback = std::get_if<model_warning::InvalidPlayback>(&warning)) {
        const auto found = playback_index_.find(PlaybackKey{playback->code, playback->part_id});
        if (found == playback_index_.end()) {
            return false;
        }
        count_one_more(std::get<model_warning::InvalidPlayback>(warnings_[found->second]).occurrences);
        return true;
    }
    if (const auto* spanner = std::get_if<model_warning::Spanner>(&warning)) {
        const auto found =
            spanner_index_.find(SpannerKey{spanner->problem, spanner->name, spanner->number, spanner->part_id});
        if (found == spanner_index_.end()) {
            return false;
        }
        count_one_more(std::get<model_warning::Spanner>(warnings_[found->second]).occurrences);
        return true;
    }
    return false;
}

void WarningCollector::keep(ModelWarning warning) {
    // Taken before the append, so it is the position the warning is about to get.
    const std::size_t index = warnings_.size();
    if (const auto* playback = std::get_if<model_warning::InvalidPlayback>(&warning)) {
        playback_index_.emplace(PlaybackKey{playback->code, playback->part_id}, index);
    } else if (const auto* spanner = std::get_if<model_warning::Spanner>(&warning)) {
        spanner_index_.emplace(SpannerKey{spanner->problem, spanner->name, spanner->number, spanner->part_id}, index);
    }
    warnings_.push_back(std::move(warning));
}

}  // namespace stavel_model::score
