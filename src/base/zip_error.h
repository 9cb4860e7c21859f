// Why reading or writing a zip archive failed.
#pragma once

#include <string>

namespace base {

enum class ZipErrorKind {
    NotAnArchive,     // no end-of-directory record: the bytes are not a zip archive
    Damaged,          // a record, a length or compressed data is broken
    Unsupported,      // split archives, encryption, compression methods other than stored and deflate
    TooManyEntries,   // the directory holds more entries than the limit
    NameTooLong,      // an entry name is longer than the limit
    DuplicateName,    // two entries carry the same name
    EntryTooLarge,    // an entry inflates to more than the limit for one entry
    ArchiveTooLarge,  // all reads together inflate to more than the limit for the archive
    RatioTooHigh,     // an entry inflates to more than the allowed multiple of its compressed size
    ChecksumMismatch,
    InvalidName,  // a name given to the writer is empty or not UTF-8
    Io,           // the file system or the writer's sink failed
};

struct ZipError {
    ZipErrorKind kind = ZipErrorKind::Damaged;
    std::string detail;  // a full sentence in lower case, naming the entry and the values at fault
    [[nodiscard]] const std::string& message() const { return detail; }
    friend bool operator==(const ZipError&, const ZipError&) = default;
};

}  // namespace base
