// The OpenGL ES 3.0 entry points the client draws with, loaded through SDL from whichever context it
// got (OpenGL ES 3.0, or desktop OpenGL 3.3 core where ES is missing), so nothing links a GL library.
#pragma once

#include <GLES3/gl3.h>

#include <string>

namespace eng::sdl {

// One row for each GL function: return type, name without its "gl" prefix, and parameters. The
// parentheses round the parameters let their commas pass as a single macro argument. Gl expands
// the list into its members and Gl::load() expands it again to fill them, so a new row is both
// declared and loaded. A row must exist in OpenGL ES 3.0 and in desktop 3.3 core, since load()
// throws on the first name that SDL cannot find. Its types must match the real function too,
// because the SDL build casts the pointer and the compiler cannot notice a difference.
#define NAVAL_GL_FUNCTIONS(X)                                                                             \
    X(void, ActiveTexture, (GLenum t))                                                                    \
    X(void, AttachShader, (GLuint p, GLuint s))                                                           \
    X(void, BindBuffer, (GLenum t, GLuint b))                                                             \
    X(void, BindFramebuffer, (GLenum t, GLuint f))                                                        \
    X(void, BindRenderbuffer, (GLenum t, GLuint r))                                                       \
    X(void, BindTexture, (GLenum t, GLuint x))                                                            \
    X(void, BindVertexArray, (GLuint a))                                                                  \
    X(void, BlendFunc, (GLenum s, GLenum d))                                                              \
    X(void, BufferData, (GLenum t, GLsizeiptr n, const void* d, GLenum u))                                \
    X(GLenum, CheckFramebufferStatus, (GLenum t))                                                         \
    X(void, Clear, (GLbitfield m))                                                                        \
    X(void, ClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                                     \
    X(void, CompileShader, (GLuint s))                                                                    \
    X(GLuint, CreateProgram, ())                                                                          \
    X(GLuint, CreateShader, (GLenum t))                                                                   \
    X(void, DeleteBuffers, (GLsizei n, const GLuint* b))                                                  \
    X(void, DeleteFramebuffers, (GLsizei n, const GLuint* f))                                             \
    X(void, DeleteProgram, (GLuint p))                                                                    \
    X(void, DeleteRenderbuffers, (GLsizei n, const GLuint* r))                                            \
    X(void, DeleteShader, (GLuint s))                                                                     \
    X(void, DeleteTextures, (GLsizei n, const GLuint* t))                                                 \
    X(void, DeleteVertexArrays, (GLsizei n, const GLuint* a))                                             \
    X(void, DepthFunc, (GLenum f))                                                                        \
    X(void, DepthMask, (GLboolean f))                                                                     \
    X(void, Disable, (GLenum c))                                                                          \
    X(void, DrawArrays, (GLenum m, GLint first, GLsizei n))                                               \
    X(void, DrawElements, (GLenum m, GLsizei n, GLenum t, const void* o))                                 \
    X(void, Enable, (GLenum c))                                                                           \
    X(void, EnableVertexAttribArray, (GLuint i))                                                          \
    X(void, FramebufferRenderbuffer, (GLenum t, GLenum a, GLenum rt, GLuint r))                           \
    X(void, FramebufferTexture2D, (GLenum t, GLenum a, GLenum tt, GLuint x, GLint l))                     \
    X(void, FrontFace, (GLenum m))                                                                        \
    X(void, GenBuffers, (GLsizei n, GLuint * b))                                                          \
    X(void, GenerateMipmap, (GLenum t))                                                                   \
    X(void, GenFramebuffers, (GLsizei n, GLuint * f))                                                     \
    X(void, GenRenderbuffers, (GLsizei n, GLuint * r))                                                    \
    X(void, GenTextures, (GLsizei n, GLuint * t))                                                         \
    X(void, GenVertexArrays, (GLsizei n, GLuint * a))                                                     \
    X(void, GetProgramInfoLog, (GLuint p, GLsizei n, GLsizei * l, GLchar * s))                            \
    X(void, GetProgramiv, (GLuint p, GLenum w, GLint * v))                                                \
    X(void, GetShaderInfoLog, (GLuint p, GLsizei n, GLsizei * l, GLchar * s))                             \
    X(void, GetShaderiv, (GLuint s, GLenum w, GLint * v))                                                 \
    X(const GLubyte*, GetString, (GLenum n))                                                              \
    X(GLint, GetUniformLocation, (GLuint p, const GLchar* n))                                             \
    X(void, LinkProgram, (GLuint p))                                                                      \
    X(void, PixelStorei, (GLenum n, GLint v))                                                             \
    X(void, ReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, void* d))            \
    X(void, RenderbufferStorage, (GLenum t, GLenum f, GLsizei w, GLsizei h))                              \
    X(void, ShaderSource, (GLuint s, GLsizei n, const GLchar* const* src, const GLint* len))              \
    X(void, TexImage2D,                                                                                   \
      (GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLint b, GLenum f, GLenum y, const void* d))     \
    X(void, TexParameteri, (GLenum t, GLenum n, GLint v))                                                 \
    X(void, Uniform1f, (GLint l, GLfloat a))                                                              \
    X(void, Uniform1i, (GLint l, GLint a))                                                                \
    X(void, Uniform2f, (GLint l, GLfloat a, GLfloat b))                                                   \
    X(void, Uniform3f, (GLint l, GLfloat a, GLfloat b, GLfloat c))                                        \
    X(void, Uniform4f, (GLint l, GLfloat a, GLfloat b, GLfloat c, GLfloat d))                             \
    X(void, UniformMatrix4fv, (GLint l, GLsizei n, GLboolean t, const GLfloat* v))                        \
    X(void, UseProgram, (GLuint p))                                                                       \
    X(void, VertexAttribPointer, (GLuint i, GLint n, GLenum t, GLboolean norm, GLsizei s, const void* o)) \
    X(void, Viewport, (GLint x, GLint y, GLsizei w, GLsizei h))

// A table of GL function pointers, called as members: gl.BindTexture(...). All are null until
// load() has run with a context current, and the other methods call through them, so load() comes
// first. It does not set es; whoever makes the context must do that before program() picks a
// version line. The struct has no destructor and keeps no record of GL objects, so the ids that
// program() and rgbaTexture() return are the caller's to delete.
struct Gl {
// The row for CreateShader becomes GLuint(GL_APIENTRY* CreateShader)(GLenum t) = nullptr.
// GL_APIENTRY carries the driver's calling convention, which differs from the default on 32-bit
// Windows.
#define NAVAL_GL_MEMBER(ret, name, args) ret(GL_APIENTRY* name) args = nullptr;
    NAVAL_GL_FUNCTIONS(NAVAL_GL_MEMBER)
#undef NAVAL_GL_MEMBER
    bool es = true;  // an OpenGL ES context (else desktop core): picks the shaders' version line
    // Fills every entry from the current context; throws std::runtime_error naming one that is missing.
    void load();
    // Compiles and links; the sources start after the version line, which this adds. Throws with the
    // driver's message.
    GLuint program(const std::string& vertex, const std::string& fragment) const;
    // The bound 2-D texture filtered linearly with its edges clamped; with `mipmaps`, its mipmaps are made
    // and used where it is drawn smaller.
    void smoothSampling(bool mipmaps) const;
    // A new 2-D texture of `width` x `height` RGBA pixels in tightly packed rows, sampled as
    // smoothSampling() says; it is left bound.
    GLuint rgbaTexture(int width, int height, const void* pixels, bool mipmaps) const;
};

// Inline, so that the page's text cache, which is built and tested without SDL, has them too.
inline void Gl::smoothSampling(bool mipmaps) const {
    // The smaller levels are computed from level 0 of the bound texture, so its pixels must be
    // uploaded before this: 256 x 64 gives 128 x 32, 64 x 16 and so on down to 1 x 1. Uploading
    // level 0 again later leaves them showing the old picture until they are generated anew.
    if (mipmaps) GenerateMipmap(GL_TEXTURE_2D);
    // This must be set even without mipmaps. GL's default minifying filter expects them, and a
    // texture holding only level 0 would count as incomplete and sample as black.
    TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    // Magnifying reads level 0 alone, so this filter has no mipmap variants and suits both cases.
    TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The default is to repeat, and linear filtering would then blend in the opposite edge: at u =
    // 0 on a texture 4 texels wide, half the colour would come from texel 3.
    TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// The order of the steps matters, because GL works on whichever texture is bound: bind the new id,
// upload, then set the sampling. The pixels take width * height * 4 bytes, so 3 x 2 needs 24. A
// null pointer reserves the storage with undefined contents. Whatever was bound to GL_TEXTURE_2D
// on the active unit is replaced, so a caller in the middle of drawing must bind its own texture
// again.
inline GLuint Gl::rgbaTexture(int width, int height, const void* pixels, bool mipmaps) const {
    GLuint id = 0;
    GenTextures(1, &id);
    BindTexture(GL_TEXTURE_2D, id);
    // Alignment is context state that another upload may have changed, so it is set each time.
    // RGBA rows are multiples of 4 bytes at any width, 12 for a width of 3, so 4 adds no padding;
    // at 8, GL would step 16 bytes a row and skew the picture.
    PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Comes after the upload, since the mipmaps are made from the pixels just stored.
    smoothSampling(mipmaps);
    return id;
}

}  // namespace eng::sdl
