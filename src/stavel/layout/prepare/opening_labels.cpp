/*
 * Walks the parts in score order, picks a text and its source for the name and then the
 * abbreviation, and shapes those that may be printed. The name is picked first because a missing
 * abbreviation copies it. A part can add two, one or no entries, so an entry's place in the result
 * does not give its part; the index stored with it does.
 */
#include "stavel/layout/prepare/opening_labels.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "stavel/layout/annotations/text_object.h"

namespace stavel_layout::prepare {

namespace score = stavel_model::score;
using stavel_model::identity::ComponentKind;
using stavel_model::notation::StyledText;

namespace {

struct Label {
    StyledText text;
    SourceId source;
};

StyledText plain(const std::string& text) {
    StyledText styled;
    styled.text = text;
    return styled;
}

// `instrument` stays 0 for the part's own labels, and instruments count from 1, so the two never
// share a member number. A part index too large for 32 bits is held at the maximum instead of
// wrapping onto another part.
SourceId label_source(std::size_t part, ComponentKind component, std::uint64_t instrument = 0) {
    SourceId source;
    source.part = static_cast<std::uint32_t>(std::min<std::size_t>(part, std::numeric_limits<std::uint32_t>::max()));
    source.member = instrument;
    source.component = component;
    return source;
}

/// The part's own display text, else the first instrument's, else the plain text.
std::optional<Label> pick(const score::Part& part, std::size_t p, const std::optional<StyledText>& own,
                          std::optional<StyledText> score::InstrumentLabel::*of_instrument,
                          const std::optional<std::string>& plain_text) {
    // Presence decides, not content: a display text that is set but empty still wins and ends the
    // search.
    if (own) {
        return Label{*own, label_source(p, ComponentKind::PartLabel)};
    }
    // Takes the first instrument that has this text, which need not be the first instrument: if
    // only the second has an abbreviation, the label's member is 2.
    for (std::size_t i = 0; i < part.labels.instruments.size(); ++i) {
        if (const auto& text = part.labels.instruments[i].*of_instrument) {
            return Label{*text, label_source(p, ComponentKind::InstrumentLabel, i + 1)};
        }
    }
    if (plain_text) {
        return Label{plain(*plain_text), label_source(p, ComponentKind::PartLabel)};
    }
    return std::nullopt;
}

// Null when no text object could be prepared; the caller then leaves the label out.
std::shared_ptr<const annotations::PreparedTextObject> shaped(const metrics::EngravingMetrics& metrics,
                                                              const Label& label, std::size_t part,
                                                              annotations::TextObjectKind kind) {
    collision::ObjectOwner owner;
    owner.lane = static_cast<std::uint32_t>(std::min<std::size_t>(part, std::numeric_limits<std::uint32_t>::max()));
    const annotations::TextRunRequest run{label.text, annotations::kStandardTextSize};
    auto prepared = annotations::prepare_text_object(metrics, scene::ObjectKey::source(label.source), owner, kind,
                                                     std::span(&run, 1), 0.0, 0.0);
    if (!prepared) {
        return nullptr;
    }
    return std::make_shared<const annotations::PreparedTextObject>(std::move(*prepared));
}

/// The part's plain name, unless it only stands in for a name the score does not give: a part whose name is missing
/// or blank is called by its id, which is no name to print beside its staves.
std::optional<std::string> printable_plain_name(const score::Part& part) {
    if (part.name == part.id) {
        return std::nullopt;
    }
    return part.name;
}

}  // namespace

std::vector<PreparedOpeningLabel> prepare_opening_labels(const score::Score& score,
                                                         const metrics::EngravingMetrics& metrics) {
    std::vector<PreparedOpeningLabel> labels;
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        const score::Part& part = score.parts[p];
        // `pick` copies the chosen text into the label, so the temporary plain name need not
        // outlive the call.
        const auto name = pick(part, p, part.labels.name, &score::InstrumentLabel::name, printable_plain_name(part));
        auto abbreviation =
            pick(part, p, part.labels.abbreviation, &score::InstrumentLabel::abbreviation, part.abbreviation);
        // A copy of the name stands in for a missing abbreviation, and is printed only where the name is.
        bool print_abbreviation = part.labels.print_abbreviation;
        if (!abbreviation && name) {
            // The source is the part's label even when the name came from an instrument. A part's
            // name and abbreviation can thus share one source, and their kinds tell them apart.
            abbreviation = Label{name->text, label_source(p, ComponentKind::PartLabel)};
            print_abbreviation = part.labels.print_name;
        }
        if (name && part.labels.print_name) {
            if (auto text = shaped(metrics, *name, p, annotations::TextObjectKind::PartName)) {
                labels.push_back({std::move(text), p, OpeningLabelKind::FullName});
            }
        }
        // Tested apart from the name: a part that hides its name still shows an abbreviation of
        // its own.
        if (abbreviation && print_abbreviation) {
            if (auto text = shaped(metrics, *abbreviation, p, annotations::TextObjectKind::PartAbbreviation)) {
                labels.push_back({std::move(text), p, OpeningLabelKind::Abbreviation});
            }
        }
    }
    return labels;
}

}  // namespace stavel_layout::prepare
