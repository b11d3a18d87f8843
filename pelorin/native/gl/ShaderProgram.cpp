/*
 * Compiles a vertex and a fragment stage, links them into a program and remembers where its
 * uniforms are. Both stages go through compileShader, and compile and link failures alike fetch
 * their text through infoLog. A build that succeeds replaces the program held before, so locations
 * obtained earlier must be asked for again.
 */
#include "pelorin/native/gl/ShaderProgram.h"

#include <algorithm>
#include <vector>

namespace pelorin::gl {
namespace {

// A text this short cannot hold a version line and a shader.
constexpr std::size_t kShortestVersionedText = 7;

} // namespace

std::string infoLog(const GLFunctions& gl, GLuint object, bool isProgram)
{
    GLint length = 0;
    (isProgram ? gl.glGetProgramiv : gl.glGetShaderiv)(object, GL_INFO_LOG_LENGTH, &length);
    // The length GL reports includes the terminator. With a length of 0 the buffer is still one
    // '\0', which gives an empty string.
    std::vector<char> text(std::size_t(std::max(1, length)), '\0');
    (isProgram ? gl.glGetProgramInfoLog : gl.glGetShaderInfoLog)(object, GLsizei(text.size()), nullptr, text.data());
    return std::string(text.data());
}

GLuint compileShader(const GLFunctions& gl, GLenum type, const std::string& source, std::string* errorText)
{
    const std::string text = source.size() <= kShortestVersionedText || source.find("#version") == std::string::npos
        ? "#version 150\n" + source
        : source;
    const GLuint shader = gl.glCreateShader(type);
    const char* pointer = text.c_str();
    gl.glShaderSource(shader, 1, &pointer, nullptr);
    gl.glCompileShader(shader);
    GLint status = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != 0)
        return shader;
    const std::string log = infoLog(gl, shader, false);
    if (errorText != nullptr)
        *errorText = (type == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + log;
    gl.glDeleteShader(shader);
    return 0;
}

ShaderProgram::~ShaderProgram()
{
    if (program_ != 0 && gl_->glDeleteProgram != nullptr)
        gl_->glDeleteProgram(program_);
}

bool ShaderProgram::build(const std::string& vertex, const std::string& fragment, std::string* errorText)
{
    const GLFunctions& gl = *gl_;
    const GLuint vertexShader = compileShader(gl, GL_VERTEX_SHADER, vertex, errorText);
    if (vertexShader == 0)
        return false;
    const GLuint fragmentShader = compileShader(gl, GL_FRAGMENT_SHADER, fragment, errorText);
    if (fragmentShader == 0) {
        gl.glDeleteShader(vertexShader);
        return false;
    }
    // The old program goes only once both stages have compiled, so a compile error leaves it
    // usable. A link error does not: program_ ends up 0.
    if (program_ != 0)
        gl.glDeleteProgram(program_);
    // Locations belong to one linked program and may differ in the next.
    uniformLocations_.clear();
    program_ = gl.glCreateProgram();
    gl.glAttachShader(program_, vertexShader);
    gl.glAttachShader(program_, fragmentShader);
    // Attribute bindings take effect at link time, so they must come before glLinkProgram.
    gl.glBindAttribLocation(program_, 0, "aPos");
    gl.glBindAttribLocation(program_, 1, "aUV");
    gl.glLinkProgram(program_);
    // An attached shader is only marked here; GL frees it together with the program.
    gl.glDeleteShader(vertexShader);
    gl.glDeleteShader(fragmentShader);
    GLint status = 0;
    gl.glGetProgramiv(program_, GL_LINK_STATUS, &status);
    if (status != 0)
        return true;
    // Read the log before the program is deleted, as it goes with it.
    const std::string log = infoLog(gl, program_, true);
    if (errorText != nullptr)
        *errorText = "link: " + log;
    gl.glDeleteProgram(program_);
    program_ = 0;
    return false;
}

GLint ShaderProgram::uniformLocation(const char* name)
{
    const auto found = uniformLocations_.find(name);
    if (found != uniformLocations_.end())
        return found->second;
    const GLint location = gl_->glGetUniformLocation(program_, name);
    uniformLocations_.emplace(name, location);
    return location;
}

} // namespace pelorin::gl
