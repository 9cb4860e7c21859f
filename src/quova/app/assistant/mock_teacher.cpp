/*
 * Builds a fixed teacher reply around a source, and separately rewrites the demonstration title
 * line in a source. The two functions do not call each other: the reply carries its source exactly
 * as given, so a caller that wants the revised title there must run mock_teacher_source first.
 */
#include "quova/app/assistant/mock_teacher.h"

#include <algorithm>
#include <string_view>

namespace quova_app_assistant {

namespace {

constexpr std::string_view kDemoTitleLine = "T:The Lantern Keeper";
constexpr std::string_view kRevisedTitleLine = "T:The Lantern Keeper (revised)";

}  // namespace

std::string mock_teacher_source(std::string source) {
    std::string out;
    out.reserve(source.size());
    std::size_t start = 0;
    // The bound includes source.size() so that a source ending in a line feed gets one more pass
    // for its empty last line; the break below ends the loop.
    while (start <= source.size()) {
        const std::size_t end = std::min(source.find('\n', start), source.size());
        std::string_view line(source.data() + start, end - start);
        // The carriage return is set aside so that a CRLF title still matches, then put back to
        // keep the line ending.
        const bool cr = line.ends_with('\r');
        if (cr) {
            line.remove_suffix(1);
        }
        // The whole line must match, so a title already revised is left alone on a second run.
        out += line == kDemoTitleLine ? kRevisedTitleLine : line;
        if (cr) {
            out += '\r';
        }
        if (end == source.size()) {
            break;
        }
        out += '\n';
        start = end + 1;
    }
    return out;
}

quova_llm::teacher::TeacherResponse mock_teacher_response_for_source_revision(std::uint64_t revision,
                                                                              std::string source) {
    namespace teacher = quova_llm::teacher;
    teacher::TeacherResponse response;
    response.summary = "Try a clearer answer in the source.";
    response.observations.push_back(teacher::TeacherObservation{
        "suggestion", "The Vovidar can propose an ABC edit for review.", {"voice leading"}, "source"});
    response.actions.push_back(
        teacher::TeacherAction{"Apply proposed ABC revision", "This tests the accepted-edit loop.", "source"});
    response.source_change =
        teacher::SourceChange{teacher::WholeDocument{}, std::move(source),
                              "Deterministic local proposal for the native editing loop.", revision};
    return response;
}

}  // namespace quova_app_assistant
