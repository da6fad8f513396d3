#include "platform/backends/sdl/gl.h"

#include <SDL.h>

#include <stdexcept>

namespace eng::sdl {

void Gl::load() {
#define NAVAL_GL_LOAD(ret, name, args)                                                  \
    name = reinterpret_cast<ret(GL_APIENTRY*) args>(SDL_GL_GetProcAddress("gl" #name)); \
    if (!name) throw std::runtime_error("OpenGL: the context has no gl" #name);
    NAVAL_GL_FUNCTIONS(NAVAL_GL_LOAD)
#undef NAVAL_GL_LOAD
}

GLuint Gl::program(const std::string& vertex, const std::string& fragment) const {
    const std::string version = es ? "#version 300 es\n" : "#version 330 core\n";
    auto compile = [&](GLenum type, const std::string& body) {
        GLuint s = CreateShader(type);
        std::string src = version + "precision mediump float;\n" + body;
        const char* text = src.c_str();
        ShaderSource(s, 1, &text, nullptr);
        CompileShader(s);
        GLint ok = 0;
        GetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            GetShaderInfoLog(s, sizeof log, nullptr, log);
            DeleteShader(s);
            throw std::runtime_error(std::string("OpenGL: a shader does not compile: ") + log);
        }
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
    GLint ok = 0;
    GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        GetProgramInfoLog(p, sizeof log, nullptr, log);
        DeleteProgram(p);
        throw std::runtime_error(std::string("OpenGL: shaders do not link: ") + log);
    }
    return p;
}

}  // namespace eng::sdl
