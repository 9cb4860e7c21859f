/*
 * Turns one export request into files on disk. write_export_cancellable is the outer entry: it
 * sends a stems bounce to its own writer and wraps every other export's single path in a vector.
 * export_to_path_inner then picks the writer by format, with page images, TIFF and the mixed
 * bounce handled elsewhere and ABC, MusicXML, PDF and MIDI in export_document. The inputs are only
 * read, and a failure or a set cancel flag travels back up through TRY as the error text.
 */
#include "quova/app/export/export_job.h"

#include "base/invariant.h"
#include "base/job_threads.h"
#include "quova/app/export/audio_files.h"
#include "quova/app/export/page_images.h"
#include "quova/app/playback/performance_midi.h"

namespace quova_app_export {

namespace fs = std::filesystem;

namespace {

// The span views the string's own memory, so the string must outlive it. Callers here pass text
// held by the inputs or the static empty string, never a temporary.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A null pointer yields a function-local static, so the returned reference stays valid and callers
// need no null check; a missing text is then handled like an empty one.
const std::string& text_or_empty(const std::shared_ptr<const std::string>& text) {
    static const std::string empty;
    return text ? *text : empty;
}

PageSource page_source(const ExportInputs& inputs) {
    return {text_or_empty(inputs.musicxml), inputs.engraving, inputs.current_page};
}

/// The threads that make a PDF's content streams, the export's own among them.
constexpr std::size_t kPdfContentThreads = 4;

// Matches the callback shape the PDF painter expects while fixing the thread name and the thread
// limit.
void run_on_pdf_content_threads(std::size_t count, const std::function<void(std::size_t)>& job,
                                const std::function<void()>& alongside) {
    base::run_jobs_on_threads("quova-export-pdf", count, kPdfContentThreads, job, alongside);
}

/// The engraved pages written into the target's staging file a few at a time as they are painted, so that the
/// document is never held whole beside its layout; their content streams are made on a few threads.
base::Result<void, std::string> write_pdf(const ExportInputs& inputs, const fs::path& target,
                                          const CancelFlag* cancel) {
    // The layout comes before the staged write, so a score that cannot be laid out fails before
    // write_atomic_streamed is called.
    const PageLayout pages = TRY(native_page_layout(text_or_empty(inputs.musicxml), inputs.engraving));
    return write_atomic_streamed(
        target,
        [&](const StagedSink& sink) -> base::Result<void, std::string> {
            // The scale is fixed at 1.0: the image scale in the export options has no effect on a
            // PDF.
            auto written = pages.painter.write_pdf(pages.layout, export_page_options(inputs.engraving, 1.0), sink,
                                                   run_on_pdf_content_threads);
            if (!written) {
                return base::fail(written.error().message());
            }
            return {};
        },
        cancel);
}

/// The humanised performance as the musician hears it, or the flat one as written (cleaned either way).
base::Result<std::vector<std::uint8_t>, std::string> midi_bytes(const ExportInputs& inputs, bool humanized,
                                                                const CancelFlag* cancel) {
    const std::string_view musicxml = text_or_empty(inputs.musicxml);
    std::optional<std::vector<std::uint8_t>> midi;
    if (humanized) {
        midi = quova_app_playback::humanized_midi(musicxml, inputs.humanization);
    } else if (auto flat = quova_app_playback::native_midi_cleaned(musicxml)) {
        midi = std::move(flat->bytes);
    }
    // Both branches leave `midi` empty on failure, so this one test covers the humanised and the
    // flat rendering.
    if (!midi) {
        return base::fail(std::string("stavel could not render the score to MIDI"));
    }
    // The renderers above take no cancel flag, so a cancel set while they ran is first noticed
    // here.
    TRY(check_cancelled(cancel));
    return std::move(*midi);
}

base::Result<fs::path, std::string> export_document(const ExportInputs& inputs, ExportFormat format,
                                                    const ExportOptions& options, const fs::path& target,
                                                    const CancelFlag* cancel) {
    TRY(check_cancelled(cancel));
    switch (format) {
        case ExportFormat::Abc:
            TRY(write_atomic_inner(target, bytes_of(text_or_empty(inputs.abc)), cancel));
            break;
        case ExportFormat::MusicXml:
            TRY(write_atomic_inner(target, bytes_of(text_or_empty(inputs.musicxml)), cancel));
            break;
        case ExportFormat::Pdf:
            TRY(write_pdf(inputs, target, cancel));
            break;
        case ExportFormat::Midi: {
            const auto midi = TRY(midi_bytes(inputs, options.midi_humanized, cancel));
            TRY(write_atomic_inner(target, midi, cancel));
            break;
        }
        // export_to_path_inner sends every format it does not list to export_document, so a new
        // format needs a case in one of the two switches or it ends up here.
        default:
            base::invariant(false, "only document formats are written in one piece");
    }
    return target;
}

}  // namespace

base::Result<fs::path, std::string> export_to_path_inner(const ExportInputs& inputs, ExportFormat format,
                                                         const ExportOptions& options, const fs::path& target,
                                                         const CancelFlag* cancel, const RenderProgress* progress,
                                                         const ReplaceConsent* may_replace) {
    TRY(check_cancelled(cancel));
    switch (format) {
        // TIFF gets no `may_replace` because it writes only to the named target; page images may
        // go to an archive beside it and so need the consent.
        case ExportFormat::Tiff:
            return export_tiff(page_source(inputs), options, target, cancel);
        case ExportFormat::Svg:
        case ExportFormat::Png:
            return export_page_images(page_source(inputs), format, options, target, cancel, may_replace);
        case ExportFormat::Wav:
        case ExportFormat::Flac:
            return write_mixed_bounce(inputs, format, target, cancel, progress);
        default:
            return export_document(inputs, format, options, target, cancel);
    }
}

ExportResult write_export_cancellable(const ExportInputs& inputs, ExportFormat format, const ExportOptions& options,
                                      const fs::path& target, const CancelFlag* cancel, const RenderProgress* progress,
                                      const ReplaceConsent* may_replace) {
    TRY(check_cancelled(cancel));
    // The stems option counts for audio formats only: a PDF request with `bounce_stems` set still
    // takes the single-file path below.
    if (is_audio_format(format) && options.bounce_stems) {
        return write_raw_bounce_stems(inputs, format, target, cancel, progress, may_replace);
    }
    auto written = TRY(export_to_path_inner(inputs, format, options, target, cancel, progress, may_replace));
    return std::vector<fs::path>{std::move(written)};
}

}  // namespace quova_app_export
