/*
 * Works in stages: the extension picks the route, a bounded read fetches the bytes, an .mxl
 * archive is searched for its score, the text becomes UTF-8, and MusicXML is tried as ABC before
 * being kept as it stands. Failures travel as ImportError values, mostly through TRY, so a failing
 * stage ends the import with its own error. The functions share no mutable state except the
 * caller's cancel flag, which is polled before each chunk and again before a conversion.
 */
#include "quova/app/control/document/import.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>

#include "base/text_case.h"
#include "base/utf8.h"
#include "base/xml.h"
#include "base/zip_reader.h"
#include "quova/source/orvik.h"

namespace quova_app_control::document {

using quova_source::model::SourceDocument;
using quova_source::model::SourceKind;

namespace {

ImportError error_of(ImportError::Kind kind, std::string text = {}) {
    return ImportError{kind, std::move(text)};
}

// Relaxed order is enough because the flag carries no other data with it; seeing it late only
// costs a little more reading.
bool cancelled(const CancelFlag& cancel) {
    return cancel.load(std::memory_order_relaxed);
}

std::string system_error_text(int error) {
    return std::strerror(error);
}

// A score's text comes as UTF-8 or as UTF-16 with its byte-order mark; either becomes UTF-8. Only a document that
// opens with an XML declaration is touched beyond the decoding, so the same decoding serves ABC.
base::Result<std::string, ImportError> decoded_text(std::string_view bytes) {
    auto text = base::decode_xml_text(bytes);
    if (!text) {
        return base::fail(error_of(ImportError::Kind::Read, text.error().message()));
    }
    return std::move(*text);
}

// The zip reader's errors: its caps as the import's own, the rest as an unreadable archive.
ImportError archive_error(const base::ZipError& error) {
    switch (error.kind) {
        case base::ZipErrorKind::TooManyEntries:
            return error_of(ImportError::Kind::TooManyEntries);
        case base::ZipErrorKind::EntryTooLarge:
        case base::ZipErrorKind::ArchiveTooLarge:
            return error_of(ImportError::Kind::TooLarge);
        default:
            return error_of(ImportError::Kind::Archive, error.detail);
    }
}

// One entry by its exact name as text; none when it cannot be opened at all.
base::Result<std::optional<std::string>, ImportError> read_entry(base::ZipReader& archive, std::string_view name,
                                                                 const CancelFlag& cancel) {
    auto index = archive.find(name);
    if (!index) {
        // No such entry and an entry that will not open both give an empty optional, so the caller
        // can try the next candidate. Once reading has begun, a failure is an error and ends the
        // import.
        return std::optional<std::string>{};
    }
    auto reader = archive.open(*index);
    if (!reader) {
        return std::optional<std::string>{};
    }
    std::string text;
    // One byte above the cap, so that a full entry and an oversized one can be told apart. An
    // entry of 52,428,800 bytes fills 800 chunks and leaves a budget of 1; the next read returns 0
    // and the entry passes, while a read of 1 byte makes it TooLarge. The budget never reaches 0
    // at the top of the loop, so a read of 0 bytes means the end of the entry.
    std::uint64_t budget = MAX_MXL_ENTRY_BYTES + 1;
    std::vector<std::uint8_t> chunk(IMPORT_CHUNK_BYTES);
    while (true) {
        if (cancelled(cancel)) {
            return base::fail(error_of(ImportError::Kind::Cancelled));
        }
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(budget, IMPORT_CHUNK_BYTES));
        auto got = reader->read(std::span(chunk.data(), want));
        if (!got) {
            return base::fail(archive_error(got.error()));
        }
        if (*got == 0) {
            break;
        }
        text.append(reinterpret_cast<const char*>(chunk.data()), *got);
        budget -= *got;
        if (text.size() >= MAX_MXL_ENTRY_BYTES + 1) {
            return base::fail(error_of(ImportError::Kind::TooLarge));
        }
    }
    // Decoded only when all bytes are there, since a chunk may end in the middle of a character.
    return std::optional<std::string>(TRY(decoded_text(text)));
}

// The declared sizes, checked from the directory before anything is inflated.
base::Result<void, ImportError> check_declared_sizes(const base::ZipReader& archive) {
    std::uint64_t total = 0;
    for (const auto& entry : archive.entries()) {
        if (entry.size > MAX_MXL_ENTRY_BYTES) {
            return base::fail(error_of(ImportError::Kind::TooLarge));
        }
        // The sum stays at the largest value instead of wrapping round, so huge declared sizes
        // cannot add up to a small total.
        total = entry.size > std::numeric_limits<std::uint64_t>::max() - total
                    ? std::numeric_limits<std::uint64_t>::max()
                    : total + entry.size;
    }
    // Four entries declaring 52,428,800 bytes each come to exactly 209,715,200 and pass; a fifth
    // declaring a single byte is refused.
    if (total > MAX_MXL_TOTAL_BYTES) {
        return base::fail(error_of(ImportError::Kind::TooLarge));
    }
    return {};
}

// The path the container names after its first `full-path="`, up to the next quote or the end.
std::optional<std::string> container_rootfile(std::string_view container) {
    // A plain text search, not an XML parse: full-path="score.xml" gives score.xml. When the
    // marker does not occur, the caller scans the entries instead.
    constexpr std::string_view kMarker = "full-path=\"";
    auto at = container.find(kMarker);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    auto rest = container.substr(at + kMarker.size());
    return std::string(rest.substr(0, rest.find('"')));
}

bool is_score_candidate(std::string_view name) {
    // META-INF/ is left out because the container file there also ends in .xml and would be taken
    // for the score.
    return !name.starts_with("META-INF/") && entry_name_is_clean(name) &&
           (name.ends_with(".xml") || name.ends_with(".musicxml"));
}

}  // namespace

