/*
 * Keeps one compositor's GL objects and draws its passes into render targets taken from a pool. A
 * frame takes a target from acquireTarget, clears it, draws into it with runPass and drops its
 * handle when done; endFrame then puts the remaining targets back and trims the pool and the keyed
 * textures to their limits. Whether a target is still in use is read from its share count, so
 * holding a Texture copy is what protects its pixels during a frame. A failed set-up leaves
 * errorText_ filled, and runPass, clear and copyRegion then do nothing.
 */
#include "render/gpu/GpuCompositorState.h"

#include "pelorin/graphics/Image.h"
#include "render/gpu/GpuShaders.h"

#include <algorithm>
#include <cstring>

namespace lirvo::gpu {
namespace {

using pelorin::d3d11::ContextScope;

// The largest constant block of any pass, and the quad's four corners.
constexpr std::size_t kEffectBufferBytes = 256;
// Four corners of four floats, 4 x 4 x 4 = 64 bytes: the exact size of a Quad, because runPass
// uploads this many bytes straight from quad.data().
constexpr std::size_t kQuadBufferBytes = 64;
// A sampler's place in the name list is the texture unit it reads, so the list must keep the order
// in which runPass binds t0, t1 and t2.
constexpr int kTextureUnits = 3;
constexpr const char* kSamplerNames[kTextureUnits] = {"t0", "t1", "t2"};
// Every block an entry may read, bound to 0, and the quad's, bound to 1.
constexpr const char* kEffectBlocks[] = {"AlphaU", "ColourU", "DownU", "TintaraU", "BCU", "ColourFxU", "AmountU",
    "CropU", "VigU", "BlurU", "MaskU", "KeyU", "XfU", "WheelsU", "Lut3U", "BlendU", "MatteU"};

// Allocates storage without contents; runPass replaces it before a draw reads it. A result of 0
// means no buffer name was made, which the constructor reports as an error.
unsigned int makeUniformBuffer(const pelorin::gl::GLFunctions& gl, std::size_t bytes)
{
    GLuint buffer = 0;
    gl.glGenBuffers(1, &buffer);
    gl.glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    gl.glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(bytes), nullptr, GL_DYNAMIC_DRAW);
    gl.glBindBuffer(GL_UNIFORM_BUFFER, 0);
    return buffer;
}

} // namespace

// Half-float pixels take four channels of 2 bytes, and other formats are counted as 4 bytes. A
// 1920 x 1080 target is 16,588,800 bytes in RGBA16F and 8,294,400 in BGRA8.
std::size_t textureBytes(const Texture& texture)
{
    const std::size_t pixel = texture.getFormat() == Texture::RGBA16F ? 8 : 4;
    return texture.isEmpty() ? 0 : std::size_t(texture.getWidth()) * std::size_t(texture.getHeight()) * pixel;
}

GpuCompositorState::GpuCompositorState()
{
    device_ = hold_.device();
    if (device_ == nullptr) {
        errorText_ = "OpenGL (EGL) not available";
        return;
    }
    const GpuShaders& shaders = shaderLibrary();
    if (!shaders.ok) {
        errorText_ = shaders.errorText;
        return;
    }
    ContextScope scope(device_->contextLock);
    // Remembered under the lock, so that the destructor can tell whether the names made below
    // still belong to a living context.
    generation_ = device_->generation();
    const pelorin::gl::GLFunctions& gl = device_->getDevice();
    effectBuffer_ = makeUniformBuffer(gl, kEffectBufferBytes);
    quadBuffer_ = makeUniformBuffer(gl, kQuadBufferBytes);
    gl.glGenVertexArrays(1, &vertexArray_);
    GLint maxSize = 0;
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    maxTextureSize_ = maxSize;
    pelorin::Image clearPixel(pelorin::Image::ARGB, 1, 1);
    transparent_ = Texture::fromImage(clearPixel, 0);
    if (effectBuffer_ == 0 || quadBuffer_ == 0 || vertexArray_ == 0 || transparent_.isEmpty())
        errorText_ = "Could not create OpenGL state objects";
}

