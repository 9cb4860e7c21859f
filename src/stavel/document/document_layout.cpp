/*
 * Answers highlight queries from the stored layout only when the caller's score revision equals
 * the layout's own, returning nullopt otherwise without consulting the layout.
 */
#include "stavel/document/document_layout.h"

namespace stavel_document {

std::optional<stavel_layout::HighlightGeometryIter> DocumentLayout::highlight_geometry(
    const stavel_model::identity::ScoreRevisionId& revision, const stavel_model::identity::SourceId& source,
    bool clearance_shape) const {
    if (revision != score_revision) {
        return std::nullopt;
    }
    return layout.highlight_geometry(source, clearance_shape);
}

}  // namespace stavel_document
