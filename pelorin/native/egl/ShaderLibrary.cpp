/*
 * Builds GLSL shaders and programs the first time an entry or a pair of entries is asked for, and
 * answers later requests from the maps in the shared state. Each request opens a NamesScope for
 * the generation recorded at creation, then takes the state's mutex. A program is linked from
 * shaders fetched through the same cached path as single requests. Failed builds store nothing,
 * and the GL names go when the last copy of the library releases the state.
 */
#include "pelorin/native/egl/ShaderLibrary.h"

#include "pelorin/native/egl/Device.h"
#include "pelorin/native/gl/ShaderProgram.h"

#include <vector>

namespace pelorin::d3d11 {
namespace {

// Only a plain identifier may become the call in `main`: anything else would be pasted into the source.
bool isIdentifier(std::string_view name)
{
    // A leading digit is refused: "pass1" is accepted, "1pass" is not.
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (const char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '_')
            return false;
    }
    return true;
}

void setError(std::string* errorText, std::string text)
{
    if (errorText != nullptr)
        *errorText = std::move(text);
}

} // namespace

// When the context of this generation is gone its names went with it, and the same numbers could
// mean other objects in a newer one, so nothing is deleted then.
ShaderLibrary::State::~State()
{
    const NamesScope scope(generation);
    if (!scope)
        return;
    const gl::GLFunctions& gl = scope.device().getDevice();
    // Programs go first, because GL only marks a shader for deletion while it is still attached to
    // a program.
    for (const auto& [key, program] : programs)
        gl.glDeleteProgram(program);
    for (const auto& [name, shader] : vertexShaders)
        gl.glDeleteShader(shader);
    for (const auto& [name, shader] : pixelShaders)
        gl.glDeleteShader(shader);
}

// Nothing is compiled here: a source with GLSL errors still gives a library, and the errors show
// when an entry is requested.
ShaderLibrary ShaderLibrary::create(std::string_view source, std::string* errorText)
{
    const NamesScope scope;
    if (!scope) {
        setError(errorText, "no OpenGL device");
        return {};
    }
    ShaderLibrary library;
    library.state_ = std::make_shared<State>();
    library.state_->generation = scope.generation();
    library.state_->source = std::string(source);
    return library;
}

std::string ShaderLibrary::stageText(std::string_view source, bool vertex, std::string_view entry)
{
    // "#line 1" keeps the compiler's line numbers those of the library's own text.
    std::string text = std::string("#version 330 core\n#define ") + (vertex ? "VERTEX_STAGE" : "FRAGMENT_STAGE")
                       + " 1\n#define ENTRY_";
    // For entry "blur" this completes "#define ENTRY_blur 1".
    text.append(entry).append(" 1\n#line 1\n");
    text.append(source);
    // The leading newline ends a source whose last line is a directive or a // comment without
    // one; otherwise `main` would become part of that line.
    text.append("\nvoid main() { ").append(entry).append("(); }\n");
    return text;
}

unsigned int ShaderLibrary::getVertexShader(const std::string& entry, std::string* errorText) const
{
    return shader(true, entry, errorText);
}

unsigned int ShaderLibrary::getPixelShader(const std::string& entry, std::string* errorText) const
{
    return shader(false, entry, errorText);
}

unsigned int ShaderLibrary::shader(bool vertex, const std::string& entry, std::string* errorText) const
{
    if (isNull())
        return 0;
    const NamesScope scope(state_->generation);
    if (!scope) {
        setError(errorText, "no OpenGL device");
        return 0;
    }
    std::lock_guard<std::mutex> guard(state_->mutex);
    // One entry name can be in both maps, since the stage macro changes the text it is compiled
    // from.
    auto& cache = vertex ? state_->vertexShaders : state_->pixelShaders;
    // A hit needs no name check, as only names that passed it and compiled are stored.
    if (const auto found = cache.find(entry); found != cache.end())
        return found->second;
    if (!isIdentifier(entry)) {
        setError(errorText, "GLSL " + entry + ": not a function name");
        return 0;
    }
    const gl::GLFunctions& gl = scope.device().getDevice();
    const std::string text = stageText(state_->source, vertex, entry);
    const char* parts[] = {text.c_str()};
    const GLint lengths[] = {GLint(text.size())};
    const GLuint shader = gl.glCreateShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if (shader == 0) {
        setError(errorText, "GLSL " + entry + ": compile failed");
        return 0;
    }
    // GL copies the text here, so the local string may go once the call returns.
    gl.glShaderSource(shader, 1, parts, lengths);
    gl.glCompileShader(shader);
    GLint compiled = GL_FALSE;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        // The log belongs to the shader object and has to be read before the delete.
        std::string log = gl::infoLog(gl, shader, false);
        gl.glDeleteShader(shader);
        setError(errorText, "GLSL " + entry + ": " + (log.empty() ? std::string("compile failed") : log));
        return 0;
    }
    cache.emplace(entry, shader);
    return shader;
}

unsigned int ShaderLibrary::getProgram(const std::string& vertexEntry, const std::string& pixelEntry,
    std::string* errorText) const
{
    if (isNull())
        return 0;
    const NamesScope scope(state_->generation);
    if (!scope) {
        setError(errorText, "no OpenGL device");
        return 0;
    }
    {
        // This guard ends with the block because getVertexShader and getPixelShader lock the same
        // mutex, which is not recursive; keeping it would deadlock.
        std::lock_guard<std::mutex> guard(state_->mutex);
        if (const auto found = state_->programs.find({vertexEntry, pixelEntry}); found != state_->programs.end())
            return found->second;
    }
    const GLuint vertexShader = getVertexShader(vertexEntry, errorText);
    if (vertexShader == 0)
        return 0;
    const GLuint pixelShader = getPixelShader(pixelEntry, errorText);
    if (pixelShader == 0)
        return 0;
    const gl::GLFunctions& gl = scope.device().getDevice();
    // The context lock is held throughout, so no other thread links the same pair meanwhile.
    std::lock_guard<std::mutex> guard(state_->mutex);
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vertexShader);
    gl.glAttachShader(program, pixelShader);
    gl.glLinkProgram(program);
    GLint linked = GL_FALSE;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        std::string log = gl::infoLog(gl, program, true);
        gl.glDeleteProgram(program);
        setError(errorText,
            "GLSL " + vertexEntry + "+" + pixelEntry + ": " + (log.empty() ? std::string("link failed") : log));
        return 0;
    }
    // The key is ordered, vertex entry first, so ("a", "b") and ("b", "a") are different programs.
    state_->programs.emplace(std::make_pair(vertexEntry, pixelEntry), program);
    return program;
}

} // namespace pelorin::d3d11
