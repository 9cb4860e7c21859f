/*
 * Chooses the score that a layout run draws and, for a single part, points the ids in the result
 * back at the whole score. prepare either keeps a pointer to the caller's score, which must then
 * outlive the target, or owns a changed copy. It records the part index only when a part was asked
 * for, and finalize does nothing without it.
 */
#include "stavel/layout/driver/layout_target.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/text_case.h"
#include "stavel/layout/prepare/multirest_joins.h"
#include "stavel/layout/prepare/multirest_splits.h"

namespace stavel_layout::profile {

namespace score = stavel_model::score;
using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;

namespace {

// One matching type is enough, so a credit typed both "Title" and "composer" counts as a title; a
// credit without types does not.
bool is_title_credit(const score::ScoreCredit& credit) {
    return std::ranges::any_of(credit.credit_types, [](const std::string& type) {
        return base::equal_ignoring_ascii_case(type, "title") || base::equal_ignoring_ascii_case(type, "subtitle");
    });
}

/// The number text of measure i in the score: the first part long enough to have it, else i + 1.
std::string number_of(const score::Score& whole, std::size_t i) {
    for (const score::Part& part : whole.parts) {
        if (i < part.measures.size()) {
            return part.measures[i].number;
        }
    }
    return std::to_string(i + 1);
}

// Ids of these kinds keep their part when a part's layout is renumbered. A kind not listed here is
// treated as belonging to the part.
bool is_score_level(ComponentKind kind) {
    switch (kind) {
        case ComponentKind::Credit:
        case ComponentKind::MeasureNumber:
        case ComponentKind::PageNumber:
        case ComponentKind::Header:
        case ComponentKind::Footer:
        case ComponentKind::Rights:
            return true;
        default:
            return false;
    }
}

void rewrite_part(SourceId& id, std::uint32_t part) {
    if (!is_score_level(id.component.kind())) {
        id.part = part;
    }
}

/// The score with its multimeasure rests as the page draws them: ended before a change of clef, key or time, and
/// confined to the measures every staff rests through; none when no rest changes.
std::optional<score::Score> multirests_as_drawn(const score::Score& score) {
    // The second pass works on the result of the first, so its score already holds the splits and
    // can be returned alone.
    std::optional<score::Score> split = prepare::multirests_split_at_changes(score);
    std::optional<score::Score> confined = prepare::multirests_where_every_staff_rests(split ? *split : score);
    return confined ? std::move(confined) : std::move(split);
}

}  // namespace

base::Result<PreparedLayoutTarget, LayoutError> PreparedLayoutTarget::prepare(const score::Score& whole,
                                                                              std::optional<std::uint64_t> part) {
    PreparedLayoutTarget target;
    if (!part) {
        if (auto drawn = multirests_as_drawn(whole)) {
            target.owned_ = std::make_shared<const score::Score>(std::move(*drawn));
        } else {
            target.borrowed_ = &whole;
        }
        return target;
    }
    // Part indexes count from 0, and this check must precede the indexing below.
    if (*part >= whole.parts.size()) {
        return base::fail(LayoutError{LayoutError::PartIndexOutOfRange{*part, whole.parts.size()}});
    }
    auto one = std::make_shared<score::Score>();
    score::Part copy = whole.parts[*part];
    // A part shorter than the score is filled up with empty measures, so its columns match those
    // of the whole score: 3 measures in a score of 5 gain indexes 3 and 4.
    const std::size_t columns = whole.measure_count();
    for (std::size_t i = copy.measures.size(); i < columns; ++i) {
        score::Measure empty;
        empty.number = number_of(whole, i);
        copy.measures.push_back(std::move(empty));
    }
    one->text = whole.text;
    // The title and its credits go, since the heading is composed below from the title and the
    // part's name; other credits stay.
    one->text.title.reset();
    std::erase_if(one->text.credits, is_title_credit);
    one->subtitle = whole.subtitle;
    one->parts.push_back(std::move(copy));
    const std::string& name = whole.parts[*part].name;
    if (whole.text.title) {
        one->title = whole.text.title->text + " \u2014 " + name;
    } else if (whole.title) {
        one->title = *whole.title + " \u2014 " + name;
    } else {
        one->title = name;
    }
    // Run after the padding and on the one-part score, so other parts' staves have no say in where
    // its rests are confined.
    if (auto drawn = multirests_as_drawn(*one)) {
        *one = std::move(*drawn);
    }
    target.owned_ = std::move(one);
    target.part_ = part;
    return target;
}

void PreparedLayoutTarget::finalize(pipeline::PipelineOutput& output) const {
    if (!part_) {
        return;
    }
    // Ids hold 32 bits: a larger index is held at the maximum, where a plain cast would wrap
    // 4294967296 to 0.
    const auto part =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(*part_, std::numeric_limits<std::uint32_t>::max()));
    if (!output.lanes.empty()) {
        output.lanes.front().part = *part_;
    }
    pipeline::rewrite_source_ids(output, [&](SourceId& id) { rewrite_part(id, part); });
}

}  // namespace stavel_layout::profile
