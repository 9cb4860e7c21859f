// The one door from MusicXML text into engraving and performance: a document holds the score the text was read
// as, the reader's warnings and the revision of the text, and is laid out or compiled on demand.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "stavel/document/document_layout.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/score.h"
#include "stavel/model/source_id.h"
#include "stavel/musicxml/error.h"
#include "stavel/performance/options/compile_error.h"
#include "stavel/performance/options/performance_options.h"
#include "stavel/performance/plan/performance_plan.h"

namespace stavel_document {

using stavel_model::identity::ScoreRevisionId;

/// An immutable parsed score. The text itself is not kept, only its revision; every layout is made afresh.
class Document {
  public:
    /// Reads the MusicXML text; the reader's error comes back unchanged.
    [[nodiscard]] static base::Result<Document, stavel_musicxml::error::ParseError> parse_str(std::string_view text);

    /// The performance of the score, compiled for this document's revision.
    [[nodiscard]] base::Result<stavel_performance::plan::PerformancePlan,
                               stavel_performance::options::PerformanceCompileError>
    compile_performance(const stavel_performance::options::PerformanceOptions& options) const;

    /// The score laid out with the style (its profile and horizontal options included) and the font, with the
    /// identity of everything the layout was made from; the layout entry's error comes back unchanged.
    [[nodiscard]] base::Result<DocumentLayout, stavel_layout::LayoutError> layout(
        const stavel_layout::style::LayoutStyle& style, const stavel_layout::metrics::EngravingMetrics& metrics) const;

    [[nodiscard]] const ScoreRevisionId& revision() const { return revision_; }
    [[nodiscard]] const std::shared_ptr<const stavel_model::score::Score>& score() const { return score_; }
    [[nodiscard]] const std::shared_ptr<const std::vector<stavel_musicxml::error::ParseWarning>>& warnings() const {
        return warnings_;
    }

  private:
    Document() = default;
    static Document from_parsed(stavel_model::score::Score score,
                                std::vector<stavel_musicxml::error::ParseWarning> warnings, std::string_view text);

    ScoreRevisionId revision_;
    std::shared_ptr<const stavel_model::score::Score> score_;
    std::shared_ptr<const std::vector<stavel_musicxml::error::ParseWarning>> warnings_;
};

/// The revision of a MusicXML text: the canonical digest of its bytes exactly as they stand.
[[nodiscard]] ScoreRevisionId score_revision(std::string_view text);

/// The identity of a layout's inputs: the revision, the score as read, the style's values, the horizontal
/// options, the profile and the font context. The layout's output never enters it.
[[nodiscard]] LayoutArtifactId layout_artifact_identity(const ScoreRevisionId& revision,
                                                        const stavel_model::score::Score& score,
                                                        const stavel_layout::style::LayoutStyle& style,
                                                        const stavel_layout::metrics::FontContextId& font);

}  // namespace stavel_document
