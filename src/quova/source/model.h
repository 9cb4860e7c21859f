// A score's source as the musician edits it, the edits proposed against one revision of it, and what one compile
// of it makes: the MusicXML text the engraving side reads, the application's score document, the ABC text for the
// source pane, the shared notation score and the problems found in the source.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "base/shared_list.h"
#include "orvik/model/score.h"
#include "quova/score/document.h"

namespace quova_source::model {

enum class SourceKind : std::uint8_t { Abc, MusicXml };

/// An edit proposed against one revision, for example by the assistant.
struct SourcePatch {
    struct ByteRange {
        std::size_t start = 0;
        std::size_t end = 0;
        friend bool operator==(const ByteRange&, const ByteRange&) = default;
    };
    std::optional<ByteRange> range;  // absent: the whole text is replaced
    std::string text;
    std::uint64_t base_revision = 0;
};

struct RevisionChanged {
    std::uint64_t expected = 0;
    std::uint64_t current = 0;
    friend bool operator==(const RevisionChanged&, const RevisionChanged&) = default;
};

struct RangeNoLongerFits {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const RangeNoLongerFits&, const RangeNoLongerFits&) = default;
};

/// Why a patch was not applied; `message` is shown to the musician as it stands.
struct SourcePatchError {
    std::variant<RevisionChanged, RangeNoLongerFits> reason;
    [[nodiscard]] std::string message() const;
    friend bool operator==(const SourcePatchError&, const SourcePatchError&) = default;
};

/// The editable source text; its revision rises by one with every applied patch.
struct SourceDocument {
    std::string text;  // UTF-8
    std::uint64_t revision = 0;
    SourceKind kind = SourceKind::Abc;

    /// The document with the patch applied, when it was made against this revision and its range still falls on
    /// character boundaries of this text. This document is left as it is.
    [[nodiscard]] base::Result<SourceDocument, SourcePatchError> apply_patch(const SourcePatch& patch) const;
};

enum class SourceDiagnosticSeverity : std::uint8_t { Error, Warning, Info };

[[nodiscard]] std::string_view severity_name(SourceDiagnosticSeverity severity);

/// Where a span lies in lines and characters, all counted from 1.
struct LineColumns {
    std::size_t start_line = 0;
    std::size_t start_column = 0;
    std::size_t end_line = 0;
    std::size_t end_column = 0;
    friend bool operator==(const LineColumns&, const LineColumns&) = default;
};

struct SourceDiagnostic {
    SourceDiagnosticSeverity severity = SourceDiagnosticSeverity::Error;
    std::string_view code;  // the notation library's stable dotted code: one of its constants, never freed
    std::string message;
    std::uint64_t start = 0;  // byte span in the source text
    std::uint64_t end = 0;
    std::optional<LineColumns> line_columns;  // absent when the span cannot be placed in the text
    friend bool operator==(const SourceDiagnostic&, const SourceDiagnostic&) = default;
};

/// The diagnostics of a compile, in order, never changed once made. Copies share one list: a source can hold a
/// warning for nearly every byte, and the compile's result, its compiled source and the session's copies of both
/// show the same diagnostics.
using DiagnosticList = base::SharedList<SourceDiagnostic>;

/// The result of one successful compile. Immutable once made: copies share the MusicXML text, the diagnostics and
/// the notation score, which several threads may read at once.
struct CompiledSource {
    quova_score::document::ScoreDocument document;
    std::string abc;  // the source itself for ABC, the ABC written back for MusicXML
    DiagnosticList diagnostics;
    std::shared_ptr<const std::string> musicxml;
    std::uint64_t revision = 0;
    std::shared_ptr<const orvik_core::model::Score> orvik_score;  // the lanes and lane strips need it

    [[nodiscard]] static CompiledSource make(std::uint64_t revision, quova_score::document::ScoreDocument document,
                                             std::string musicxml);
    [[nodiscard]] CompiledSource with_abc(std::string_view text) &&;
    [[nodiscard]] CompiledSource with_orvik_score(std::shared_ptr<const orvik_core::model::Score> score) &&;
    [[nodiscard]] CompiledSource with_diagnostics(DiagnosticList list) &&;
};

struct Compiled {
    CompiledSource source;
};

/// The compile stopped on an error; the caller's last good compile comes back unchanged.
struct Failed {
    std::optional<CompiledSource> previous;
};

struct SourceCompileResult {
    std::variant<Compiled, Failed> outcome;
    DiagnosticList diagnostics;  // of this compile
    std::uint64_t revision = 0;  // the compiled revision

    /// The new compiled source; none when the compile failed.
    [[nodiscard]] const CompiledSource* compiled() const;
};

}  // namespace quova_source::model
