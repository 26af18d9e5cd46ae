/*
 * Draws a world's meshes, lines and text labels off screen through EGL and OpenGL and returns the
 * picture as packed RGB rows from the top down. Renderer passes its work to Impl, whose
 * constructor sets up the context, shaders and buffers or records why it could not. A frame lists
 * the visible items of the world, draws the opaque ones and then the transparent ones, and reads
 * the pixels back. GL copies of mesh files and textures are made when first drawn and cached by
 * asset address. GL calls need Impl's own context to be current, which frame() and stop() see to
 * themselves.
 */
#include "host/render/renderer.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "host/render/camera.hpp"
#include "host/render/font_atlas.hpp"
#include "host/render/line_renderer.hpp"
#include "host/render/material.hpp"
#include "host/render/mesh.hpp"
#include "host/render/mesh_renderer.hpp"
#include "host/render/texture.hpp"
#include "host/scene_node.hpp"
#include "host/text_label.hpp"
#include "host/world.hpp"

namespace rehabvr::host::render {

namespace {

// Attribute locations 0, 1 and 2 must match the pointers set in GpuMesh::upload and start(). The
// normal leaves at whatever length u_normal_matrix gives it, since the lit fragment shader
// normalises it.
constexpr const char* kMeshVertexShader = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
uniform mat4 u_model;
uniform mat3 u_normal_matrix;
uniform mat4 u_view_projection;
out vec3 v_world;
out vec3 v_normal;
out vec2 v_uv;
void main() {
  vec4 world = u_model * vec4(a_position, 1.0);
  v_world = world.xyz;
  v_normal = u_normal_matrix * a_normal;
  v_uv = a_uv;
  gl_Position = u_view_projection * world;
}
)";

// Compiled in variants (USE_MAIN, USE_EMISSION, LIT defined or not): the software
// rasteriser runs both sides of a branch, so a switched-off texture would still be sampled.
constexpr const char* kMeshFragmentShader = R"(
in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
uniform vec4 u_color;
uniform sampler2D u_main;
uniform sampler2D u_emission;
uniform vec3 u_eye;
uniform vec3 u_light_direction;
uniform vec3 u_light_color;
uniform vec3 u_ambient;
out vec4 o_color;
void main() {
  vec4 base = u_color;
#ifdef USE_MAIN
  base *= texture(u_main, v_uv);
#endif
  vec3 rgb = base.rgb;
#ifdef LIT
  vec3 n = normalize(v_normal);
  if (dot(n, u_eye - v_world) < 0.0) n = -n;  // both sides lit as the side facing the eye
  rgb *= u_ambient + u_light_color * max(dot(n, -u_light_direction), 0.0);
#endif
#ifdef USE_EMISSION
  rgb += texture(u_emission, v_uv).rgb;
#endif
  o_color = vec4(rgb, base.a);
}
)";

// Glyph vertices lie in the label's local XY plane at z = 0; u_mvp includes the node's transform
// and so places and turns the text in the scene.
constexpr const char* kTextVertexShader = R"(#version 330 core
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_uv;
uniform mat4 u_mvp;
out vec2 v_uv;
void main() {
  v_uv = a_uv;
  gl_Position = u_mvp * vec4(a_position, 0.0, 1.0);
}
)";

// The atlas's red channel scales the alpha: a label of alpha 0.8 at a coverage of 0.5 is blended
// with 0.4.
constexpr const char* kTextFragmentShader = R"(#version 330 core
in vec2 v_uv;
uniform vec4 u_color;
uniform sampler2D u_atlas;
out vec4 o_color;
void main() {
  float coverage = texture(u_atlas, v_uv).r;
  if (coverage <= 0.0) discard;
  o_color = vec4(u_color.rgb, u_color.a * coverage);
}
)";

// eglGetError reports on the latest EGL call and resets the code, so this has to run straight
// after the call that failed.
std::string egl_error_text(const char* what) { return fmt::format("{} (EGL error 0x{:04X})", what, eglGetError()); }

GLuint compile(GLenum type, const char* source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    // The log has to be read before the shader is deleted; one longer than the buffer is cut to
    // fit, still ending in a zero.
    std::array<char, 2048> log{};
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    glDeleteShader(shader);
    throw std::runtime_error(std::string("shader does not compile: ") + log.data());
  }
  return shader;
}

GLuint link(const char* vertex, const char* fragment) {
  const GLuint vs = compile(GL_VERTEX_SHADER, vertex);
  const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // Once linked, the program no longer needs the shader objects. Deleting them while attached only
  // marks them, and GL frees them along with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    std::array<char, 2048> log{};
    glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
    glDeleteProgram(program);
    throw std::runtime_error(std::string("shader program does not link: ") + log.data());
  }
  return program;
}

// A mesh in GL buffers: one vertex array, one index buffer, the parts as index ranges.
struct GpuMesh {
  struct Part {
    GLsizei first = 0;  // index offset
    GLsizei count = 0;
    glm::vec4 color{1.0f};
    std::shared_ptr<Texture> texture;  // the part's own (a glTF base colour texture)
  };
  GLuint vao = 0, vbo = 0, ebo = 0;
  std::vector<Part> parts;

