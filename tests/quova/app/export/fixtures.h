// Small scores, the inputs of a duet and a scratch folder for the export tests.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "quova/app/export/export_job.h"

namespace export_fixtures {

/// One part of `measures` bars of four quarter notes climbing a scale.
inline std::string scale_score(int measures) {
    static constexpr const char* kSteps[] = {"C", "D", "E", "F", "G", "A", "B"};
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\"><part-list>"
        "<score-part id=\"P1\"><part-name>Horn</part-name></score-part></part-list><part id=\"P1\">";
    for (int m = 0; m < measures; ++m) {
        xml += "<measure number=\"" + std::to_string(m + 1) + "\">";
        if (m == 0) {
            xml +=
                "<attributes><divisions>1</divisions><key><fifths>0</fifths></key><time><beats>4</beats>"
                "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>";
        }
        for (int n = 0; n < 4; ++n) {
            xml += std::string("<note><pitch><step>") + kSteps[(m + n) % 7] +
                   "</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>";
        }
        xml += "</measure>";
    }
    return xml + "</part></score-partwise>\n";
}

/// Two parts of a few bars each, named as given; the second rests through its last bar.
inline std::string duet_score(const std::string& first, const std::string& second) {
    const auto part = [](const char* id, const char* step, bool rests_last) {
        std::string xml = std::string("<part id=\"") + id + "\">";
        for (int m = 0; m < 3; ++m) {
            xml += "<measure number=\"" + std::to_string(m + 1) + "\">";
            if (m == 0) {
                xml +=
                    "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                    "<clef><sign>G</sign><line>2</line></clef></attributes>";
            }
            if (rests_last && m == 2) {
                xml += "<note><rest/><duration>4</duration><type>whole</type></note>";
            } else {
                xml += std::string("<note><pitch><step>") + step +
                       "</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>";
            }
            xml += "</measure>";
        }
        return xml + "</part>";
    };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\"><part-list>"
           "<score-part id=\"P1\"><part-name>" +
           first +
           "</part-name></score-part>"
           "<score-part id=\"P2\"><part-name>" +
           second + "</part-name></score-part></part-list>" + part("P1", "C", false) + part("P2", "E", true) +
           "</score-partwise>\n";
}

/// The export inputs of `duet_score`, with no ABC text and the parts at their default mix.
inline quova_app_export::ExportInputs duet_inputs(const std::string& first, const std::string& second) {
    quova_app_export::ExportInputs inputs;
    inputs.abc = std::make_shared<const std::string>("");
    inputs.musicxml = std::make_shared<const std::string>(duet_score(first, second));
    inputs.part_names = {first, second};
    inputs.part_mixes.resize(2);
    return inputs;
}

/// Options that bounce each part to a stem of its own beside the mix.
inline quova_app_export::ExportOptions stem_options() {
    quova_app_export::ExportOptions options;
    options.bounce_stems = true;
    return options;
}

/// Bars enough for three pages of the default paper.
inline constexpr int kThreePageMeasures = 190;

class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quova-export-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace export_fixtures
