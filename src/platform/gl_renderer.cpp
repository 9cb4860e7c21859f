// Vertices carry positions in points, which the vertex shader maps to clip space with the screen size in
// points; colours are premultiplied sRGB bytes blended as they are (ONE, ONE_MINUS_SRC_ALPHA).
#include "platform/gl_renderer.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstddef>

namespace platform {

namespace {
// With an 800-point-wide screen, x = 0 maps to -1 and x = 800 to 1. The y term is subtracted
// because clip space grows upwards while points grow downwards, so y = 0 lands on the top edge at
// 1. The layout locations 0, 1 and 2 must match the attribute indices that create() enables.
constexpr const char* kVertex = R"(#version 330 core
uniform vec2 u_screen_size;
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
out vec2 v_uv;
out vec4 v_color;
void main() {
    gl_Position = vec4(2.0 * a_pos.x / u_screen_size.x - 1.0, 1.0 - 2.0 * a_pos.y / u_screen_size.y, 0.0, 1.0);
    v_uv = a_uv;
    v_color = a_color;
}
)";
// The product of two premultiplied colours is again premultiplied, which is the form the blend
// function in paint() expects.
constexpr const char* kFragment = R"(#version 330 core
uniform sampler2D u_sampler;
in vec2 v_uv;
in vec4 v_color;
out vec4 f_color;
void main() {
    f_color = v_color * texture(u_sampler, v_uv);
}
)";

// The length stays 0 when the driver has no log; the string then still gets one byte, so the call
// has a valid buffer.
std::string shader_log(GLuint s) {
    GLint n = 0;
    glGetShaderiv(s, GL_INFO_LOG_LENGTH, &n);
    std::string log(std::size_t(std::max(n, 1)), '\0');
    glGetShaderInfoLog(s, n, nullptr, log.data());
    return log;
}

// Returns a shader that the caller must delete. On failure the log is read before the shader is
// deleted, because the log goes with it.
base::Result<GLuint, GlError> compile(GLenum kind, const char* src) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        std::string log = shader_log(s);
        glDeleteShader(s);
        return base::fail(GlError{"the GUI shader does not compile: " + log});
    }
    return s;
}
}  // namespace

// Builds the program first and the buffers after it. An early return destroys the half-built
// renderer, whose destructor skips the handles that are still 0.
base::Result<std::unique_ptr<GlRenderer>, GlError> GlRenderer::create() {
    // epoxy gives the version as ten times the major number plus the minor one: 33 is 3.3, and a
    // driver with 21 is reported as 2.1.
    if (epoxy_gl_version() < 33) {
        return base::fail(GlError{"OpenGL 3.3 is needed, the driver offers " + std::to_string(epoxy_gl_version() / 10) +
                                  "." + std::to_string(epoxy_gl_version() % 10)});
    }
    std::unique_ptr<GlRenderer> r(new GlRenderer());
    GLuint vs = TRY(compile(GL_VERTEX_SHADER, kVertex));
    GLuint fs = TRY(compile(GL_FRAGMENT_SHADER, kFragment));
    r->program_ = glCreateProgram();
    glAttachShader(r->program_, vs);
    glAttachShader(r->program_, fs);
    glLinkProgram(r->program_);
    // The shaders are only marked for deletion here; OpenGL keeps them until the program they are
    // attached to is deleted.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(r->program_, GL_LINK_STATUS, &ok);
    if (!ok) {
        return base::fail(GlError{"the GUI shader does not link"});
    }
    r->u_screen_size_ = glGetUniformLocation(r->program_, "u_screen_size");
    r->u_sampler_ = glGetUniformLocation(r->program_, "u_sampler");
    glGenVertexArrays(1, &r->vao_);
    glGenBuffers(1, &r->vbo_);
    glGenBuffers(1, &r->ebo_);
    // The vertex array must be bound first, since it records the element buffer binding and the
    // attribute layout below. Each glVertexAttribPointer also captures the buffer bound to
    // GL_ARRAY_BUFFER at that moment.
    glBindVertexArray(r->vao_);
    glBindBuffer(GL_ARRAY_BUFFER, r->vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, r->ebo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(gui::Vertex),
                          reinterpret_cast<void*>(offsetof(gui::Vertex, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(gui::Vertex),
                          reinterpret_cast<void*>(offsetof(gui::Vertex, uv)));
    glEnableVertexAttribArray(2);
    // Colours travel as four bytes and GL_TRUE normalises them, so 255 reaches the shader as 1.0.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(gui::Vertex),
                          reinterpret_cast<void*>(offsetof(gui::Vertex, color)));
    glBindVertexArray(0);
    return r;
}

// The context that created these objects must be current, as GuiWindow's destructor arranges.
// Registered textures are left alone because the application owns them.
GlRenderer::~GlRenderer() {
    for (auto& [_, t] : textures_) {
        if (t.owned) {
            glDeleteTextures(1, &t.gl);
        }
    }
    if (ebo_) {
        glDeleteBuffers(1, &ebo_);
    }
    if (vbo_) {
        glDeleteBuffers(1, &vbo_);
    }
    if (vao_) {
        glDeleteVertexArrays(1, &vao_);
    }
    if (program_) {
        glDeleteProgram(program_);
    }
}

// A delta without a position replaces the whole texture, storage and filters included. One with a
// position overwrites only that rectangle, so a full image must have been set for the id before.
void GlRenderer::set_texture(gui::TextureId id, const gui::ImageDelta& delta) {
    Texture& t = textures_[id];
    if (!t.gl) {
        glGenTextures(1, &t.gl);
    }
    glBindTexture(GL_TEXTURE_2D, t.gl);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const auto& img = delta.image;
    if (delta.pos) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, GLint((*delta.pos)[0]), GLint((*delta.pos)[1]), GLsizei(img.width()),
                        GLsizei(img.height()), GL_RGBA, GL_UNSIGNED_BYTE, img.pixels.data());
    } else {
        auto filter = [](gui::TextureFilter f) { return f == gui::TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR; };
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter(delta.options.magnification));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter(delta.options.minification));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(img.width()), GLsizei(img.height()), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, img.pixels.data());
        t.size = img.size;
    }
}