  // Expects a fresh GpuMesh, as it creates new GL names and appends to `parts`. The parts share
  // one vertex buffer, so their indices are joined without being shifted.
  void upload(const MeshData& data) {
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ebo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(Vertex)), data.vertices.data(),
                 GL_STATIC_DRAW);
    std::vector<std::uint32_t> indices;
    for (const auto& p : data.parts) {
      // `first` is taken before this part's indices are appended: parts of 6 and 12 indices get
      // the offsets 0 and 6.
      parts.push_back(
          Part{static_cast<GLsizei>(indices.size()), static_cast<GLsizei>(p.indices.size()), p.color, p.texture});
      indices.insert(indices.end(), p.indices.begin(), p.indices.end());
    }
    // A vertex array records the index buffer that is bound while the array itself is, so this has
    // to come before the unbinding below. The attribute pointers capture the vertex buffer bound
    // above in the same way.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                 indices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, uv)));
    // Unbound so that a later index buffer binding can't change this vertex array.
    glBindVertexArray(0);
  }
  // Needs the context current while it holds names. The zeroed names make a second call do
  // nothing; `parts` stays as it was.
  void release() {
    if (ebo) glDeleteBuffers(1, &ebo);
    if (vbo) glDeleteBuffers(1, &vbo);
    if (vao) glDeleteVertexArrays(1, &vao);
    vao = vbo = ebo = 0;
  }
};

// A buffer of vertices rebuilt every frame (lines, text): grows, never shrinks.
struct StreamBuffer {
  GLuint vao = 0, vbo = 0;
  GLsizeiptr capacity = 0;
  // Touches only the buffer; the caller binds the vertex array for drawing. New storage keeps the
  // buffer's name, so the attribute pointers set in start() stay valid.
  void upload(const void* data, GLsizeiptr bytes) {
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    if (bytes > capacity) {
      // At least doubling keeps reallocations rare: from a capacity of 1000 bytes, a need of 1200
      // leads to 2000 and a need of 5000 to 5000.
      capacity = std::max<GLsizeiptr>(bytes, capacity * 2);
      glBufferData(GL_ARRAY_BUFFER, capacity, nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, data);
  }
  void release() {
    if (vbo) glDeleteBuffers(1, &vbo);
    if (vao) glDeleteVertexArrays(1, &vao);
    vao = vbo = 0;
  }
};

// A GL copy of an asset, kept while the asset lives and remade when it is replaced.
template <class A, class G>
struct CacheEntry {
  // Weak, so the cache doesn't keep an asset alive. Comparing lock() with the asset in hand also
  // tells a new asset at a reused address from the old one, as an expired pointer locks to null.
  std::weak_ptr<A> asset;
  G gpu{};
  // Used by texture entries only: the asset's version() at its last upload.
  std::uint64_t version = 0;
};

// A uniform that a variant compiled out has location -1. GL ignores writes to -1, so callers can
// set these without asking which variant is bound.
struct Uniforms {
  GLint model, normal_matrix, view_projection, color, main, emission, eye, light_direction, light_color, ambient;
};

// One variant of the mesh shader.
struct MeshProgram {
  GLuint id = 0;
  Uniforms u{};
  std::uint64_t frame = 0;  // the frame whose camera uniforms it holds
};
// Bits that add up to the index into mesh_programs: a lit mesh with a main texture uses 1 + 4 = 5,
// and the highest sum, 7, is the array's last slot.
constexpr unsigned kUseMain = 1, kUseEmission = 2, kLit = 4;

enum class DrawKind : std::uint8_t { Mesh, Line, Text };

// Good for one frame only: `object` is an unowned pointer to a component of the world, and `kind`
// says which type to cast it back to.
struct DrawItem {
  DrawKind kind;
  const void* object;   // MeshRenderer, LineRenderer or TextLabel
  float depth;          // of its centre along the view direction, for sorting
  std::uint32_t order;  // visiting order, the tie-break
};

}  // namespace

// The GL objects and scratch vectors are reused from frame to frame, so one Impl draws one picture
// at a time. It holds a reference to the world and must not draw after the world is gone.
struct Renderer::Impl {
  World& world;
  bool ok = false;
  std::string error;

  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;

  std::array<MeshProgram, 8> mesh_programs;
  // Raised before drawing, so the first frame is number 1 and differs from the 0 that each program
  // starts with.
  std::uint64_t frame_number = 0;
  GLuint text_program = 0;
  GLint text_mvp = -1, text_color = -1, text_atlas = -1;

  // Indexed by the PrimitiveType value, so a new shape needs a larger array here and an entry in
  // the list in start().
  std::array<GpuMesh, 6> primitives;
  // An unordered_map keeps a reference to an entry valid until that entry is erased. draw_mesh
  // relies on this when a texture upload sweeps both maps while it holds a mesh.
  std::unordered_map<const Mesh*, CacheEntry<Mesh, GpuMesh>> meshes;
  std::unordered_map<const Texture*, CacheEntry<Texture, GLuint>> textures;
  std::size_t purge_at = 64;  // cache size at which dead entries are swept