std::string ImportError::message() const {
    switch (kind) {
        case Kind::Archive:
            return "not a readable .mxl archive: " + text;
        case Kind::TooLarge:
            return "archive contents exceed the size limit";
        case Kind::TooManyEntries:
            return "archive has too many entries";
        case Kind::NoRootfile:
            return "no MusicXML rootfile found in archive";
        case Kind::Read:
            return "could not read file: " + text;
        case Kind::UnsupportedType:
            return "unsupported file type: ." + text;
        case Kind::Cancelled:
            return "file import cancelled";
        case Kind::EmptyScore:
            return "the file is empty; it holds no MusicXML score";
        case Kind::NotXml:
            return "not a MusicXML score: its text is not XML";
    }
    // Each Kind returns above. Without a default case the compiler can point out a new Kind that
    // has no message.
    return {};
}

// Compares whole segments between slashes, so "a/../b.xml" is refused and "a..b/c.xml" passes. An
// empty name passes too.
bool entry_name_is_clean(std::string_view name) {
    if (name.starts_with('/')) {
        return false;
    }
    while (true) {
        auto slash = name.find('/');
        if (name.substr(0, slash) == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        name.remove_prefix(slash + 1);
    }
}

base::Result<std::string, ImportError> read_file_bounded(const std::filesystem::path& path, const CancelFlag& cancel) {
    if (cancelled(cancel)) {
        return base::fail(error_of(ImportError::Kind::Cancelled));
    }
    std::error_code error;
    // The size on disk only gives an early refusal; the loop below counts what really arrives.
    auto size = std::filesystem::file_size(path, error);
    if (error) {
        return base::fail(error_of(ImportError::Kind::Read, error.message()));
    }
    if (size > MAX_IMPORT_FILE_BYTES) {
        return base::fail(error_of(ImportError::Kind::TooLarge));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return base::fail(error_of(ImportError::Kind::Read, system_error_text(errno)));
    }
    std::string bytes;
    // The same one-byte margin as in read_entry: a file of exactly 209,715,200 bytes is accepted,
    // one byte more is TooLarge.
    std::uint64_t budget = MAX_IMPORT_FILE_BYTES + 1;
    std::vector<char> chunk(IMPORT_CHUNK_BYTES);
    while (true) {
        if (cancelled(cancel)) {
            return base::fail(error_of(ImportError::Kind::Cancelled));
        }
        auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(budget, IMPORT_CHUNK_BYTES));
        in.read(chunk.data(), want);
        auto got = in.gcount();
        // Only bad() counts as a read error. The last, short read also sets the fail bit, yet its
        // gcount() bytes are valid and must still be appended; for that reason the end of file is
        // tested after the append.
        if (in.bad()) {
            return base::fail(error_of(ImportError::Kind::Read, system_error_text(errno)));
        }
        if (got == 0) {
            break;
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
        budget -= static_cast<std::uint64_t>(got);
        // A file that grows while it is read is caught here.
        if (bytes.size() >= MAX_IMPORT_FILE_BYTES + 1) {
            return base::fail(error_of(ImportError::Kind::TooLarge));
        }
        if (in.eof()) {
            break;
        }
    }
    return bytes;
}

base::Result<std::string, ImportError> read_text_file_bounded(const std::filesystem::path& path,
                                                              const CancelFlag& cancel) {
    auto bytes = TRY(read_file_bounded(path, cancel));
    return decoded_text(bytes);
}

base::Result<std::string, ImportError> read_mxl_with_caps(std::span<const std::uint8_t> bytes,
                                                          const CancelFlag& cancel) {
    base::ZipLimits limits;
    limits.max_entries = MAX_MXL_ENTRIES;
    limits.max_entry_bytes = MAX_MXL_ENTRY_BYTES;
    // The largest value means no archive-wide limit in the reader; check_declared_sizes judges the
    // total instead, and read_entry bounds each entry as it is inflated.
    limits.max_archive_bytes = std::numeric_limits<std::uint64_t>::max();
    auto opened = base::ZipReader::open_bytes(bytes, limits);
    if (!opened) {
        return base::fail(archive_error(opened.error()));
    }
    auto& archive = *opened;
    TRY(check_declared_sizes(archive));

    auto container = TRY(read_entry(archive, "META-INF/container.xml", cancel));
    if (container) {
        // A container without a path, a path that is not clean and a path that cannot be opened
        // all lead to the scan below, not to an error.
        if (auto rootfile = container_rootfile(*container); rootfile && entry_name_is_clean(*rootfile)) {
            auto text = TRY(read_entry(archive, *rootfile, cancel));
            if (text) {
                return std::move(*text);
            }
        }
    }
    // Takes the first candidate that opens, in the order the reader lists the entries. One that
    // opens but then fails to read or decode ends the import; later candidates are not tried.
    for (const auto& entry : archive.entries()) {
        if (!entry.name || !is_score_candidate(*entry.name)) {
            continue;
        }
        auto text = TRY(read_entry(archive, *entry.name, cancel));
        if (text) {
            return std::move(*text);
        }
    }
    return base::fail(error_of(ImportError::Kind::NoRootfile));
}

namespace {

// A score that is no MusicXML at all is refused here, with what is wrong with it, rather than opened as a document
// that only the compiler's first error describes. Anything that starts as XML goes on, to be converted or kept.
base::Result<void, ImportError> require_xml(std::string_view text) {
    // Only the first character after an optional byte-order mark and blanks is looked at: "\n
    // <score" passes, "X:1" is NotXml. The view is trimmed here, the caller's text is not.
    std::string_view rest = text;
    if (rest.starts_with("\xEF\xBB\xBF")) {
        rest.remove_prefix(3);
    }
    const std::size_t first = rest.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return base::fail(error_of(ImportError::Kind::EmptyScore));
    }
    if (rest[first] != '<') {
        return base::fail(error_of(ImportError::Kind::NotXml));
    }
    return {};
}

}  // namespace

