// The page shader maps display-list units to clip space with the page's view box; the top of the page lands on
// the texture's first row, which is the row the toolkit samples first.
#include "quova/app/views/page/score_gpu.h"

#include <epoxy/gl.h>

#include <array>
#include <cstdio>
#include <limits>
#include <utility>

namespace quova_app_views_page {
namespace {

// Used both for the support test and for the target's storage, so the two cannot disagree.
constexpr GLsizei kSamples = 4;

// The view box holds the origin in xy and the size in zw, and the size must not be zero. With the
// box (0, 0, 200, 100), the point (50, 25) becomes (0.25, 0.25) and then (-0.5, -0.5) in clip
// space. Y is not flipped.
constexpr const char* kVertexShader = R"(#version 330 core
uniform vec4 u_view_box;
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec4 a_color;
out vec4 v_color;
void main() {
    vec2 local = (a_position - u_view_box.xy) / u_view_box.zw;
    gl_Position = vec4(local.x * 2.0 - 1.0, local.y * 2.0 - 1.0, 0.0, 1.0);
    v_color = a_color;
}
)";

constexpr const char* kFragmentShader = R"(#version 330 core
in vec4 v_color;
out vec4 f_color;
void main() {
    f_color = v_color;
}
)";

std::string gl_error_text(GLenum code) {
    switch (code) {
        case GL_OUT_OF_MEMORY:
            return "GPU out of memory";
        case GL_INVALID_ENUM:
            return "GPU validation error: invalid enum";
        case GL_INVALID_VALUE:
            return "GPU validation error: invalid value";
        case GL_INVALID_OPERATION:
            return "GPU validation error: invalid operation";
        case GL_INVALID_FRAMEBUFFER_OPERATION:
            return "GPU validation error: invalid framebuffer operation";
        default:
            break;
    }
    std::array<char, 48> text{};
    std::snprintf(text.data(), text.size(), "GPU internal error 0x%04X", code);
    return text.data();
}

/// The GL counterpart of error scopes: errors left by earlier work are set aside on opening, and the first
/// error raised inside is the answer on closing.
class GpuErrorScopes {
  public:
    // GL keeps errors until they are read, so without this loop an earlier error would be blamed
    // on the work inside the scope. Scopes do not nest: opening a second one discards what the
    // first had yet to report.
    GpuErrorScopes() {
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    [[nodiscard]] std::optional<std::string> finish() {
        std::optional<std::string> first;
        // Reads on after the first error, so that none is left for later work to find.
        for (GLenum code = glGetError(); code != GL_NO_ERROR; code = glGetError()) {
            if (!first) {
                first = gl_error_text(code);
            }
        }
        return first;
    }
};

// Gives nothing on success and the message on failure. The compiler's log is cut to what fits in
// the 512 bytes, including the ending zero.
std::optional<std::string> compile(GLuint shader, const char* source) {
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) {
        return std::nullopt;
    }
    std::array<char, 512> log{};
    glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, log.data());
    return std::string("score page shader did not compile: ") + log.data();
}

}  // namespace

// The source is left with texture 0, so just one of the two objects deletes the GL texture.
ScoreGpuTexture::ScoreGpuTexture(ScoreGpuTexture&& other) noexcept
    : id_(other.id_), gl_texture_(std::exchange(other.gl_texture_, 0)) {}

ScoreGpuTexture& ScoreGpuTexture::operator=(ScoreGpuTexture&& other) noexcept {
    // Without this test, moving an object onto itself would delete the texture it goes on holding.
    if (this != &other) {
        if (gl_texture_) {
            glDeleteTextures(1, &gl_texture_);
        }
        id_ = other.id_;
        gl_texture_ = std::exchange(other.gl_texture_, 0);
    }
    return *this;
}

// Needs the GL context to be current, as does every other path here that deletes GL objects.
ScoreGpuTexture::~ScoreGpuTexture() {
    if (gl_texture_) {
        glDeleteTextures(1, &gl_texture_);
    }
}

bool score_gpu_supported() {
    // epoxy gives the version as ten times the major plus the minor, so 33 is GL 3.3, which the
    // shaders' version 330 needs.
    if (epoxy_gl_version() < 33) {
        return false;
    }
    GLint samples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &samples);
    return samples >= kSamples;
}

