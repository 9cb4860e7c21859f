// Points the component registry at the folder that holds our test Audio Unit module, before any test runs.
#include <cstdlib>

namespace {

[[maybe_unused]] const bool kFolderSet = [] {
    ::setenv("QUOVA_AUDIO_UNIT_DIR", QUOVA_TEST_AUDIO_UNIT_DIR, 1);
    return true;
}();

}  // namespace
