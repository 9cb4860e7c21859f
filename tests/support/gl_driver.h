// Keeps the desktop's GL driver loaded for the rest of a test run under the address sanitizer.
#pragma once

#include <dlfcn.h>

namespace test_support {

/// The GL driver is loaded when a display is opened and unloaded when it is closed. Blocks that only its own
/// globals point to are then counted as lost by the leak checker, with no module left to name. Under the address
/// sanitizer the driver, once loaded, stays mapped instead.
inline void keep_gl_driver_mapped() {
#if defined(__SANITIZE_ADDRESS__)
    for (const char* driver : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
        (void)::dlopen(driver, RTLD_LAZY | RTLD_NODELETE);
    }
#endif
}

}  // namespace test_support