base::Result<std::unique_ptr<ScoreGpuRenderer>, std::string> ScoreGpuRenderer::try_new() {
    GpuErrorScopes scopes;
    // The renderer owns the program from its creation, so a return with a failure also frees it
    // through the destructor.
    std::unique_ptr<ScoreGpuRenderer> renderer(new ScoreGpuRenderer());
    const GLuint vs = glCreateShader(GL_VERTEX_SHADER);
    const GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
    auto failure = compile(vs, kVertexShader);
    if (!failure) {
        failure = compile(fs, kFragmentShader);
    }
    if (!failure) {
        renderer->program_ = glCreateProgram();
        glAttachShader(renderer->program_, vs);
        glAttachShader(renderer->program_, fs);
        glLinkProgram(renderer->program_);
        GLint ok = 0;
        glGetProgramiv(renderer->program_, GL_LINK_STATUS, &ok);
        if (!ok) {
            failure = "score page shader did not link";
        }
        renderer->view_box_uniform_ = glGetUniformLocation(renderer->program_, "u_view_box");
    }
    // Shaders attached to a program live on until the program goes, so both can be released here
    // whether or not the link worked.
    glDeleteShader(vs);
    glDeleteShader(fs);
    // finish always runs and empties the error queue, but a compile or link message is kept in
    // preference to the GL error.
    if (auto error = scopes.finish(); error && !failure) {
        failure = std::move(error);
    }
    if (failure) {
        return base::fail(std::move(*failure));
    }
    return renderer;
}

// GL ignores the name 0 in these calls, so a renderer that never drew a page is destroyed the same
// way.
ScoreGpuRenderer::~ScoreGpuRenderer() {
    drop_target();
    glDeleteVertexArrays(1, &vao_);
    glDeleteBuffers(1, &vertices_);
    glDeleteBuffers(1, &indices_);
    if (program_) {
        glDeleteProgram(program_);
    }
}

void ScoreGpuRenderer::drop_target() {
    glDeleteRenderbuffers(1, &msaa_);
    glDeleteFramebuffers(1, &msaa_fbo_);
    glDeleteFramebuffers(1, &page_fbo_);
    // The zeros make ensure_target build everything anew rather than reuse deleted names.
    msaa_ = msaa_fbo_ = page_fbo_ = 0;
    target_width_ = target_height_ = 0;
}

bool ScoreGpuRenderer::ensure_target(std::uint32_t width, std::uint32_t height) {
    // A target of the same size is reused without checking it again: rasterize drops the target
    // after any failure, so one that was kept had been complete.
    if (msaa_ && target_width_ == width && target_height_ == height) {
        return true;
    }
    drop_target();
    glGenRenderbuffers(1, &msaa_);
    glBindRenderbuffer(GL_RENDERBUFFER, msaa_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, kSamples, GL_RGBA8, GLsizei(width), GLsizei(height));
    glGenFramebuffers(1, &msaa_fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, msaa_fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaa_);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Left without an attachment here; rasterize attaches each new page texture to it.
    glGenFramebuffers(1, &page_fbo_);
    target_width_ = width;
    target_height_ = height;
    return complete;
}

