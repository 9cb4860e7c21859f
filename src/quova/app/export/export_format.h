// What an export is: its nine formats in the order the Export dialog lists them (the audio formats last, the two
// page-image formats side by side), the TIFF page choice and the options that travel with every export.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace quova_app_export {

enum class ExportFormat : std::uint8_t { Abc, MusicXml, Svg, Png, Tiff, Pdf, Midi, Wav, Flac };

struct ExportFormatInfo {
    ExportFormat format;
    std::string_view label;
    std::string_view extension;
    std::string_view filter_name;
    std::span<const std::string_view> filter_extensions;
};

namespace detail {
inline constexpr std::array<std::string_view, 1> kAbcExtensions{"abc"};
inline constexpr std::array<std::string_view, 1> kMusicXmlExtensions{"musicxml"};
inline constexpr std::array<std::string_view, 1> kSvgExtensions{"svg"};
inline constexpr std::array<std::string_view, 1> kPngExtensions{"png"};
inline constexpr std::array<std::string_view, 2> kTiffExtensions{"tiff", "tif"};
inline constexpr std::array<std::string_view, 1> kPdfExtensions{"pdf"};
inline constexpr std::array<std::string_view, 1> kMidiExtensions{"mid"};
inline constexpr std::array<std::string_view, 1> kWavExtensions{"wav"};
inline constexpr std::array<std::string_view, 1> kFlacExtensions{"flac"};
}  // namespace detail

/// Every format in dialog order.
inline constexpr std::array<ExportFormatInfo, 9> kExportFormats{{
    {ExportFormat::Abc, "ABC", "abc", "ABC notation", detail::kAbcExtensions},
    {ExportFormat::MusicXml, "MusicXML", "musicxml", "MusicXML", detail::kMusicXmlExtensions},
    {ExportFormat::Svg, "SVG", "svg", "SVG image", detail::kSvgExtensions},
    {ExportFormat::Png, "PNG", "png", "PNG image", detail::kPngExtensions},
    {ExportFormat::Tiff, "TIFF", "tiff", "TIFF image", detail::kTiffExtensions},
    {ExportFormat::Pdf, "PDF", "pdf", "PDF document", detail::kPdfExtensions},
    {ExportFormat::Midi, "MIDI", "mid", "MIDI file", detail::kMidiExtensions},
    {ExportFormat::Wav, "WAV", "wav", "WAV audio", detail::kWavExtensions},
    {ExportFormat::Flac, "FLAC", "flac", "FLAC audio", detail::kFlacExtensions},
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

}  // namespace quova_app_export
