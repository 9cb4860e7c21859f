// The entry of every test program. The application's worker modes are entered by the program's first argument,
// and code under test that finds no worker executable named takes the running program for it: started that way,
// a test program would run its whole suite again as an unseen child that outlives the test that started it.
// It ends at once instead, as a worker that cannot start.
#include <gmock/gmock.h>

#include <array>
#include <cstdio>
#include <string_view>

namespace {

/// The first arguments by which the application's executable becomes a worker or a probe.
constexpr std::array<std::string_view, 6> kWorkerModes = {
    "--quova-worker-identity", "--vst3-probe",   "--kavlo-stream",
    "--kavlo-realtime",        "--kavlo-editor", "--kavlo-editor-realtime",
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2) {
        const std::string_view first(argv[1]);
        for (std::string_view mode : kWorkerModes) {
            if (first == mode) {
                std::fprintf(stderr, "%s: a test program is not a worker (%s)\n", argv[0], argv[1]);
                return 2;
            }
        }
    }
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
