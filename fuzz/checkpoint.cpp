// The pianist model's checkpoint as the installer reads it. An even first byte hands the rest over as the archive
// itself; an odd one builds the archive a checkpoint is, so that the input reaches the pickle reader past the
// archive's checksums: the rest up to the first "\xFF\xFE\xFD" is "archive/data.pkl", and each later piece after
// such a mark is the storage "archive/data/0", "archive/data/1", ...
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/zip_reader.h"
#include "base/zip_writer.h"
#include "quova/virtuoso/checkpoint/checkpoint.h"

namespace {

constexpr std::string_view kPieceMark = "\xFF\xFE\xFD";

std::vector<std::uint8_t> checkpoint_archive(std::string_view pieces) {
    std::vector<std::uint8_t> archive;
    base::ZipWriter writer([&](std::span<const std::uint8_t> bytes) -> base::Result<void, std::string> {
        archive.insert(archive.end(), bytes.begin(), bytes.end());
        return {};
    });
    std::string name = "archive/data.pkl";
    for (std::size_t storage = 0;; ++storage) {
        const std::size_t mark = pieces.find(kPieceMark);
        const std::string_view piece = pieces.substr(0, mark);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(piece.data());
        (void)writer.add(name, std::span<const std::uint8_t>(bytes, piece.size()), base::ZipCompression::Stored);
        if (mark == std::string_view::npos) {
            break;
        }
        pieces.remove_prefix(mark + kPieceMark.size());
        name = "archive/data/" + std::to_string(storage);
    }
    (void)writer.finish();
    return archive;
}

void read_checkpoint(std::span<const std::uint8_t> bytes) {
    auto archive = base::ZipReader::open_bytes(bytes);
    if (!archive) {
        return;
    }
    const auto checkpoint = quova_virtuoso::checkpoint::Checkpoint::read(*archive);
    if (checkpoint) {
        (void)checkpoint->stats_json();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        read_checkpoint(rest);
    } else {
        read_checkpoint(checkpoint_archive(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size())));
    }
    return 0;
}
