// Session files (".qsn") through the application's loader: the size, identity and integrity checks of the store,
// then every row it decodes into a session.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/support/temp_file.h"
#include "quova/app/session_file/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = quova_fuzz::write_temp_file("session.qsn", std::span<const std::uint8_t>(data, size));
    (void)quova_app_session_file::load_qsn_cancellable_with_limits(path, {},
                                                                   quova_app_session_file::SessionLoadLimits{});
    return 0;
}
