// Which OpenGL implementation draws the window: its renderer and version, asked of the current context.
#include <epoxy/gl.h>

#include <string>

#include "quova/app/frame/gpu_state.h"

namespace quova_app_frame {

GlAdapter current_gl_adapter() {
    auto text = [](GLenum what) {
        const auto* s = reinterpret_cast<const char*>(glGetString(what));
        return std::string(s ? s : "unknown");
    };
    return {text(GL_VENDOR), text(GL_RENDERER), text(GL_VERSION), epoxy_gl_version()};
}

}  // namespace quova_app_frame
