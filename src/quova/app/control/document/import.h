// Reading a score file the musician opens (anything but a session) into a source document: ABC text, MusicXML
// text, or the MusicXML inside a compressed .mxl archive. Every read is bounded by the bytes really read or
// inflated, never by the sizes a file declares, and watches the open's cancellation flag between chunks. A MusicXML
// file becomes ABC when it converts, so that the musician edits ABC; otherwise its text is the source as it stands.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quova/source/model.h"

namespace quova_app_control::document {

constexpr std::uint64_t MAX_IMPORT_FILE_BYTES = 209'715'200;  // 200 MiB, on disk and as read
constexpr std::size_t MAX_MXL_ENTRIES = 200;
constexpr std::uint64_t MAX_MXL_ENTRY_BYTES = 52'428'800;   // 50 MiB declared, and as inflated
constexpr std::uint64_t MAX_MXL_TOTAL_BYTES = 209'715'200;  // the declared sizes of all entries together
constexpr std::size_t IMPORT_CHUNK_BYTES = 65'536;

struct ImportError {
    enum class Kind : std::uint8_t {
        Archive,
        TooLarge,
        TooManyEntries,
        NoRootfile,
        Read,
        UnsupportedType,
        Cancelled,
        /// A MusicXML file or score entry with no text, or only blanks.
        EmptyScore,
        /// A MusicXML file or score entry whose text is no XML at all.
        NotXml,
    };
    Kind kind = Kind::Read;
    /// The zip reader's, file system's or text decoder's own words; the lower-cased extension.
    std::string text;
    /// The whole message shown after the file's name.
    [[nodiscard]] std::string message() const;
    bool operator==(const ImportError&) const = default;
};

using CancelFlag = std::atomic<bool>;

/// The entry point of the open job for every file that is not a session.
[[nodiscard]] base::Result<quova_source::model::SourceDocument, ImportError> read_source_file_cancellable(
    const std::filesystem::path& path, const CancelFlag& cancel);

[[nodiscard]] base::Result<std::string, ImportError> read_file_bounded(const std::filesystem::path& path,
                                                                       const CancelFlag& cancel);
/// The file as UTF-8 text: UTF-8, or UTF-16 with its byte-order mark; an XML document declares UTF-8.
[[nodiscard]] base::Result<std::string, ImportError> read_text_file_bounded(const std::filesystem::path& path,
                                                                            const CancelFlag& cancel);
/// The MusicXML text of an archive held in memory: the container's first rootfile, else the first clean
/// ".xml" or ".musicxml" entry outside META-INF/.
[[nodiscard]] base::Result<std::string, ImportError> read_mxl_with_caps(std::span<const std::uint8_t> archive,
                                                                        const CancelFlag& cancel);
/// Neither absolute nor climbing out with "..".
[[nodiscard]] bool entry_name_is_clean(std::string_view name);
/// ABC when the MusicXML converts, else the MusicXML text itself; revision 1.
[[nodiscard]] quova_source::model::SourceDocument import_musicxml(std::string_view musicxml);

}  // namespace quova_app_control::document
