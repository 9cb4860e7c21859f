// Builds preset files for the preset tests: VST3 containers laid out byte by byte and Audio Unit property lists.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace quova_app_presets::testing {

// Written in upper case; tests also store the same digits in lower case to show that class ids
// match regardless of case.
inline constexpr std::string_view synth_class = "0123456789ABCDEF0123456789ABCDEF";

// The id must be exactly four characters, because the chunk list writes it without padding or a
// length.
struct ChunkSpec {
    std::string id;
    std::string bytes;
};

// Writes the lowest byte first whatever the host's byte order, so 65 becomes 41 00 00 00 in
// hexadecimal.
inline void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}
inline void put_i64(std::string& out, std::int64_t value) {
    // Going through the unsigned type keeps the bit pattern of a negative value, so -1 becomes
    // eight FF bytes. Tests use this to write negative offsets and sizes.
    const auto bits = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    }
}

/// A well-formed container: header, the chunks' data, then the chunk list.
inline std::string vst3_preset(std::string_view class_id, const std::vector<ChunkSpec>& chunks,
                               std::int32_t version = 1) {
    std::string out = "VST3";
    put_u32(out, static_cast<std::uint32_t>(version));
    out += class_id;
    // The list's position is known only after the chunks are written, so eight zero bytes hold its
    // place. With a 32-character class id this field is at byte 40 and the data starts at byte 48.
    const std::size_t list_offset_at = out.size();
    put_i64(out, 0);
    std::vector<std::int64_t> offsets;
    for (const ChunkSpec& chunk : chunks) {
        // Offsets count from the start of the file. A single chunk "state" lies at 48, so the list
        // starts at 53 and the file is 81 bytes long.
        offsets.push_back(static_cast<std::int64_t>(out.size()));
        out += chunk.bytes;
    }
    const auto list_offset = static_cast<std::int64_t>(out.size());
    out += "List";
    put_u32(out, static_cast<std::uint32_t>(chunks.size()));
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        out += chunks[i].id;
        put_i64(out, offsets[i]);
        put_i64(out, static_cast<std::int64_t>(chunks[i].bytes.size()));
    }
    std::string offset_bytes;
    put_i64(offset_bytes, list_offset);
    // Eight bytes replace eight, so the offsets already recorded stay right.
    out.replace(list_offset_at, 8, offset_bytes);
    return out;
}

// The attributes are inserted as they are, so the caller must pass well-formed XML to get a
// well-formed document.
inline std::string info_xml(std::string_view attributes) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><MetaInfo>" + std::string(attributes) + "</MetaInfo>";
}

// Each argument is a complete element and not bare text, so a test can pass the wrong element
// type, or an empty string to leave a key without a value.
inline std::string aupreset(std::string_view type, std::string_view subtype, std::string_view manufacturer,
                            std::string_view name) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>"
           "<key>type</key>" +
           std::string(type) + "<key>subtype</key>" + std::string(subtype) + "<key>manufacturer</key>" +
           std::string(manufacturer) + "<key>name</key>" + std::string(name) +
           "<key>data</key><data>AAAA</data></dict></plist>\n";
}

inline std::string integer(std::int64_t value) {
    return "<integer>" + std::to_string(value) + "</integer>";
}

// Creates missing parent folders and replaces existing contents, so tests can name deep paths
// directly and reuse a file name.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// A fresh folder under the system's temporary folder, removed when the owner goes.
class TempFolder {
  public:
    TempFolder() {
        // mkdtemp overwrites the X's in place, so it needs a writable string of its own.
        std::string pattern = (std::filesystem::temp_directory_path() / "quova-presets-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, possibly while the other owner still uses
    // it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace quova_app_presets::testing
