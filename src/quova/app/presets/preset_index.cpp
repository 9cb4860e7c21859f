/*
 * Builds the index of preset files below a list of roots, reading from each file its plug-in, its
 * name and, for VST3, its musical attributes. scan keeps an explicit stack of directories and
 * takes a directory's record over from the previous index when its modification time is unchanged;
 * otherwise read_directory lists it and index_preset picks the reader for each candidate's kind.
 * Files and directories that cannot be read are passed over without a report. The walk has a depth
 * limit, and it ends early with `truncated` set once enough presets are recorded.
 */
#include "quova/app/presets/preset_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include "base/text_case.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "base/xml.h"
#include "quova/app/presets/preset_readers.h"

namespace quova_app_presets {

namespace {

constexpr std::uint64_t info_chunk_limit = std::uint64_t{256} * 1024;
constexpr std::uint64_t audio_unit_preset_limit = std::uint64_t{4} * 1024 * 1024;
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

enum class PresetKind : std::uint8_t { Vst3, AudioUnit };

struct PresetExtension {
    std::string_view extension;
    PresetKind kind;
};
constexpr PresetExtension preset_extensions[] = {
    {"vstpreset", PresetKind::Vst3},
    {"aupreset", PresetKind::AudioUnit},
};

// Only the text after the last dot counts, in any letter case: "Pad.v2.VSTPRESET" is a VST3
// preset, and a name without a dot is none.
[[nodiscard]] std::optional<PresetKind> preset_kind(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    for (const PresetExtension& known : preset_extensions) {
        if (base::equal_ignoring_ascii_case(file_name.substr(dot + 1), known.extension)) {
            return known.kind;
        }
    }
    return std::nullopt;
}

/// The prolog of a description before its root element holds no document type declaration: external or
/// expanding definitions have no place in a preset's description.
[[nodiscard]] bool declares_document_type(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++at;
        } else if (text.substr(at).starts_with("<?")) {
            const auto end = text.find("?>", at + 2);
            at = end == std::string_view::npos ? text.size() : end + 2;
        } else if (text.substr(at).starts_with("<!--")) {
            const auto end = text.find("-->", at + 4);
            at = end == std::string_view::npos ? text.size() : end + 3;
        } else {
            // The first thing that is not white space, an instruction or a comment decides. XML
            // allows the declaration only before the root element, so nothing further has to be
            // read.
            return text.substr(at).starts_with("<!DOCTYPE");
        }
    }
    return false;
}

// Ties an attribute id to the field it fills. Each table row sets exactly one of the two member
// pointers; read_info relies on this when it takes `name` if set and `meta` otherwise.
struct InfoAttribute {
    std::string_view id;
    std::optional<std::string> IndexedPreset::*name = nullptr;
    std::optional<std::string> PresetMeta::*meta = nullptr;
};
constexpr InfoAttribute info_attributes[] = {
    {"Name", &IndexedPreset::name, nullptr},
    {"MusicalStyle", nullptr, &PresetMeta::style},
    {"MusicalCategory", nullptr, &PresetMeta::category},
    {"MusicalCharacter", nullptr, &PresetMeta::character},
    {"MusicalInstrument", nullptr, &PresetMeta::instrument},
};

void read_info(std::string_view bytes, IndexedPreset& preset) {
    std::string text = base::utf8_lossy(bytes);
    std::string_view rest = text;
    // A byte order mark left in place would look like the start of the root to
    // declares_document_type and hide a declaration behind it.
    while (rest.starts_with(byte_order_mark)) {
        rest.remove_prefix(byte_order_mark.size());
    }
    if (declares_document_type(rest)) {
        return;
    }
    const auto document = base::XmlDocument::parse(rest);
    if (!document) {
        return;
    }
    for (base::XmlNode element : document->document_node().descendant_elements("Attribute")) {
        const auto id = element.attribute("id");
        const auto value = element.attribute("value");
        if (!id || !value) {
            continue;
        }
        const std::string_view trimmed = base::trim(*value);
        // A blank value does not clear a field set earlier; among non-blank duplicates the last
        // one wins.
        if (trimmed.empty()) {
            continue;
        }
        for (const InfoAttribute& known : info_attributes) {
            if (known.id != *id) {
                continue;
            }
            auto& field = known.name ? preset.*known.name : preset.meta.*known.meta;
            field = std::string(trimmed);
        }
    }
}

[[nodiscard]] std::optional<IndexedPreset> vst3_metadata(int fd, std::uint64_t length,
                                                         const std::filesystem::path& path) {
    const auto layout = read_vst3_layout(fd, length);
    if (!layout) {
        return std::nullopt;
    }
    IndexedPreset preset{path, layout->target, std::nullopt, {}};
    const auto info = std::ranges::find(layout->chunks, info_chunk_id, &Vst3Chunk::id);
    // Only the layout is essential, since it carries the target. Without an info chunk, or with
    // one that cannot be read, the preset is still indexed, and entries_for_target names it after
    // its file.
    if (info == layout->chunks.end()) {
        return preset;
    }
    const auto bytes = read_chunk(fd, info->offset, info->size, info_chunk_limit);
    if (bytes) {
        read_info({reinterpret_cast<const char*>(bytes->data()), bytes->size()}, preset);
    }
    return preset;
}

