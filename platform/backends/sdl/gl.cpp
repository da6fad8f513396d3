#include "platform/backends/sdl/gl.h"

#ifndef __EMSCRIPTEN__
#include <SDL.h>
#endif

#include <stdexcept>

namespace eng::sdl {

void Gl::load() {
#ifdef __EMSCRIPTEN__
// The web page links WebGL 2's entry points: every one is there whenever a WebGL 2 context is current.
#define NAVAL_GL_LOAD(ret, name, args) name = &gl##name;
    NAVAL_GL_FUNCTIONS(NAVAL_GL_LOAD)
#undef NAVAL_GL_LOAD
#else
#define NAVAL_GL_LOAD(ret, name, args)                                                  \
    name = reinterpret_cast<ret(GL_APIENTRY*) args>(SDL_GL_GetProcAddress("gl" #name)); \
    if (!name) throw std::runtime_error("OpenGL: the context has no gl" #name);
    NAVAL_GL_FUNCTIONS(NAVAL_GL_LOAD)
#undef NAVAL_GL_LOAD
#endif
}

GLuint Gl::program(const std::string& vertex, const std::string& fragment) const {
    const std::string version = es ? "#version 300 es\n" : "#version 330 core\n";
    // A shader or program that failed: its driver's message, and the object is gone.
    auto check = [](GLuint id, GLenum what, auto getiv, auto getLog, auto drop, const char* says) {
        GLint ok = 0;
        getiv(id, what, &ok);
        if (ok) return;
        char log[1024] = {};
        getLog(id, sizeof log, nullptr, log);
        drop(id);
        throw std::runtime_error(std::string("OpenGL: ") + says + ": " + log);
    };
    auto compile = [&](GLenum type, const std::string& body) {
        GLuint s = CreateShader(type);
        // Positions need highp: at mediump a software rasteriser may compute them at half precision,
        // which breaks meshes a few hundred units across into wedges. Colours are fine at mediump.
        std::string src =
            version + (type == GL_VERTEX_SHADER ? "precision highp float;\n" : "precision mediump float;\n") +
            body;
        const char* text = src.c_str();
        ShaderSource(s, 1, &text, nullptr);
        CompileShader(s);
        check(s, GL_COMPILE_STATUS, GetShaderiv, GetShaderInfoLog, DeleteShader, "a shader does not compile");
        return s;
    };
    GLuint vs = compile(GL_VERTEX_SHADER, vertex);
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
    GLuint p = CreateProgram();
    AttachShader(p, vs);
    AttachShader(p, fs);
    LinkProgram(p);
    DeleteShader(vs);
    DeleteShader(fs);
    check(p, GL_LINK_STATUS, GetProgramiv, GetProgramInfoLog, DeleteProgram, "shaders do not link");
    return p;
}

}  // namespace eng::sdl