  StreamBuffer line_buffer, text_buffer;
  // Cleared before each use but kept between draws, so their memory is reused.
  std::vector<Vertex> line_vertices;
  std::vector<GlyphVertex> text_vertices;
  std::optional<FontAtlas> font;
  // Set at the first label whether the font loads or not, so a failure is logged once and not
  // tried again for each label.
  bool font_tried = false;
  GLuint atlas_texture = 0;

  GLuint fbo = 0, color_rb = 0, depth_rb = 0;
  // Zero until a target exists; picture sizes start at 1, so the first frame always allocates one.
  int fb_width = 0, fb_height = 0;

  std::vector<DrawItem> items;
  std::vector<DrawItem> transparent_items;
  // Used for renderers with no material: white and opaque by Material's defaults.
  const Material default_material;
  std::vector<std::uint8_t> row;  // scratch for flipping rows

  // Per-frame camera values.
  glm::mat4 view{1.0f}, view_projection{1.0f};
  glm::vec3 eye{0.0f};

  // Catches the standard exceptions of start(), so a machine without a usable driver yields an
  // Impl with `ok` false and the reason in `error`. stop() then frees what start() had made so
  // far.
  explicit Impl(World& w) : world(w) {
    try {
      start();
      ok = true;
    } catch (const std::exception& e) {
      error = std::string("Rendering is not available: ") + e.what();
      world.log().error(error);
      stop();
    }
  }
  // Runs after a failed start as well, where stop() finds no context and does nothing.
  ~Impl() { stop(); }

