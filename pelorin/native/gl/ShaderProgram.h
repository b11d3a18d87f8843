#pragma once

#include "pelorin/native/gl/GLFunctions.h"

#include <string>
#include <unordered_map>

namespace pelorin::gl {

// The info log of a shader, or of a program when `isProgram`.
std::string infoLog(const GLFunctions& gl, GLuint object, bool isProgram);

// Compiles one stage; a text without a "#version" line gets "#version 150" in front. 0 on failure, with
// "vertex: " or "fragment: " and the compiler's log in `errorText` when given.
GLuint compileShader(const GLFunctions& gl, GLenum type, const std::string& source, std::string* errorText);

// A linked program (attributes 0 "aPos" and 1 "aUV") with its uniform locations looked up once per name.
class ShaderProgram {
public:
    explicit ShaderProgram(const GLFunctions& gl) : gl_(&gl) {}
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // False with "vertex: ", "fragment: " or "link: " and the log in `errorText` when given.
    bool build(const std::string& vertex, const std::string& fragment, std::string* errorText);
    // The location, asked of GL only the first time a name comes (−1 answers are kept too).
    GLint uniformLocation(const char* name);

    GLuint program() const { return program_; }

private:
    const GLFunctions* gl_;
    GLuint program_ = 0;
    std::unordered_map<std::string, GLint> uniformLocations_;
};

} // namespace pelorin::gl
