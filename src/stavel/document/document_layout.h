// A layout made through a document: the engraved score with the font's diagnostics, the revision of the text it
// was made from and the identity of its inputs.
#pragma once

#include <optional>
#include <vector>

#include "base/sha2.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/model/source_id.h"

namespace stavel_document {

/// The 32-byte identity of everything a layout was made from.
using LayoutArtifactId = base::Sha256Digest;

struct DocumentLayout {
    stavel_layout::LayoutScore layout;
    std::vector<stavel_layout::metrics::FontDiagnostic> font_diagnostics;
    stavel_model::identity::ScoreRevisionId score_revision;
    LayoutArtifactId artifact_id{};

    /// The engraved score alone.
    [[nodiscard]] stavel_layout::LayoutScore into_layout() && { return std::move(layout); }

    /// The highlight geometry of one source element, for a caller holding this layout's revision; none for any
    /// other revision, so a cursor never draws on the layout of another text.
    [[nodiscard]] std::optional<stavel_layout::HighlightGeometryIter> highlight_geometry(
        const stavel_model::identity::ScoreRevisionId& revision, const stavel_model::identity::SourceId& source,
        bool clearance_shape) const;
};

}  // namespace stavel_document
