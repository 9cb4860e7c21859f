/*
 * Looks up the fixed English sentence for a reason by its enumerator value, and gathers the score
 * identities a finding holds. The identities come back as pointers into the caller's own finding,
 * so writing through them changes it in place, and they last only as long as it keeps its current
 * alternative.
 */
#include "stavel/layout/scene/layout_diagnostic.h"

#include <array>

#include "base/overloaded.h"

namespace stavel_layout::scene {

namespace {

// A sentence's position is its enumerator's value, so the order must follow BeamPlaneRefusal;
// swapped entries would still compile.
constexpr std::array<std::string_view, 6> kBeamPlaneRefusals{
    "inherited beam plane was not finite",
    "inherited beam plane violates minimum stem length",
    "inherited beam plane violates beam obstacle clearance",
    "source fan prevents contextual beam-plane inheritance",
    "no compatible ordinary beam phrase within one contextual beat",
    "compatible ordinary beam phrase had no solved optical plane",
};

constexpr std::array<std::string_view, 2> kMissingAnchors{
    "active font omits the requested notehead stem anchor",
    "active font omits the requested flag attachment anchor",
};

// A synthetic key holds no SourceId and adds nothing.
void add_key_source(std::vector<SourceId*>& ids, ObjectKey& key) {
    if (auto* source = std::get_if<SourceId>(&key.value)) {
        ids.push_back(source);
    }
}

}  // namespace

std::string_view sentence(BeamPlaneRefusal refusal) {
    return kBeamPlaneRefusals.at(static_cast<std::size_t>(refusal));
}

std::string_view sentence(MissingAnchor anchor) {
    return kMissingAnchors.at(static_cast<std::size_t>(anchor));
}

std::vector<SourceId*> source_ids(LayoutDiagnostic& diagnostic) {
    std::vector<SourceId*> ids;
    // Findings without an arm of their own fall to the generic one and yield an empty list, so a
    // new type that holds a SourceId compiles even if it is forgotten here.
    std::visit(base::overloaded{
                   [&](finding::BeamPlaneNotInherited& f) { ids.push_back(&f.source); },
                   [&](finding::BeamGroupUnsolved& f) { ids.push_back(&f.stem); },
                   [&](finding::NoteheadNotice& f) { ids.push_back(&f.notehead); },
                   [&](finding::FontAnchorMissing& f) { ids.push_back(&f.object); },
                   [&](finding::CollapsedDirectionLine& f) { ids.push_back(&f.line); },
                   [&](finding::LyricHyphenOverflow& f) { add_key_source(ids, f.key); },
                   [&](finding::KeyStepWithoutAccidental& f) { ids.push_back(&f.source); },
                   [&](finding::BraceFaceCorrection& f) { add_key_source(ids, f.key); },
                   [](auto&) {},
               },
               diagnostic);
    return ids;
}

}  // namespace stavel_layout::scene
