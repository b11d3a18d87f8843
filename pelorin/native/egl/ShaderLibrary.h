#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace pelorin::d3d11 {

// GLSL source with many entry points, compiled on demand into cached shaders and programs on the device.
// An entry is a function `void name()` in the source; it is compiled as the vertex stage (with
// VERTEX_STAGE defined) or the fragment stage (FRAGMENT_STAGE defined) under "#version 330 core", with a
// `main` that calls it and ENTRY_<name> defined, so that a text can leave out what other entries use (a
// driver counts every std140 block declared, used or not). The source declares each stage's inputs and outputs under those macros.
// A small value: copies share the state; a null library gives no shaders.
class ShaderLibrary {
public:
    struct State {
        State() = default;
        ~State();
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        std::string source;
        // The device context the names below belong to: under another they mean nothing.
        std::uint64_t generation = 0;
        std::map<std::string, unsigned int> vertexShaders;
        std::map<std::string, unsigned int> pixelShaders;
        std::map<std::pair<std::string, std::string>, unsigned int> programs;
        // Taken after the device's context lock, never before it: the compositor holds that lock for a
        // frame while it asks for shaders.
        std::mutex mutex;
    };

    ShaderLibrary() = default;

    // Null with "no OpenGL device" in `errorText` (replaced, when given) when there is no device. A library
    // outlives a release of the device: it then compiles nothing and fails as without a device.
    static ShaderLibrary create(std::string_view source, std::string* errorText = nullptr);

    bool isNull() const { return state_ == nullptr; }
    // The device generation it was made for (0 when null).
    std::uint64_t generation() const { return state_ ? state_->generation : 0; }
    explicit operator bool() const { return !isNull(); }

    // The compiled shader's GL name, 0 on failure with "GLSL " + entry + ": " + the compiler's log in
    // `errorText`. Found once, kept by the library; failures are asked again next time.
    unsigned int getVertexShader(const std::string& entry, std::string* errorText = nullptr) const;
    unsigned int getPixelShader(const std::string& entry, std::string* errorText = nullptr) const;
    // The two entries linked into one program, kept for the pair; 0 on failure (the link log is
    // "GLSL " + vertex + "+" + pixel + ": " + log).
    unsigned int getProgram(const std::string& vertexEntry, const std::string& pixelEntry,
        std::string* errorText = nullptr) const;

    // The text one stage of an entry is compiled from: the version line, the stage macro, the source and
    // a `main` calling the entry.
    static std::string stageText(std::string_view source, bool vertex, std::string_view entry);

private:
    unsigned int shader(bool vertex, const std::string& entry, std::string* errorText) const;

    std::shared_ptr<State> state_;
};

} // namespace pelorin::d3d11