GpuCompositorState::~GpuCompositorState()
{
    videoTextures_.clear();
    freeTargets_.clear();
    usedTargets_.clear();
    keyed_.clear();
    coverage_ = {};
    transparent_ = {};
    // The hold keeps the context, unless the exit ended it and its names with it.
    const pelorin::d3d11::NamesScope scope(generation_);
    // Without that context the stored numbers no longer name these objects, so the deletes are
    // skipped.
    if (!scope)
        return;
    const pelorin::gl::GLFunctions& gl = device_->getDevice();
    if (vertexArray_ != 0)
        gl.glDeleteVertexArrays(1, &vertexArray_);
    if (quadBuffer_ != 0)
        gl.glDeleteBuffers(1, &quadBuffer_);
    if (effectBuffer_ != 0)
        gl.glDeleteBuffers(1, &effectBuffer_);
}

// A share count of 1 means that the handle in usedTargets_ is the last one. Code that still needs
// a target's pixels must therefore hold its own Texture copy across the next acquireTarget, or the
// target may be handed out again and overwritten.
void GpuCompositorState::reclaimUnreferenced()
{
    // A pass chain drops each intermediate as soon as the next one exists: without this every pass of a
    // frame would hold its own full-size target until the frame ends.
    for (auto it = usedTargets_.begin(); it != usedTargets_.end();) {
        if (it->shareCount() == 1) {
            freeTargets_.push_back(std::move(*it));
            it = usedTargets_.erase(it);
        } else {
            ++it;
        }
    }
}

// Reclaiming comes first, so a target dropped after the previous pass can serve this one. The sum
// is taken once the new target has joined usedTargets_, so the peak includes it but leaves out
// free targets.
Texture GpuCompositorState::acquireTarget(int width, int height, int format)
{
    reclaimUnreferenced();
    Texture target = takeTarget(width, height, format);
    std::size_t used = 0;
    for (const Texture& t : usedTargets_)
        used += textureBytes(t);
    peakTargetBytes_ = std::max(peakTargetBytes_, used);
    return target;
}

Texture GpuCompositorState::takeTarget(int width, int height, int format)
{
    // Only an exact match of size and format will do. The pixels of the earlier use are still in a
    // reused target.
    const auto found = std::find_if(freeTargets_.begin(), freeTargets_.end(), [&](const Texture& t) {
        return t.getWidth() == width && t.getHeight() == height && t.getFormat() == format;
    });
    if (found != freeTargets_.end()) {
        // The handle is moved out before its slot is erased. The copy in usedTargets_ and the
        // caller's own then bring the share count to at least 2, which marks the target as in use.
        Texture target = std::move(*found);
        freeTargets_.erase(found);
        usedTargets_.push_back(target);
        return target;
    }
    Texture target(width, height, Texture::kRenderTarget, format);
    if (!target.isEmpty()) {
        ++targetsCreated_;
        ++texturesCreated_;
        usedTargets_.push_back(target);
    }
    return target;
}

Texture GpuCompositorState::uploadTexture(const pelorin::Image& picture)
{
    Texture texture = Texture::fromImage(picture, 0);
    if (!texture.isEmpty())
        ++texturesCreated_;
    return texture;
}

// The same texture is refilled in place, so a later call changes what an earlier returned handle
// shows: draw with it before asking for the next. A different size, or an upload that fails, leads
// to a new texture.
Texture GpuCompositorState::coverageTexture(const pelorin::Image& coverage)
{
    if (!coverage_.isEmpty() && coverage_.getWidth() == coverage.getWidth()
        && coverage_.getHeight() == coverage.getHeight() && coverage_.upload(coverage))
        return coverage_;
    coverage_ = uploadTexture(coverage);
    return coverage_;
}

// Needs the context lock held, as runPass does. A result of 0 means there is no program to draw
// with.
unsigned int GpuCompositorState::programFor(std::string_view entry)
{
    const GpuShaders& shaders = shaderLibrary();
    const unsigned int program = shaders.library.getProgram(std::string(kVertexEntry), std::string(entry));
    if (program == 0 || preparedPrograms_.count(program) != 0)
        return program;
    // GLSL 3.30 cannot name binding points in the text, so each program learns them once here.
    const pelorin::gl::GLFunctions& gl = device_->getDevice();
    // glUniform1i acts on the program in use, so this must precede the sampler loop. Samplers and
    // blocks that the program does not have are skipped.
    gl.glUseProgram(program);
    for (int unit = 0; unit < kTextureUnits; ++unit)
        if (const GLint location = gl.glGetUniformLocation(program, kSamplerNames[unit]); location >= 0)
            gl.glUniform1i(location, unit);
    for (const char* block : kEffectBlocks)
        if (const GLuint index = gl.glGetUniformBlockIndex(program, block); index != GL_INVALID_INDEX)
            gl.glUniformBlockBinding(program, index, 0);
    if (const GLuint index = gl.glGetUniformBlockIndex(program, "Quad"); index != GL_INVALID_INDEX)
        gl.glUniformBlockBinding(program, index, 1);
    preparedPrograms_.insert(program);
    return program;
}

