#include "quova/app/assistant/mock_teacher.h"

namespace quova_app_assistant {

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