SourceDocument import_musicxml(std::string_view musicxml) {
    // A failed conversion is no import error. The text is kept with the kind MusicXml, which
    // edit_lane later treats as read-only.
    if (auto abc = quova_source::orvik::musicxml_to_abc(musicxml)) {
        return SourceDocument{std::move(*abc), 1, SourceKind::Abc};
    }
    return SourceDocument{std::string(musicxml), 1, SourceKind::MusicXml};
}

base::Result<SourceDocument, ImportError> read_source_file_cancellable(const std::filesystem::path& path,
                                                                       const CancelFlag& cancel) {
    auto extension_text = path.extension().string();
    std::string_view extension(extension_text);
    if (extension.starts_with('.')) {
        extension.remove_prefix(1);
    }
    // extension() is empty for a name without a dot and also for a bare ".mxl". The error carries
    // no text here, so bytes that are not UTF-8 never get into the message.
    if (extension.empty() || !base::is_valid_utf8(extension)) {
        return base::fail(error_of(ImportError::Kind::UnsupportedType));
    }
    // Lower-cased before the comparisons, so "Score.MXL" takes the mxl route.
    std::string lower = base::ascii_lowercase(extension);
    if (lower == "abc") {
        // ABC does not go through require_xml, so an empty .abc file is still accepted as a
        // document.
        auto text = TRY(read_text_file_bounded(path, cancel));
        return SourceDocument{std::move(text), 1, SourceKind::Abc};
    }
    if (lower == "xml" || lower == "musicxml") {
        auto text = TRY(read_text_file_bounded(path, cancel));
        // import_musicxml takes no flag and cannot be stopped once it runs, so this is the last
        // chance to cancel.
        if (cancelled(cancel)) {
            return base::fail(error_of(ImportError::Kind::Cancelled));
        }
        TRY(require_xml(text));
        return import_musicxml(text);
    }
    if (lower == "mxl") {
        std::string text;
        {
            // The archive's bytes, up to 200 MiB, live only in this block and are freed before the
            // conversion. The span passed on points into them, so they must outlive the
            // read_mxl_with_caps call.
            auto archive = TRY(read_file_bounded(path, cancel));
            text = TRY(read_mxl_with_caps(
                std::span(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()), cancel));
        }
        if (cancelled(cancel)) {
            return base::fail(error_of(ImportError::Kind::Cancelled));
        }
        TRY(require_xml(text));
        return import_musicxml(text);
    }
    return base::fail(error_of(ImportError::Kind::UnsupportedType, std::move(lower)));
}

}  // namespace quova_app_control::document