void GpuCompositorState::runPass(std::string_view entry, const Texture& target, const Texture& t0, const Texture& t1,
                                 const void* block, std::size_t blockSize, bool blend, const Quad& quad,
                                 std::optional<PixelRect> scissor, const Texture& t2, bool borderT0)
{
    if (!isUsable() || target.getRenderTargetView() == 0)
        return;
    ContextScope scope(device_->contextLock);
    const pelorin::gl::GLFunctions& gl = device_->getDevice();
    const unsigned int program = programFor(entry);
    if (program == 0)
        return;
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.getRenderTargetView());
    gl.glViewport(0, 0, target.getWidth(), target.getHeight());
    gl.glEnable(GL_SCISSOR_TEST);
    // Without a scissor the whole target is open. A rectangle with x1 below x0 becomes zero wide
    // and draws nothing, where a negative size would be a GL error.
    const PixelRect s = scissor.value_or(PixelRect{0, 0, target.getWidth(), target.getHeight()});
    gl.glScissor(s.x0, s.y0, std::max(0, s.x1 - s.x0), std::max(0, s.y1 - s.y0));
    gl.glDisable(GL_DITHER);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_CULL_FACE);
    // Colours are premultiplied, so the source is added whole and the target is weighted by 1 -
    // source alpha: (0.5, 0.5, 0.5, 0.5) over opaque black gives (0.5, 0.5, 0.5, 1). Without
    // blending the pass replaces the pixels.
    if (blend) {
        gl.glEnable(GL_BLEND);
        gl.glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        gl.glDisable(GL_BLEND);
    }
    gl.glUseProgram(program);

    // New storage for every pass (a write-discard): an earlier draw still queued on the GPU keeps reading
    // the values it was given, even after another thread has taken the context in between.
    gl.glBindBuffer(GL_UNIFORM_BUFFER, quadBuffer_);
    gl.glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(kQuadBufferBytes), quad.data(), GL_STREAM_DRAW);
    gl.glBindBufferBase(GL_UNIFORM_BUFFER, 1, quadBuffer_);
    if (block != nullptr && blockSize > 0) {
        // The block is padded with zeros to the full buffer size, so a shorter one leaves no stale
        // constants behind it; bytes past 256 are cut off. Without a block, binding 0 is not
        // touched.
        unsigned char bytes[kEffectBufferBytes] = {};
        std::memcpy(bytes, block, std::min(blockSize, kEffectBufferBytes));
        gl.glBindBuffer(GL_UNIFORM_BUFFER, effectBuffer_);
        gl.glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(kEffectBufferBytes), bytes, GL_STREAM_DRAW);
        gl.glBindBufferBase(GL_UNIFORM_BUFFER, 0, effectBuffer_);
    }
    gl.glBindBuffer(GL_UNIFORM_BUFFER, 0);

    const Texture* textures[kTextureUnits] = {&t0, &t1, &t2};
    for (int unit = 0; unit < kTextureUnits; ++unit) {
        const Texture& t = textures[unit]->isEmpty() ? transparent_ : *textures[unit];
        gl.glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        gl.glBindTexture(GL_TEXTURE_2D, t.getShaderResourceView());
        // Sampling modes live on the texture in GL, so each pass sets the one it reads with.
        const GLint wrap = unit == 0 && borderT0 ? GL_CLAMP_TO_BORDER : GL_CLAMP_TO_EDGE;
        // Wrap modes belong to the texture, not the unit: a texture passed in two slots ends up
        // with the later slot's mode, so a t0 that needs its border must not be passed again as t1
        // or t2.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    }
    gl.glBindVertexArray(vertexArray_);
    // No vertex attributes are set up; the corners are supplied through the quad block. Their
    // order, top pair then bottom pair, makes the strip's two triangles cover the rectangle.
    gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ++passesDrawn_;
    gl.glBindVertexArray(0);
    // Counting down leaves unit 0 as the active one afterwards.
    for (int unit = kTextureUnits - 1; unit >= 0; --unit) {
        gl.glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        gl.glBindTexture(GL_TEXTURE_2D, 0);
    }
    gl.glUseProgram(0);
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_BLEND);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void GpuCompositorState::clear(const Texture& target, float r, float g, float b, float a)
{
    if (!isUsable() || target.getRenderTargetView() == 0)
        return;
    ContextScope scope(device_->contextLock);
    const pelorin::gl::GLFunctions& gl = device_->getDevice();
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.getRenderTargetView());
    // glClear obeys the scissor, so one left on would keep part of the old pixels.
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glClearColor(r, g, b, a);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void GpuCompositorState::copyRegion(const Texture& target, const Texture& source, PixelRect region)
{
    if (!isUsable() || target.getRenderTargetView() == 0 || source.getRenderTargetView() == 0)
        return;
    // Held to the area both textures have, with each end no lower than its start, since a blit
    // with reversed ends would mirror. With a 100-wide target and an 80-wide source, x 50 to 90
    // becomes 50 to 80.
    region.x0 = std::clamp(region.x0, 0, std::min(target.getWidth(), source.getWidth()));
    region.x1 = std::clamp(region.x1, region.x0, std::min(target.getWidth(), source.getWidth()));
    region.y0 = std::clamp(region.y0, 0, std::min(target.getHeight(), source.getHeight()));
    region.y1 = std::clamp(region.y1, region.y0, std::min(target.getHeight(), source.getHeight()));
    ContextScope scope(device_->contextLock);
    const pelorin::gl::GLFunctions& gl = device_->getDevice();
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, source.getRenderTargetView());
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.getRenderTargetView());
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glBlitFramebuffer(region.x0, region.y0, region.x1, region.y1, region.x0, region.y0, region.x1, region.y1,
                         GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

Texture GpuCompositorState::keyedTexture(const std::string& key)
{
    const auto found = keyed_.find(key);
    if (found == keyed_.end())
        return {};
    // Marks the entry as used in this frame, which puts it later in endFrame's order of removal.
    found->second.lastUse = frameCounter_;
    return found->second.texture;
}

void GpuCompositorState::storeKeyedTexture(const std::string& key, const Texture& texture)
{
    // Replacing an existing key does not empty the map. New keys are added until it holds 25
    // entries; the next new key then finds more than 24 and clears it first.
    if (keyed_.size() > kMaxKeyedTextures && keyed_.count(key) == 0)
        keyed_.clear();
    keyed_[key] = KeyedEntry{texture, frameCounter_};
}

// Video textures and the one transparent pixel are not counted, so they do not weigh on the budget
// in endFrame either.
std::size_t GpuCompositorState::heldBytes() const
{
    std::size_t bytes = 0;
    for (const Texture& t : freeTargets_)
        bytes += textureBytes(t);
    for (const Texture& t : usedTargets_)
        bytes += textureBytes(t);
    for (const auto& [key, entry] : keyed_)
        bytes += textureBytes(entry.texture);
    return bytes + textureBytes(coverage_);
}

// Takes back targets without looking at their share counts, so a handle kept past this call may
// see its pixels overwritten by a later frame.
void GpuCompositorState::endFrame(std::size_t otherBytes)
{
    ++frameCounter_;
    lastFramePeakTargetBytes_ = peakTargetBytes_;
    peakTargetBytes_ = 0;
    for (Texture& t : usedTargets_)
        freeTargets_.push_back(std::move(t));
    usedTargets_.clear();
    // Targets just used were appended at the back, so cutting from the front removes the oldest:
    // of 20 free targets the first 4 go.
    if (freeTargets_.size() > kMaxFreeTargets)
        freeTargets_.erase(freeTargets_.begin(), freeTargets_.end() - std::ptrdiff_t(kMaxFreeTargets));
    const auto overBudget = [&] { return heldBytes() + otherBytes > kByteBudget; };
    while (overBudget() && !freeTargets_.empty())
        freeTargets_.erase(freeTargets_.begin());
    // Keyed textures go only after the free targets are gone. The loop also ends when the map is
    // empty, even if coverage_ and otherBytes alone exceed the budget.
    while (overBudget() && !keyed_.empty()) {
        const auto oldest = std::min_element(keyed_.begin(), keyed_.end(),
            [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
        keyed_.erase(oldest);
    }
}

} // namespace lirvo::gpu