  void start() {
    // The function belongs to an EGL extension, so it is looked up at run time.
    auto get_platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_platform_display) throw std::runtime_error("EGL has no eglGetPlatformDisplayEXT (no EGL driver)");
    // The surfaceless platform needs no window system; the pictures are drawn into a framebuffer
    // object.
    display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
      throw std::runtime_error(egl_error_text(
          "no EGL display on the surfaceless platform (is Mesa's EGL driver, libegl-mesa0, installed?)"));
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
      display = EGL_NO_DISPLAY;
      throw std::runtime_error(egl_error_text("EGL does not initialise"));
    }
    // EGL creates OpenGL ES contexts unless told otherwise, so desktop OpenGL has to be bound
    // before the context is created.
    if (!eglBindAPI(EGL_OPENGL_API)) throw std::runtime_error(egl_error_text("EGL has no OpenGL"));
    // No depth size is asked for, as depth comes from the framebuffer object's own renderbuffer.
    const EGLint config_attributes[] = {EGL_SURFACE_TYPE,
                                        EGL_PBUFFER_BIT,
                                        EGL_RENDERABLE_TYPE,
                                        EGL_OPENGL_BIT,
                                        EGL_RED_SIZE,
                                        8,
                                        EGL_GREEN_SIZE,
                                        8,
                                        EGL_BLUE_SIZE,
                                        8,
                                        EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // eglChooseConfig can succeed without a single match, hence the test of the count as well.
    if (!eglChooseConfig(display, config_attributes, &config, 1, &configs) || configs < 1)
      throw std::runtime_error(egl_error_text("no EGL configuration for OpenGL"));
    // The version and profile match the shaders' `#version 330 core`.
    const EGLint context_attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
    if (context == EGL_NO_CONTEXT) throw std::runtime_error(egl_error_text("no OpenGL 3.3 core context"));
    // The context gets no surfaces and so has no default framebuffer to draw on, which is why
    // frame() binds `fbo` first.
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
      throw std::runtime_error(egl_error_text("the OpenGL context cannot be made current"));

    // The variants are all built up front, so a shader that doesn't compile shows at start and not
    // in the middle of a frame.
    for (unsigned variant = 0; variant < mesh_programs.size(); ++variant) make_mesh_program(variant);

    text_program = link(kTextVertexShader, kTextFragmentShader);
    text_mvp = glGetUniformLocation(text_program, "u_mvp");
    text_color = glGetUniformLocation(text_program, "u_color");
    text_atlas = glGetUniformLocation(text_program, "u_atlas");
    // A sampler uniform belongs to its program and keeps its value, so the texture unit is set
    // just once, with the program in use.
    glUseProgram(text_program);
    glUniform1i(text_atlas, 0);

    constexpr std::array<PrimitiveType, 6> kinds{PrimitiveType::Box,      PrimitiveType::Sphere, PrimitiveType::Capsule,
                                                 PrimitiveType::Cylinder, PrimitiveType::Plane,  PrimitiveType::Quad};
    for (PrimitiveType t : kinds) primitives[static_cast<std::size_t>(t)].upload(make_primitive(t));

    // make_stream_buffer leaves the new vertex array and buffer bound, and the attribute calls
    // that follow apply to them. Lines use the mesh vertex layout because they are drawn with a
    // mesh shader variant.
    make_stream_buffer(line_buffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, uv)));
    // Glyphs carry two floats of position and two of texture coordinates, as the text shader's
    // inputs declare.
    make_stream_buffer(text_buffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(GlyphVertex),
                          reinterpret_cast<void*>(offsetof(GlyphVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(GlyphVertex),
                          reinterpret_cast<void*>(offsetof(GlyphVertex, uv)));
    glBindVertexArray(0);

    // Only names are made here; ensure_target() gives them storage once a picture's size is known.
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &color_rb);
    glGenRenderbuffers(1, &depth_rb);
    // GL holds an error until it is asked for, so this one test covers the set-up calls above.
    if (glGetError() != GL_NO_ERROR) throw std::runtime_error("OpenGL fails to set up the renderer");
  }

  // Builds the program for one combination of the flag bits and sets the uniforms that stay the
  // same for its whole life: the texture units and the light.
  void make_mesh_program(unsigned variant) {
    // GLSL wants #version ahead of the rest of the source, so the shared fragment text carries
    // none and the defines go in between.
    std::string fragment = "#version 330 core\n";
    if (variant & kUseMain) fragment += "#define USE_MAIN\n";
    if (variant & kUseEmission) fragment += "#define USE_EMISSION\n";
    if (variant & kLit) fragment += "#define LIT\n";
    fragment += kMeshFragmentShader;
    MeshProgram& p = mesh_programs[variant];
    p.id = link(kMeshVertexShader, fragment.c_str());
    const auto loc = [&](const char* name) { return glGetUniformLocation(p.id, name); };
    p.u = Uniforms{
        loc("u_model"),    loc("u_normal_matrix"), loc("u_view_projection"), loc("u_color"),       loc("u_main"),
        loc("u_emission"), loc("u_eye"),           loc("u_light_direction"), loc("u_light_color"), loc("u_ambient")};
    glUseProgram(p.id);
    glUniform1i(p.u.main, 0);
    glUniform1i(p.u.emission, 1);
    // A unit vector pointing the way the light travels: the shader negates it before the dot
    // product with the normal.
    const glm::vec3 light = glm::normalize(kLightDirection);
    glUniform3fv(p.u.light_direction, 1, glm::value_ptr(light));
    glUniform3fv(p.u.light_color, 1, glm::value_ptr(kLightColor));
    glUniform3fv(p.u.ambient, 1, glm::value_ptr(kAmbientColor));
  }

  // Binds a variant, giving it this frame's camera first.
  const Uniforms& use_mesh_program(unsigned variant) {
    MeshProgram& p = mesh_programs[variant];
    glUseProgram(p.id);
    // Uniforms are kept per program, so each variant needs the camera once a frame. frame() must
    // have set view_projection and eye and raised frame_number before this is called.
    if (p.frame != frame_number) {
      glUniformMatrix4fv(p.u.view_projection, 1, GL_FALSE, glm::value_ptr(view_projection));
      glUniform3fv(p.u.eye, 1, glm::value_ptr(eye));
      p.frame = frame_number;
    }
    return p.u;
  }

  static void make_stream_buffer(StreamBuffer& b) {
    glGenVertexArrays(1, &b.vao);
    glGenBuffers(1, &b.vbo);
    glBindVertexArray(b.vao);
    glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
  }

  // Frees the GL objects and then the context. Resetting `context` makes a second call do nothing,
  // and the tests for zero let it follow a start() that broke off halfway.
  void stop() {
    if (context != EGL_NO_CONTEXT) {
      // Deletions act on the current context, and another renderer's may be current on this
      // thread.
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
      for (auto& m : primitives) m.release();
      for (auto& [key, entry] : meshes) entry.gpu.release();
      for (auto& [key, entry] : textures) glDeleteTextures(1, &entry.gpu);
      meshes.clear();
      textures.clear();
      line_buffer.release();
      text_buffer.release();
      if (atlas_texture) glDeleteTextures(1, &atlas_texture);
      if (fbo) glDeleteFramebuffers(1, &fbo);
      if (color_rb) glDeleteRenderbuffers(1, &color_rb);
      if (depth_rb) glDeleteRenderbuffers(1, &depth_rb);
      for (auto& p : mesh_programs)
        if (p.id) glDeleteProgram(p.id);
      if (text_program) glDeleteProgram(text_program);
      // The context is let go first, as EGL puts off destroying one that is still current.
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display, context);
      context = EGL_NO_CONTEXT;
    }
    // The display stays initialised: other worlds of the process may use it, and Mesa
    // leaves memory behind when it is terminated.
  }

  // --- assets

  const GpuMesh& gpu_mesh(const MeshRenderer& r) {
    if (!r.meshFile) return primitives[static_cast<std::size_t>(r.mesh)];
    // An unknown address gets an empty entry here; its weak pointer locks to null, so it counts as
    // out of date below.
    auto& entry = meshes[r.meshFile.get()];
    if (entry.asset.lock() != r.meshFile) {  // new, or a dead asset's address reused
      entry.gpu.release();
      // release() leaves `parts` filled and upload() appends, so without this reset the old parts
      // would be drawn as well.
      entry.gpu = GpuMesh{};
      entry.gpu.upload(r.meshFile->data());
      // Set before sweep(), which would otherwise take this entry for a dead one and erase it
      // while `entry` still refers to it.
      entry.asset = r.meshFile;
      sweep();
    }
    return entry.gpu;
  }

  // An upload binds to whichever texture unit is active, so the caller selects the unit first.
  // `texture` must not be null.
  GLuint gpu_texture(const std::shared_ptr<Texture>& texture) {
    auto& entry = textures[texture.get()];
    const bool fresh = entry.asset.lock() != texture;
    // A changed version uploads the texture again into the same GL name. Only a fresh entry makes
    // the cache larger, so only that one calls for a sweep.
    if (fresh || entry.version != texture->version()) {
      if (!entry.gpu) glGenTextures(1, &entry.gpu);
      glBindTexture(GL_TEXTURE_2D, entry.gpu);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      // Texels are sRGB-encoded (as image files are); sampling yields linear values.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, texture->width(), texture->height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   texture->pixels().data());
      // The minifying filter reads the mipmaps, so they are rebuilt after each upload.
      glGenerateMipmap(GL_TEXTURE_2D);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
      entry.asset = texture;
      entry.version = texture->version();
      if (fresh) sweep();
    }
    return entry.gpu;
  }

  // Drops the GL copies of assets that no longer exist, when the caches have grown.
  void sweep() {
    if (meshes.size() + textures.size() < purge_at) return;
    for (auto it = meshes.begin(); it != meshes.end();)
      if (it->second.asset.expired()) {
        it->second.gpu.release();
        // erase returns the next valid iterator; the erased one can't be advanced any more.
        it = meshes.erase(it);
      } else {
        ++it;
      }
    for (auto it = textures.begin(); it != textures.end();)
      if (it->second.asset.expired()) {
        glDeleteTextures(1, &it->second.gpu);
        it = textures.erase(it);
      } else {
        ++it;
      }
    // The next sweep waits until the caches have doubled: 40 survivors set the mark at 80, while
    // 10 leave it at 64.
    purge_at = std::max<std::size_t>(64, 2 * (meshes.size() + textures.size()));
  }

  bool ensure_font() {
    if (font_tried) return font.has_value();
    font_tried = true;
    try {
      // If the constructor throws, the optional stays empty, and that is what later calls report.
      font.emplace();
    } catch (const std::exception& e) {
      world.log().error(std::string("Text labels are not drawn: ") + e.what());
      return false;
    }
    glGenTextures(1, &atlas_texture);
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
    // With one byte per texel a row need not be a multiple of 4 bytes long, which is GL's default
    // alignment.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, FontAtlas::kAtlasSize, FontAtlas::kAtlasSize, 0, GL_RED, GL_UNSIGNED_BYTE,
                 font->pixels().data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamped so that filtering at one border of the atlas doesn't pick up texels from the
    // opposite one.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return true;
  }

  // --- target

  void ensure_target(int width, int height) {
    // The storage is kept while the size stays the same; pictures that alternate between two sizes
    // reallocate it at each change.
    if (width == fb_width && height == fb_height) return;
    glBindRenderbuffer(GL_RENDERBUFFER, color_rb);
    // Stored sRGB-encoded: shading and blending happen on linear values, the picture
    // holds display values.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_SRGB8_ALPHA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_rb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_rb);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      throw std::runtime_error(fmt::format("no {}x{} render target", width, height));
    fb_width = width;
    fb_height = height;
  }

  // --- frame

  float view_depth(const glm::vec3& world_point) const { return (view * glm::vec4(world_point, 1.0f)).z; }

  // Gathers what can be seen in a fixed order of kinds: meshes, lines, text. `order` runs on
  // through all three and settles ties in depth.
  void collect() {
    items.clear();
    std::uint32_t order = 0;
    world.for_each_component<MeshRenderer>([&](const MeshRenderer& r) {
      if (!r.enabled()) return;
      const Material* m = r.drawn_material();
      // The negated comparison drops a NaN alpha as well. A null material passes, as it is drawn
      // in default white.
      if (m && !(m->color.w > 0.0f)) return;  // fully transparent: nothing to see
      // `center` is in the node's local space, so the depth is that of the shape's offset centre
      // and not of the node's origin.
      const glm::vec3 centre = r.node().transform_point(r.center);
      items.push_back(DrawItem{DrawKind::Mesh, &r, view_depth(centre), order++});
    });
    world.for_each_component<LineRenderer>([&](const LineRenderer& r) {
      if (!r.enabled() || r.positionCount() < 2 || !(r.color.w > 0.0f) || !(r.width > 0.0f)) return;
      glm::vec3 centre(0.0f);
      for (int i = 0; i < r.positionCount(); ++i) centre += r.world_point(i);
      // A line is sorted by the mean of its points: points at depths 1, 2 and 6 give 3.
      centre /= static_cast<float>(r.positionCount());
      items.push_back(DrawItem{DrawKind::Line, &r, view_depth(centre), order++});
    });
    world.for_each_component<TextLabel>([&](const TextLabel& t) {
      if (!t.enabled() || t.text.empty() || !(t.color.w > 0.0f) || !(t.size > 0.0f)) return;
      items.push_back(DrawItem{DrawKind::Text, &t, view_depth(t.node().position()), order++});
    });
  }

  // Decides which of the two passes draws an item. A mesh without a material is opaque, since the
  // default one is.
  static bool transparent(const DrawItem& item) {
    switch (item.kind) {
      case DrawKind::Mesh: {
        const Material* m = static_cast<const MeshRenderer*>(item.object)->drawn_material();
        return m && m->transparent();
      }
      case DrawKind::Line: return static_cast<const LineRenderer*>(item.object)->color.w < 1.0f;
      case DrawKind::Text: return true;  // glyph edges are blended
    }
    return false;
  }

  void draw_mesh(const MeshRenderer& r) {
    const Material& m = r.drawn_material() ? *r.drawn_material() : default_material;
    // Applied from right to left: scale by size, shift by center, then the node's transform. With
    // a size of 2 on each axis and center (0, 1, 0), the vertex (0.5, 0, 0) becomes (1, 1, 0) in
    // the node's space.
    const glm::mat4 model =
        r.node().local_to_world() * glm::translate(glm::mat4(1.0f), r.center) * glm::scale(glm::mat4(1.0f), r.size);
    const glm::mat3 linear(model);
    const float det = glm::determinant(linear);
    // Skips a model that holds NaN or infinity, or whose determinant overflows.
    if (!std::isfinite(det)) return;
    // A shape flattened along one axis (a Quad of size [w, h, 0], a Plane of [w, 0, d]) is
    // drawn as the flat shape it is; one flattened along two or three axes is nothing to
    // see. Normals go through the cofactor matrix, which is the inverse transpose times
    // the determinant where there is an inverse, and where the model is flat turns every
    // normal that a face of some area has into the normal of the plane (the shader
    // normalises it and turns it towards the eye), so a flat shape is lit from either side
    // as its thick twin is.
    glm::mat3 normal_matrix(1.0f);
    // Lengths of the model's three axes. The test on them is relative, so small objects aren't
    // taken for flat ones: a cube scaled to 0.001 has a determinant of 1e-9 against a limit of
    // 1e-15. The absolute value lets mirrored models, whose determinant is negative, take the same
    // path.
    const float l0 = glm::length(linear[0]), l1 = glm::length(linear[1]), l2 = glm::length(linear[2]);
    if (std::abs(det) > 1e-6f * l0 * l1 * l2) {
      normal_matrix = glm::transpose(glm::inverse(linear));
    } else {
      // For a Quad of size [2, 3, 0] on an unscaled, unturned node only the third cross product is
      // left, (0, 0, 6), so its normal (0, 0, -1) becomes (0, 0, -6).
      normal_matrix = glm::mat3(glm::cross(linear[1], linear[2]), glm::cross(linear[2], linear[0]),
                                glm::cross(linear[0], linear[1]));
      const float longest = std::max({l0, l1, l2});
      // The largest of the three cross products' lengths; a size of [2, 0, 0] leaves all of them
      // 0, and the shape is skipped.
      const float area =
          std::max({glm::length(normal_matrix[0]), glm::length(normal_matrix[1]), glm::length(normal_matrix[2])});
      if (!(area > 1e-6f * longest * longest) || !std::isfinite(area)) return;  // flattened to a line or a point
    }
    // A texture of zero width counts as none, so an empty picture is neither uploaded nor sampled.
    const bool material_main = m.mainTexture && m.mainTexture->width() > 0;
    const bool use_emission = m.emissionTexture && m.emissionTexture->width() > 0;
    // Has to come before the binding: an upload ends with no vertex array bound.
    const GpuMesh& mesh = gpu_mesh(r);
    glBindVertexArray(mesh.vao);
    for (const auto& part : mesh.parts) {
      // The material's main texture, else the part's own.
      const std::shared_ptr<Texture>* main = material_main                               ? &m.mainTexture
                                             : part.texture && part.texture->width() > 0 ? &part.texture
                                                                                         : nullptr;
      // Chosen anew for each part, as one may bring a texture and the next none. The uniforms
      // belong to the bound program, so they are set again after each choice.
      const Uniforms& u = use_mesh_program(kLit | (main ? kUseMain : 0) | (use_emission ? kUseEmission : 0));
      glUniformMatrix4fv(u.model, 1, GL_FALSE, glm::value_ptr(model));
      glUniformMatrix3fv(u.normal_matrix, 1, GL_FALSE, glm::value_ptr(normal_matrix));
      if (main) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, gpu_texture(*main));
      }
      if (use_emission) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, gpu_texture(m.emissionTexture));
        glActiveTexture(GL_TEXTURE0);
      }
      const glm::vec4 color = m.color * part.color;
      glUniform4fv(u.color, 1, glm::value_ptr(color));
      // With an index buffer bound, the last argument is a byte offset: a part that starts at
      // index 36 begins at byte 144.
      glDrawElements(GL_TRIANGLES, part.count, GL_UNSIGNED_INT,
                     reinterpret_cast<void*>(static_cast<std::uintptr_t>(part.first) * sizeof(std::uint32_t)));
    }
  }

  // A band of `width` facing the eye along each segment.
  void draw_line(const LineRenderer& r) {
    line_vertices.clear();
    const int n = r.positionCount();
    // Four points make 3 segments, or 4 when looped, the last one running from point 3 to point (3
    // + 1) % 4 = 0. A looped pair keeps 1, as the way back would cover the same band.
    const int segments = r.loop && n > 2 ? n : n - 1;
    const float half = 0.5f * r.width;
    // An upper bound: 6 vertices for each segment's quad and for each corner's square.
    line_vertices.reserve(static_cast<std::size_t>(segments + n) * 6);  // grows only for a longer line than ever
    for (int i = 0; i < segments; ++i) {
      const glm::vec3 a = r.world_point(i), b = r.world_point((i + 1) % n);
      // Perpendicular to the segment and to the line from the eye to its middle, so the band turns
      // its face to the eye. Its length is divided out below.
      const glm::vec3 side = glm::cross(b - a, 0.5f * (a + b) - eye);
      const float len = glm::length(side);
      if (!(len > 1e-9f) || !std::isfinite(len)) continue;  // no length, or seen end-on
      // Scaled to half the width, so the edges at +s and -s lie `width` apart.
      const glm::vec3 s = side * (half / len);
      const Vertex v0{a - s}, v1{a + s}, v2{b + s}, v3{b - s};
      line_vertices.insert(line_vertices.end(), {v0, v1, v2, v0, v2, v3});
    }
    // An opaque line's corners are filled with a square facing the camera (a blended one
    // would show the overlap darker).
    if (r.color.w >= 1.0f && !line_vertices.empty()) {
      // The first two rows of the view matrix are the camera's right and up axes in world space,
      // since the inverse of a rotation is its transpose.
      const glm::vec3 right(view[0][0], view[1][0], view[2][0]), up(view[0][1], view[1][1], view[2][1]);
      const glm::vec3 rx = right * half, uy = up * half;
      // An open line has no corner at its ends: 4 points give corners 1 to 2, and 2 points give 1
      // to 0, an empty range. A loop has a corner at each point.
      const int first = r.loop && n > 2 ? 0 : 1, last = r.loop && n > 2 ? n - 1 : n - 2;
      for (int i = first; i <= last; ++i) {
        const glm::vec3 p = r.world_point(i);
        const Vertex v0{p - rx - uy}, v1{p + rx - uy}, v2{p + rx + uy}, v3{p - rx + uy};
        line_vertices.insert(line_vertices.end(), {v0, v1, v2, v0, v2, v3});
      }
    }
    if (line_vertices.empty()) return;
    // Variant 0 has neither light nor textures, so the vertices' default normals and texture
    // coordinates have no effect.
    const Uniforms& u = use_mesh_program(0);  // flat colour
    // The vertices were built in world space, so the model matrix has nothing left to do.
    const glm::mat4 identity(1.0f);
    const glm::mat3 identity3(1.0f);
    glUniformMatrix4fv(u.model, 1, GL_FALSE, glm::value_ptr(identity));
    glUniformMatrix3fv(u.normal_matrix, 1, GL_FALSE, glm::value_ptr(identity3));
    glUniform4fv(u.color, 1, glm::value_ptr(r.color));
    glBindVertexArray(line_buffer.vao);
    line_buffer.upload(line_vertices.data(), static_cast<GLsizeiptr>(line_vertices.size() * sizeof(Vertex)));
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(line_vertices.size()));
  }

  // A label is laid out and drawn kGlyphsPerDraw characters at a time, so that what a
  // long text costs beside the text itself stays the same however long it is.
  static constexpr std::size_t kGlyphsPerDraw = 4096;

  void draw_text(const TextLabel& t) {
    if (!ensure_font()) return;
    const glm::mat4 mvp = view_projection * t.node().local_to_world();
    glUseProgram(text_program);
    glUniformMatrix4fv(text_mvp, 1, GL_FALSE, glm::value_ptr(mvp));
    glUniform4fv(text_color, 1, glm::value_ptr(t.color));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas_texture);
    glBindVertexArray(text_buffer.vao);
    FontAtlas::Cursor cursor;
    // Each round reuses the same buffer; GL carries out its commands in order, so overwriting it
    // leaves the parts already drawn as they are. The loop ends only when layout_part marks the
    // cursor as done.
    while (!cursor.done) {
      text_vertices.clear();
      font->layout_part(t.text, t.size, cursor, kGlyphsPerDraw, text_vertices);
      if (text_vertices.empty()) continue;  // the rest had nothing to draw: the cursor is done
      text_buffer.upload(text_vertices.data(), static_cast<GLsizeiptr>(text_vertices.size() * sizeof(GlyphVertex)));
      glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(text_vertices.size()));
    }
  }

  void draw(const DrawItem& item) {
    switch (item.kind) {
      case DrawKind::Mesh: draw_mesh(*static_cast<const MeshRenderer*>(item.object)); break;
      case DrawKind::Line: draw_line(*static_cast<const LineRenderer*>(item.object)); break;
      case DrawKind::Text: draw_text(*static_cast<const TextLabel*>(item.object)); break;
    }
  }

  // Expects a size that has been checked. It throws when the context, the target or a GL call
  // fails, and what `rgb` then holds is not a finished picture.
  void frame(const ViewPoint& point, int width, int height, std::vector<std::uint8_t>& rgb) {
    // Each renderer has its own context, and the last one used on a thread stays current; without
    // this the GL calls below would go to that one.
    if (eglGetCurrentContext() != context && !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
      throw std::runtime_error(egl_error_text("the OpenGL context cannot be made current"));
    ensure_target(width, height);
    view = point.view;
    view_projection = point.projection * view;
    eye = point.eye;

    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, width, height);
    // Encodes linear colours as sRGB when they are written and decodes stored ones for blending;
    // the clear colour is encoded too.
    glEnable(GL_FRAMEBUFFER_SRGB);
    // Both sides of a triangle are drawn; the lit shader turns the normal towards the eye.
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // glClear obeys the depth mask, so depth writing has to be on before it.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    const Color bg = point.background;
    glClearColor(bg.x, bg.y, bg.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Makes each mesh program take the new camera values when it is next used.
    ++frame_number;

    collect();
    // Opaque items, then the transparent ones from far to near, blended, testing depth
    // but not writing it.
    // Opaque items near to far, so that hidden fragments fail the depth test before
    // they are shaded.
    transparent_items.clear();
    std::size_t opaque = 0;
    // Moves the opaque items to the front in place; the write position can't pass the item being
    // read. Items O1, T, O2 become O1, O2, with T in the other list.
    for (const DrawItem& item : items)
      if (transparent(item))
        transparent_items.push_back(item);
      else
        items[opaque++] = item;
    items.resize(opaque);
    // std::sort doesn't keep equal elements in their order, so `order` decides between items of
    // the same depth.
    std::sort(items.begin(), items.end(), [](const DrawItem& a, const DrawItem& b) {
      return a.depth != b.depth ? a.depth < b.depth : a.order < b.order;
    });
    for (const DrawItem& item : items) draw(item);
    // At equal depth the item visited later is drawn on top: a label lies over a transparent mesh,
    // as collect() visits text last.
    std::sort(transparent_items.begin(), transparent_items.end(), [](const DrawItem& a, const DrawItem& b) {
      return a.depth != b.depth ? a.depth > b.depth : a.order < b.order;
    });
    glEnable(GL_BLEND);
    // Colour is mixed by the source's alpha. Alpha has factors of its own, under which a
    // background of 1 stays 1: 0.5 + 1 * (1 - 0.5) = 1.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (const DrawItem& item : transparent_items) draw(item);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glBindVertexArray(0);

    rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    // GL pads rows to 4 bytes by default: at a width of 5, a row of 15 bytes would take 16, and
    // the read would run past the end of `rgb`.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    // Reports an error from the drawing above as well, not just from reading the pixels.
    const GLenum err = glGetError();
    if (err != GL_NO_ERROR) throw std::runtime_error(fmt::format("OpenGL error 0x{:04X} while drawing", err));
    // GL's rows run bottom-up: flip them in place.
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    row.resize(stride);
    // Swaps rows in pairs from the outside in: of 5 rows, 0 and 4 and then 1 and 3 change places,
    // and row 2 stays.
    for (int y = 0; y < height / 2; ++y) {
      std::uint8_t* top = rgb.data() + static_cast<std::size_t>(y) * stride;
      std::uint8_t* bottom = rgb.data() + static_cast<std::size_t>(height - 1 - y) * stride;
      std::memcpy(row.data(), top, stride);
      std::memcpy(top, bottom, stride);
      std::memcpy(bottom, row.data(), stride);
    }
  }
};

