/*
 * Runs the stages of the ABC front end in order and gathers their output. Each stage works from
 * what the earlier ones made: line map, surface tokens, fields, then music, with diagnostics
 * appended in that order. A source without tune content gets an error, but the later stages still
 * run, so the caller receives a document in either case.
 */
#include "orvik/parse/document.h"

#include "orvik/parse/classify.h"
#include "orvik/parse/field/field_parser.h"
#include "orvik/parse/music/assembly.h"
#include "orvik/syntax/chars.h"

namespace orvik_core::parse {

using diagnostic::Diagnostic;
using diagnostic::Span;

std::vector<Diagnostic> source_level_diagnostics(const source::SourceText& source) {
    const std::string_view text = source.text;
    const std::size_t start = source.bom_length;
    const std::size_t end = text.size();
    if (chars::trim(text.substr(start)).empty()) {
        return {Diagnostic::error("abc.file.empty", "ABC source is empty", Span{start, start})
                    .with_spec_reference(diagnostic::abc_reference("ABC 2.1 file structure"))};
    }
    for (const source::SourceLine& line : source.lines) {
        const std::string_view content = chars::trim(source.view(line.content));
        // A leading "%" covers directives and version lines too, so a file of those alone counts
        // as having no tune. One line of another sort ends the check.
        if (!content.empty() && !content.starts_with('%')) {
            return {};
        }
    }
    return {
        Diagnostic::error("abc.file.no_tune", "ABC source contains comments only and no tune content", Span{start, end})
            .with_spec_reference(diagnostic::abc_reference("ABC 2.1 file structure"))};
}

ParseReport<AbcDocument> parse_document_source(source::SourceText source, options::DiagnosticOptions options) {
    ParseReport<AbcDocument> report;
    report.diagnostics = source_level_diagnostics(source);
    syntax::tune::LineMap line_map = classify_lines(source);
    std::vector<syntax::tune::SurfaceToken> tokens = tokenize_surface(source, line_map);
    syntax::tune::SurfaceMap surface{std::move(line_map), std::move(tokens)};

    field::FieldParseResult fields = field::parse_fields(source, surface.line_map, options);
    diagnostic::append_diagnostics(report.diagnostics, std::move(fields.diagnostics));

    music::MusicDocumentParse music = music::parse_music_document(source, surface, fields.fields);
    diagnostic::append_diagnostics(report.diagnostics, std::move(music.diagnostics));

    // The moves come last, since the stages read source, surface and fields by reference.
    report.value.source = std::move(source);
    report.value.surface = std::move(surface);
    report.value.fields = std::move(fields.fields);
    report.value.music = std::move(music.document);
    report.value.options = options;
    return report;
}

ParseReport<AbcDocument> parse_document(std::string_view text, options::DiagnosticOptions options) {
    // Copies the text, so the view need not outlive the call.
    return parse_document_source(source::SourceText::from_parts(std::string(text), std::nullopt), options);
}

}  // namespace orvik_core::parse
