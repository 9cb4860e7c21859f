// What an export is, as the Export dialog offers it and the application starts it: the nine formats in the
// order the dialog lists them (the audio formats last, the two page-image formats side by side), the TIFF page
// choice, the options that travel with every export, and the dialog's own state.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace quova_app_shell {

enum class ExportFormat : std::uint8_t { Abc, MusicXml, Svg, Png, Tiff, Pdf, Midi, Wav, Flac };

struct ExportFormatInfo {
    ExportFormat format;
    std::string_view label;
    std::string_view extension;
    std::string_view filter_name;
    std::span<const std::string_view> filter_extensions;
};

namespace export_extensions {
inline constexpr std::array<std::string_view, 1> kAbcExtensions{"abc"};
inline constexpr std::array<std::string_view, 1> kMusicXmlExtensions{"musicxml"};
inline constexpr std::array<std::string_view, 1> kSvgExtensions{"svg"};
inline constexpr std::array<std::string_view, 1> kPngExtensions{"png"};
inline constexpr std::array<std::string_view, 2> kTiffExtensions{"tiff", "tif"};
inline constexpr std::array<std::string_view, 1> kPdfExtensions{"pdf"};
inline constexpr std::array<std::string_view, 1> kMidiExtensions{"mid"};
inline constexpr std::array<std::string_view, 1> kWavExtensions{"wav"};
inline constexpr std::array<std::string_view, 1> kFlacExtensions{"flac"};
}  // namespace export_extensions

/// Every format in dialog order.
inline constexpr std::array<ExportFormatInfo, 9> kExportFormats{{
    {ExportFormat::Abc, "ABC", "abc", "ABC notation", export_extensions::kAbcExtensions},
    {ExportFormat::MusicXml, "MusicXML", "musicxml", "MusicXML", export_extensions::kMusicXmlExtensions},
    {ExportFormat::Svg, "SVG", "svg", "SVG image", export_extensions::kSvgExtensions},
    {ExportFormat::Png, "PNG", "png", "PNG image", export_extensions::kPngExtensions},
    {ExportFormat::Tiff, "TIFF", "tiff", "TIFF image", export_extensions::kTiffExtensions},
    {ExportFormat::Pdf, "PDF", "pdf", "PDF document", export_extensions::kPdfExtensions},
    {ExportFormat::Midi, "MIDI", "mid", "MIDI file", export_extensions::kMidiExtensions},
    {ExportFormat::Wav, "WAV", "wav", "WAV audio", export_extensions::kWavExtensions},
    {ExportFormat::Flac, "FLAC", "flac", "FLAC audio", export_extensions::kFlacExtensions},
}};

[[nodiscard]] constexpr const ExportFormatInfo& format_info(ExportFormat format) {
    return kExportFormats[static_cast<std::size_t>(format)];
}

[[nodiscard]] constexpr bool is_audio_format(ExportFormat format) {
    return format == ExportFormat::Wav || format == ExportFormat::Flac;
}

/// Which pages a TIFF holds.
enum class TiffPageScope : std::uint8_t { CurrentPage, AllPages };

struct ExportOptions {
    float image_scale = 2.0F;    ///< raster scale of PNG and TIFF; the dialog offers 1, 2 and 3
    bool midi_humanized = true;  ///< MIDI timing: the current style and layers, or flat
    TiffPageScope tiff_pages = TiffPageScope::CurrentPage;
    bool bounce_stems = false;  ///< audio: one file per part instead of one mixed file
};

/// What the Export dialog leaves for the application when Export is pressed.
struct ExportRequest {
    ExportFormat format = ExportFormat::Pdf;
    ExportOptions options;
};

/// The raster scale an export really uses: 1, 2 or 3 as given, 2 for anything else.
[[nodiscard]] constexpr double validated_image_scale(float scale) {
    return (scale == 1.0F || scale == 2.0F || scale == 3.0F) ? static_cast<double>(scale) : 2.0;
}

/// The Export dialog's state: kept for the application's whole life, so that the choices of one export are offered
/// again at the next.
struct ExportUi {
    ExportOptions options;
    /// Banks with one shared main output among the racks, counted each frame before the dialog is drawn.
    std::uint32_t shared_output_banks = 0;
    bool open = false;
    ExportFormat format = ExportFormat::Pdf;

    /// Open at start when QUOVA_OPEN_EXPORT is set; on TIFF when both QUOVA_SCREENSHOT and
    /// QUOVA_SCREENSHOT_EXPORT_TIFF are, else on PDF.
    [[nodiscard]] static ExportUi from_environment();
};

}  // namespace quova_app_shell