namespace {
void check_picture_size(int width, int height) {
  if (width < 1 || width > kMaxPictureSide || height < 1 || height > kMaxPictureSide)
    throw std::invalid_argument(
        fmt::format("picture size {}x{} is outside 1..{} pixels per side", width, height, kMaxPictureSide));
}
}  // namespace

Renderer::Renderer(World& world) : impl_(std::make_unique<Impl>(world)) {}
// Defaulted here, where Impl is a complete type, as unique_ptr needs that to delete it.
Renderer::~Renderer() = default;

bool Renderer::available() const { return impl_->ok; }
const std::string& Renderer::error() const { return impl_->error; }

bool Renderer::render(const Camera& camera, int width, int height, std::vector<std::uint8_t>& rgb) {
  check_picture_size(width, height);  // before the aspect is taken of it
  // The casts matter for the aspect: integer division would turn 1920 / 1080 into 1 instead of
  // about 1.78.
  return render(
      ViewPoint{camera.view_matrix(), camera.projection_matrix(static_cast<float>(width) / static_cast<float>(height)),
                camera.node().position(), camera.backgroundColor},
      width, height, rgb);
}

bool Renderer::render(const ViewPoint& point, int width, int height, std::vector<std::uint8_t>& rgb) {
  // Checked ahead of availability, so a bad size throws even where rendering isn't possible.
  check_picture_size(width, height);
  // Without a working context the caller gets false and an empty `rgb`. Failures while drawing
  // come out of frame() as exceptions instead.
  if (!impl_->ok) {
    rgb.clear();
    return false;
  }
  impl_->frame(point, width, height, rgb);
  return true;
}

Renderer& renderer_of(World& world) {
  // The renderer is attached to the world and refers back to it, so the returned reference
  // shouldn't be kept longer than the world.
  return world.attachment<Renderer>([&world] { return std::make_shared<Renderer>(world); });
}

}  // namespace rehabvr::host::render
