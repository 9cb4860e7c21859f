// The compile step: the order of the notation library's steps, which problems stop a compile, and what is kept.
#include "quova/source/orvik.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <tuple>
#include <utility>

#include "base/number_text.h"
#include "base/unicode.h"
#include "orvik/lower/lower_score.h"
#include "orvik/musicxml/read/complete.h"
#include "orvik/musicxml/read/read_musicxml.h"
#include "orvik/musicxml/write/write_musicxml.h"
#include "orvik/parse/document.h"
#include "orvik/syntax/source_text.h"
#include "orvik/to_abc/write_abc.h"

namespace quova_source::orvik {

namespace {

using model::CompiledSource;
using model::SourceCompileResult;
using model::SourceDiagnostic;
using model::SourceDiagnosticSeverity;

constexpr std::string_view tempo_attribute = "tempo=\"";
constexpr std::string_view per_minute_open = "<per-minute>";
constexpr std::string_view per_minute_close = "</per-minute>";

/// The parse options of a compile: the library's carriers and %%MIDI are known names, not unknown ones, and a tune
/// is ABC 2.1 unless its version line says it is older (so "+" marks a decoration only in an older tune or after
/// "I:decoration +").
orvik_core::options::DiagnosticOptions compile_options() {
    orvik_core::options::DiagnosticOptions options;
    options.accept_orvik_carriers = true;
    options.legacy_default = false;
    return options;
}

SourceDiagnosticSeverity severity_of(orvik_core::diagnostic::Severity severity) {
    switch (severity) {
        case orvik_core::diagnostic::Severity::Error:
            return SourceDiagnosticSeverity::Error;
        case orvik_core::diagnostic::Severity::Warning:
            return SourceDiagnosticSeverity::Warning;
        case orvik_core::diagnostic::Severity::Info:
            return SourceDiagnosticSeverity::Info;
    }
    return SourceDiagnosticSeverity::Error;
}

bool has_error(const std::vector<orvik_core::diagnostic::Diagnostic>& diagnostics) {
    return std::ranges::any_of(diagnostics, [](const auto& diagnostic) {
        return diagnostic.severity == orvik_core::diagnostic::Severity::Error;
    });
}

/// One diagnostic placed by the line table of its source; `message` is the text it shows.
SourceDiagnostic placed_diagnostic(const orvik_core::source::SourceText& lines,
                                   const orvik_core::diagnostic::Diagnostic& diagnostic, std::string message) {
    SourceDiagnostic out;
    out.severity = severity_of(diagnostic.severity);
    out.code = diagnostic.code;
    out.message = std::move(message);
    out.start = diagnostic.span.start;
    out.end = diagnostic.span.end;
    if (auto place = lines.line_column_span(diagnostic.span.start, diagnostic.span.end)) {
        out.line_columns =
            model::LineColumns{place->start.line, place->start.column, place->end.line, place->end.column};
    }
    return out;
}

/// The diagnostics placed by the line table of their source.
std::vector<SourceDiagnostic> placed_diagnostics(const orvik_core::source::SourceText& lines,
                                                 const std::vector<orvik_core::diagnostic::Diagnostic>& diagnostics) {
    std::vector<SourceDiagnostic> mapped;
    mapped.reserve(diagnostics.size());
    for (const orvik_core::diagnostic::Diagnostic& diagnostic : diagnostics) {
        mapped.push_back(placed_diagnostic(lines, diagnostic, diagnostic.message));
    }
    return mapped;
}

/// The same, taking each message from `diagnostics` rather than copying it: a tune can hold a warning for nearly
/// every byte, and the compile reads the library's list no further than this. Whether any of them is an error
/// comes back, found in the same pass.
bool place_diagnostics(const orvik_core::source::SourceText& lines,
                       std::vector<orvik_core::diagnostic::Diagnostic>& diagnostics,
                       std::vector<SourceDiagnostic>& placed) {
    bool any_error = false;
    placed.reserve(placed.size() + diagnostics.size());
    for (orvik_core::diagnostic::Diagnostic& diagnostic : diagnostics) {
        any_error = any_error || diagnostic.severity == orvik_core::diagnostic::Severity::Error;
        placed.push_back(placed_diagnostic(lines, diagnostic, std::move(diagnostic.message)));
    }
    return any_error;
}

/// Writer warnings that repeat a lowering warning, each beside the lowering code that says it first. The lowering
/// names the fault in the ABC the musician wrote, so where both speak of the same place only the lowering's stays.
constexpr std::pair<std::string_view, std::string_view> writer_repeats_of_lowering[] = {
    {"abc.musicxml.chord.variable_duration", "abc.music.chord.variable_duration"},
    // The lowering names the first duration that the divisions cannot carry; the writer names every one.
    {"abc.musicxml.duration.non_integral", "abc.music.divisions_overflow"},
};

/// The writer's warnings after what parsing and lowering found, placed in the same source; a warning that repeats
/// a lowering warning whose span holds its own is left out.
void place_writer_diagnostics(const orvik_core::source::SourceText& lines,
                              std::vector<orvik_core::diagnostic::Diagnostic>& written,
                              std::vector<SourceDiagnostic>& placed) {
    if (written.empty()) {
        return;  // most tunes: no need to read what the lowering said
    }
    std::vector<std::tuple<std::string_view, std::uint64_t, std::uint64_t>> said;  // (code, start, end), sorted
    for (const SourceDiagnostic& earlier : placed) {
        for (const auto& [writer_code, lowering_code] : writer_repeats_of_lowering) {
            if (earlier.code == lowering_code) {
                said.emplace_back(writer_code, earlier.start, earlier.end);
            }
        }
    }
    std::ranges::sort(said);
    // Each entry's end becomes the farthest end of its code up to it, so the last entry that starts at or before a
    // warning tells whether any span of its code holds it.
    for (std::size_t i = 1; i < said.size(); ++i) {
        if (std::get<0>(said[i]) == std::get<0>(said[i - 1])) {
            std::get<2>(said[i]) = std::max(std::get<2>(said[i]), std::get<2>(said[i - 1]));
        }
    }
    const auto repeats = [&](const orvik_core::diagnostic::Diagnostic& diagnostic) {
        const auto after =
            std::ranges::upper_bound(said, std::tuple{diagnostic.code, std::uint64_t{diagnostic.span.start},
                                                      std::numeric_limits<std::uint64_t>::max()});
        if (after == said.begin()) {
            return false;
        }
        const auto& holder = *std::prev(after);
        return std::get<0>(holder) == diagnostic.code && diagnostic.span.end <= std::get<2>(holder);
    };
    std::erase_if(written, repeats);
    place_diagnostics(lines, written, placed);
}

/// Frees what the compile reads no further as soon as it is done with it, rather than when the compile returns: a
/// tune can hold a warning or a barline for nearly every byte, and then the parsed music and the library's lists
/// are the compile's largest blocks. Freed while the compile still has its steps to run, their memory serves the
/// steps after them, and their records are walked for the last time while the compile has just read them.
template <class T>
void release(T& done) {
    done = T{};
}

SourceCompileResult failed(std::optional<CompiledSource> previous, std::vector<SourceDiagnostic> diagnostics,
                           std::uint64_t revision) {
    return {model::Failed{std::move(previous)}, model::DiagnosticList{std::move(diagnostics)}, revision};
}

/// The text after the first `open` up to the next `close`; without a `close`, up to the next `open` or the end.
std::optional<std::string_view> delimited_after(std::string_view text, std::string_view open, std::string_view close) {
    const std::size_t found = text.find(open);
    if (found == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = text.substr(found + open.size());
    std::size_t end = rest.find(close);
    if (end == std::string_view::npos) {
        end = rest.find(open);
    }
    return rest.substr(0, end);
}

/// A playback tempo written as a decimal number of at least 1, rounded half away from zero and capped to 16 bits.
std::optional<std::uint16_t> tempo_value(std::optional<std::string_view> text) {
    if (!text) {
        return std::nullopt;
    }
    const std::optional<double> value = base::parse_float(base::trim(*text));
    if (!value || !std::isfinite(*value) || *value < 1.0) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(std::min(std::round(*value), 65535.0));
}

/// The playback tempo of a MusicXML text as its raw text gives it: the first sound tempo, else the first
/// metronome mark's beats per minute.
std::optional<std::uint16_t> musicxml_tempo_override(std::string_view text) {
    if (auto tempo = tempo_value(delimited_after(text, tempo_attribute, "\""))) {
        return tempo;
    }
    return tempo_value(delimited_after(text, per_minute_open, per_minute_close));
}

std::string abc_of_read_score(const orvik_core::model::Score& score) {
    orvik_core::model::Score completed = score;
    orvik_core::musicxml::read::complete_score_for_abc(completed);
    return orvik_core::to_abc::write_abc(completed, false);
}

SourceCompileResult compile_abc(const SourceCompiler& compiler, std::optional<CompiledSource> previous) {
    auto parsed = orvik_core::parse::parse_document(compiler.text, compile_options());
    // The parser's own line table places the lowering's findings too.
    const orvik_core::source::SourceText& lines = parsed.value.source;
    std::vector<SourceDiagnostic> diagnostics;
    const bool parse_failed = place_diagnostics(lines, parsed.diagnostics, diagnostics);
    release(parsed.diagnostics);
    if (parse_failed) {
        return failed(std::move(previous), std::move(diagnostics), compiler.revision);
    }

    auto lowered = orvik_core::lower_score(parsed.value);
    release(parsed.value.music);
    const bool lowering_failed = place_diagnostics(lines, lowered.diagnostics, diagnostics) || !lowered.value;
    release(lowered.diagnostics);
    if (lowering_failed) {
        return failed(std::move(previous), std::move(diagnostics), compiler.revision);
    }

    auto score = std::make_shared<const orvik_core::model::Score>(std::move(*lowered.value));
    quova_score::document::ScoreDocument document = quova_score_from_orvik(*score, std::nullopt);
    orvik_core::musicxml::WrittenMusicXml written =
        orvik_core::write_musicxml_with_options(*score, orvik_core::musicxml::WriterOptions{});
    place_writer_diagnostics(lines, written.diagnostics, diagnostics);
    const model::DiagnosticList shown{std::move(diagnostics)};
    CompiledSource compiled = CompiledSource::make(compiler.revision, std::move(document), std::move(written.text))
                                  .with_abc(compiler.text)
                                  .with_diagnostics(shown)
                                  .with_orvik_score(std::move(score));
    return {model::Compiled{std::move(compiled)}, shown, compiler.revision};
}

SourceCompileResult compile_musicxml(const SourceCompiler& compiler, std::optional<CompiledSource> previous) {
    orvik_core::musicxml::read::ReadScore read = orvik_core::musicxml::read::read_musicxml(compiler.text);
    std::vector<SourceDiagnostic> diagnostics = diagnostics_from_orvik(compiler.text, read.diagnostics);
    if (has_error(read.diagnostics)) {
        return failed(std::move(previous), std::move(diagnostics), compiler.revision);
    }

    auto score = std::make_shared<const orvik_core::model::Score>(std::move(read.score));
    quova_score::document::ScoreDocument document =
        quova_score_from_orvik(*score, musicxml_tempo_override(compiler.text));
    const std::string abc = abc_of_read_score(*score);
    const model::DiagnosticList shown{std::move(diagnostics)};
    CompiledSource compiled = CompiledSource::make(compiler.revision, std::move(document), compiler.text)
                                  .with_abc(abc)
                                  .with_diagnostics(shown)
                                  .with_orvik_score(std::move(score));
    return {model::Compiled{std::move(compiled)}, shown, compiler.revision};
}

}  // namespace

SourceCompileResult SourceCompiler::compile(std::optional<CompiledSource> previous) const {
    switch (kind) {
        case model::SourceKind::Abc:
            return compile_abc(*this, std::move(previous));
        case model::SourceKind::MusicXml:
            return compile_musicxml(*this, std::move(previous));
    }
    return compile_abc(*this, std::move(previous));
}

std::vector<SourceDiagnostic> diagnostics_from_orvik(
    std::string_view source, const std::vector<orvik_core::diagnostic::Diagnostic>& diagnostics) {
    if (diagnostics.empty()) {
        return {};  // no line table needed
    }
    return placed_diagnostics(orvik_core::source::SourceText::from_parts(std::string(source), {}), diagnostics);
}

std::optional<std::string> musicxml_to_abc(std::string_view musicxml) {
    const orvik_core::musicxml::read::ReadScore read = orvik_core::musicxml::read::read_musicxml(musicxml);
    if (has_error(read.diagnostics)) {
        return std::nullopt;
    }
    return abc_of_read_score(read.score);
}

}  // namespace quova_source::orvik