// Uploads come before the drawing, because this frame's meshes may use the new textures, and
// releases come after it, because they may still use the old ones.
void GlRenderer::paint(const std::vector<gui::ClippedMesh>& meshes, const gui::TexturesDelta& delta,
                       std::array<int, 2> size_px, float ppp, gui::Color clear) {
    for (const auto& [id, d] : delta.set) {
        set_texture(id, d);
    }
    glViewport(0, 0, size_px[0], size_px[1]);
    gui::Rgba c = gui::to_rgba(clear);
    glClearColor(c.r, c.g, c.b, 1);
    // glClear obeys the scissor test, so a scissor left enabled would limit the clear to its
    // rectangle.
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Alpha has its own factors: source alpha times (1 - destination alpha), plus destination
    // alpha. Over the clear colour's alpha of 1 this gives 0 + 1, so the framebuffer stays opaque.
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    glUseProgram(program_);
    // The shader wants points, hence the division: 1200 pixels at 1.5 pixels per point are 800
    // points.
    glUniform2f(u_screen_size_, float(size_px[0]) / ppp, float(size_px[1]) / ppp);
    glUniform1i(u_sampler_, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
    last_draw_calls_ = 0;
    for (const auto& m : meshes) {
        auto it = textures_.find(m.mesh.texture);
        if (it == textures_.end()) {
            continue;
        }
        // The clip rectangle is rounded outwards so that partly covered pixels are kept: at 1.5
        // pixels per point, edges at 10.3 and 20.3 points become pixels 15 and 31. Clamping keeps
        // it inside the framebuffer, and an empty result skips the mesh.
        int x0 = std::clamp(int(std::floor(m.clip_rect.left() * ppp)), 0, size_px[0]);
        int y0 = std::clamp(int(std::floor(m.clip_rect.top() * ppp)), 0, size_px[1]);
        int x1 = std::clamp(int(std::ceil(m.clip_rect.right() * ppp)), 0, size_px[0]);
        int y1 = std::clamp(int(std::ceil(m.clip_rect.bottom() * ppp)), 0, size_px[1]);
        if (x1 <= x0 || y1 <= y0) {
            continue;
        }
        // OpenGL counts scissor rows from the bottom: in a framebuffer 600 high, rows 100 to 150
        // from the top start at 450.
        glScissor(x0, size_px[1] - y1, x1 - x0, y1 - y0);
        glBindTexture(GL_TEXTURE_2D, it->second.gl);
        // Each mesh replaces the contents of both shared buffers, so its indices count from its
        // own first vertex and the draw starts at offset 0.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m.mesh.vertices.size() * sizeof(gui::Vertex)), m.mesh.vertices.data(),
                     GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.mesh.indices.size() * sizeof(std::uint32_t)),
                     m.mesh.indices.data(), GL_STREAM_DRAW);
        glDrawElements(GL_TRIANGLES, GLsizei(m.mesh.indices.size()), GL_UNSIGNED_INT, nullptr);
        ++last_draw_calls_;
    }
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
    for (auto id : delta.free) {
        auto it = textures_.find(id);
        if (it == textures_.end()) {
            continue;
        }
        if (it->second.owned) {
            glDeleteTextures(1, &it->second.gl);
        }
        textures_.erase(it);
    }
}

// The entry is marked as not owned, so neither paint() nor the destructor deletes the OpenGL
// texture. The application must keep it alive while meshes use the id.
gui::TextureId GlRenderer::register_native_texture(std::uint32_t gl_texture) {
    gui::TextureId id{gui::TextureId::Kind::User, next_user_texture_++};
    textures_[id] = Texture{gl_texture, false, {}};
    return id;
}

void GlRenderer::unregister_native_texture(gui::TextureId id) {
    textures_.erase(id);
}

// The context must be current. The source alpha is dropped, since Color::rgb takes only the three
// colour bytes.
gui::ColorImage GlRenderer::read_pixels(std::array<int, 2> size_px) const {
    gui::ColorImage img{static_cast<std::size_t>(size_px[0]), static_cast<std::size_t>(size_px[1])};
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(size_px[0]) * static_cast<std::size_t>(size_px[1]) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size_px[0], size_px[1], GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    for (int y = 0; y < size_px[1]; ++y) {
        // glReadPixels delivers the bottom row first, so rows are flipped: with a height of 3,
        // image row 0 comes from raw row 2.
        const std::uint8_t* row = raw.data() + std::size_t(size_px[1] - 1 - y) * std::size_t(size_px[0]) * 4;
        for (int x = 0; x < size_px[0]; ++x) {
            const std::uint8_t* pixel = row + std::size_t(x) * 4;
            img.at(std::size_t(x), std::size_t(y)) = gui::Color::rgb(pixel[0], pixel[1], pixel[2]);
        }
    }
    return img;
}

}  // namespace platform