// Draws the mesh into the multisampled target, resolves that into a new texture and registers it
// with the toolkit. Size and count are checked before any GL object is made, so those early
// returns have nothing to undo.
base::Result<ScoreGpuTexture, std::string> ScoreGpuRenderer::rasterize(platform::GlRenderer& gui_renderer,
                                                                       const quova_render::TessellatedPaths& mesh,
                                                                       std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) {
        return base::fail(std::string("score GPU texture dimensions must be nonzero"));
    }
    if (mesh.indices.size() > std::numeric_limits<std::uint32_t>::max()) {
        return base::fail(std::string("score GPU index count exceeds u32"));
    }
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (width > std::uint32_t(max_size) || height > std::uint32_t(max_size)) {
        return base::fail("score GPU texture " + std::to_string(width) + "x" + std::to_string(height) +
                          " exceeds the device's limit of " + std::to_string(max_size));
    }
    GpuErrorScopes scopes;
    GLint previous_fbo = 0;
    // The caller's draw framebuffer and viewport are read before anything is bound, and put back
    // on success and failure alike.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous_fbo);
    std::array<GLint, 4> previous_viewport{};
    glGetIntegerv(GL_VIEWPORT, previous_viewport.data());

    GLuint page = 0;
    glGenTextures(1, &page);
    glBindTexture(GL_TEXTURE_2D, page);
    // The texture has no mipmaps, and GL's default minifying filter would need them for it to be
    // complete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);

    // Has to come before page_fbo_ is bound, because a change of size deletes that framebuffer and
    // makes a new one.
    const bool msaa_complete = ensure_target(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, page_fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, page, 0);
    const bool page_complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

    if (msaa_complete && page_complete) {
        glBindFramebuffer(GL_FRAMEBUFFER, msaa_fbo_);
        glViewport(0, 0, GLsizei(width), GLsizei(height));
        // Scissor and colour mask also limit glClear, so settings left by earlier drawing could
        // leave parts of the target uncleared.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The ground is transparent: the page texture carries the ink alone, and the canvas paints
        // the paper beneath it.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // An empty mesh is not an error; it gives a fully transparent page.
        if (!mesh.vertices.empty() && !mesh.indices.empty()) {
            glEnable(GL_BLEND);
            // Vertex colours come in with straight alpha and the result is premultiplied. White at
            // alpha 0.5 over the cleared ground stores 0.5 in every channel; using the source
            // alpha as the factor for alpha too would store 0.25 there.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glUseProgram(program_);
            glUniform4f(view_box_uniform_, mesh.view_box[0], mesh.view_box[1], mesh.view_box[2], mesh.view_box[3]);
            // Made at the first page that has something to draw and kept for later ones;
            // glBufferData replaces the contents each time.
            if (!vao_) {
                glGenVertexArrays(1, &vao_);
                glGenBuffers(1, &vertices_);
                glGenBuffers(1, &indices_);
            }
            glBindVertexArray(vao_);
            glBindBuffer(GL_ARRAY_BUFFER, vertices_);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.vertices.size() * sizeof(quova_render::ScoreVertex)),
                         mesh.vertices.data(), GL_STATIC_DRAW);
            // The vertex array records this binding, so it must be bound first.
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(std::uint32_t)),
                         mesh.indices.data(), GL_STATIC_DRAW);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(quova_render::ScoreVertex), nullptr);
            glEnableVertexAttribArray(1);
            // The colour starts after two floats, at byte 8, so ScoreVertex must keep its position
            // first and four float colour channels right behind it.
            glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(quova_render::ScoreVertex),
                                  reinterpret_cast<void*>(sizeof(float) * 2));
            glDrawElements(GL_TRIANGLES, GLsizei(mesh.indices.size()), GL_UNSIGNED_INT, nullptr);
            glBindVertexArray(0);
            glUseProgram(0);
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, msaa_fbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, page_fbo_);
        // This copy resolves the samples, for which source and destination must have the same
        // size.
        glBlitFramebuffer(0, 0, GLint(width), GLint(height), 0, 0, GLint(width), GLint(height), GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    }
    // The kept framebuffer lets go of the page, which from now on belongs to the toolkit's renderer.
    glBindFramebuffer(GL_FRAMEBUFFER, page_fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous_fbo));
    glViewport(previous_viewport[0], previous_viewport[1], previous_viewport[2], previous_viewport[3]);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Read after the state is restored, so errors from the whole sequence count; a GL error is
    // reported in preference to the general message about the framebuffer.
    auto error = scopes.finish();
    if (!error && !(msaa_complete && page_complete)) {
        error = "score GPU page framebuffer is incomplete";
    }
    if (error) {
        drop_target();  // the next page builds its target afresh
        glDeleteTextures(1, &page);
        return base::fail(std::move(*error));
    }
    // Registered only once all has succeeded, so a failed page never gets a toolkit id. The
    // returned object deletes the texture when destroyed and so must outlive any drawing with that
    // id.
    return ScoreGpuTexture(gui_renderer.register_native_texture(page), page);
}

}  // namespace quova_app_views_page