[[nodiscard]] std::optional<IndexedPreset> audio_unit_metadata(int fd, std::uint64_t length,
                                                               const std::filesystem::path& path) {
    // The whole file is parsed, so its size is checked before reading: exactly 4 MiB still passes,
    // one byte more does not.
    if (length > audio_unit_preset_limit) {
        return std::nullopt;
    }
    const auto bytes = read_chunk(fd, 0, length, audio_unit_preset_limit);
    if (!bytes) {
        return std::nullopt;
    }
    const auto info = parse_aupreset({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
    if (!info) {
        return std::nullopt;
    }
    return IndexedPreset{path, info->target, info->name, {}};
}

[[nodiscard]] std::optional<IndexedPreset> index_preset(const std::filesystem::path& path, PresetKind kind) {
    const base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    // The size comes from the open descriptor, so it belongs to the file being read even if the
    // path is replaced in the meantime.
    if (!file || ::fstat(file.get(), &status) != 0) {
        return std::nullopt;
    }
    const auto length = static_cast<std::uint64_t>(status.st_size);
    return kind == PresetKind::Vst3 ? vst3_metadata(file.get(), length, path)
                                    : audio_unit_metadata(file.get(), length, path);
}

struct DirectoryCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

/// Reads one directory's subdirectories and presets. `already` is the count recorded before it; reading stops,
/// and `truncated` is set, when the limit is met.
[[nodiscard]] DirRecord read_directory(const std::filesystem::path& path, std::size_t already, bool& truncated) {
    DirRecord record;
    const std::unique_ptr<DIR, DirectoryCloser> dir(::opendir(path.c_str()));
    if (!dir) {
        return record;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = base::utf8_lossy(entry->d_name);
        // Besides hidden entries this skips "." and "..", which would send the walk back to the
        // same directory and its parent.
        if (name.starts_with('.')) {
            continue;
        }
        // The path takes the raw bytes of the name; the lossy text may differ from them and then
        // would not open the file.
        const std::filesystem::path child = path / entry->d_name;
        struct stat status {};
        // lstat does not follow links, so a linked directory is not recorded as a subdirectory and
        // cannot lead the walk in a circle.
        if (::lstat(child.c_str(), &status) != 0) {
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            record.subdirs.push_back(child);
            continue;
        }
        const auto kind = preset_kind(name);
        if (!kind || !(S_ISREG(status.st_mode) || S_ISLNK(status.st_mode))) {
            continue;
        }
        if (already + record.presets.size() >= most_indexed_presets) {
            truncated = true;
            break;
        }
        if (auto preset = index_preset(child, *kind)) {
            record.presets.push_back(std::move(*preset));
        }
    }
    // readdir promises no order, so sorting gives the record a stable one.
    std::ranges::sort(record.subdirs);
    std::ranges::sort(record.presets, {}, &IndexedPreset::path);
    return record;
}

[[nodiscard]] std::optional<ModificationTime> modification_time(const struct stat& status) {
    return ModificationTime{static_cast<std::int64_t>(status.st_mtim.tv_sec),
                            static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

}  // namespace

PresetIndex PresetIndex::scan(std::vector<PresetRoot> roots, const PresetIndex& previous) {
    PresetIndex index;
    index.roots = std::move(roots);
    std::vector<std::pair<std::filesystem::path, std::size_t>> stack;
    stack.reserve(index.roots.size());
    for (const PresetRoot& root : index.roots) {
        stack.emplace_back(root.path, 0);
    }
    std::size_t recorded = 0;
    while (!stack.empty()) {
        // The pair is moved into locals before the pop, because pushing subdirectories below
        // reuses the stack's storage.
        auto [path, depth] = std::move(stack.back());
        stack.pop_back();
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            continue;
        }
        // Taken before the directory is read: a change that lands during the read gives the
        // directory a newer time than the recorded one, so the next scan reads it again.
        const auto modified = modification_time(status);
        DirRecord record;
        const auto known = previous.dirs.find(path);
        // A directory's time changes when its own entries are added, removed or renamed, but not
        // for changes deeper down. That is why subdirectories of a reused record are still pushed
        // and checked one by one.
        if (known != previous.dirs.end() && known->second.modified && modified &&
            *known->second.modified == *modified) {
            record.subdirs = known->second.subdirs;
            record.presets = known->second.presets;
        } else {
            record = read_directory(path, recorded, index.truncated);
        }
        record.modified = modified;
        // Roots have depth 0. A directory at the limit is still read and its subdirectories are
        // recorded, but they are not visited.
        if (depth < deepest_read_directory) {
            for (const auto& subdir : record.subdirs) {
                stack.emplace_back(subdir, depth + 1);
            }
        }
        // The count must be taken before the record is moved into the index.
        recorded += record.presets.size();
        index.dirs.insert_or_assign(std::move(path), std::move(record));
        // Directories still on the stack are left out of the index.
        if (recorded >= most_indexed_presets) {
            index.truncated = true;
            break;
        }
    }
    return index;
}

}  // namespace quova_app_presets
