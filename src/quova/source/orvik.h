// The one compile step from a source text to everything the application shows and plays: ABC is parsed, lowered
// and written as MusicXML; MusicXML is read as it stands and written back as ABC for the source pane. Pure: no I/O,
// no threads, no state between calls. Errors stop a compile and hand back the caller's last good result; warnings
// and notes travel with the compiled source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvik/model/score.h"
#include "orvik/syntax/diagnostic.h"
#include "quova/score/document.h"
#include "quova/source/model.h"

namespace quova_source::orvik {

/// One compile request.
struct SourceCompiler {
    std::string text;
    std::uint64_t revision = 0;
    model::SourceKind kind = model::SourceKind::Abc;

    /// Compiles the text. `previous` is the caller's last good compile: it comes back untouched when this compile
    /// fails and is released when it succeeds.
    [[nodiscard]] model::SourceCompileResult compile(std::optional<model::CompiledSource> previous) const;
};

/// The library's diagnostics placed in `source` by line and column.
[[nodiscard]] std::vector<model::SourceDiagnostic> diagnostics_from_orvik(
    std::string_view source, const std::vector<orvik_core::diagnostic::Diagnostic>& diagnostics);

/// The ABC text of a MusicXML document; none when the document cannot be read.
[[nodiscard]] std::optional<std::string> musicxml_to_abc(std::string_view musicxml);

/// A partition: the voice ids, in order, that become one application part and one playback lane.
using Partition = std::vector<std::string>;

/// How the notation voices group into application parts: a piano written as two hand voices, or the voices of a
/// `%%score` brace, become one part unless they name different instruments.
[[nodiscard]] std::vector<Partition> part_partitions(const orvik_core::model::Score& score);

/// The application's score document of a notation score; `tempo_override` replaces the score's own tempo.
[[nodiscard]] quova_score::document::ScoreDocument quova_score_from_orvik(const orvik_core::model::Score& score,
                                                                          std::optional<std::uint16_t> tempo_override);

}  // namespace quova_source::orvik
