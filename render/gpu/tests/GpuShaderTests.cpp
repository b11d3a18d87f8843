/*
 * Checks the GLSL source and the programs built from it. The source goes through the driver by way
 * of buildShaders() and, stage by stage, through glslangValidator; both paths are also given a
 * deliberately broken copy to show that they report errors. A last test asks the linked programs
 * for the layout of their uniform blocks and compares it with the C++ structs. The tests that need
 * a driver skip without one, while the validator test runs without a GPU.
 */
#include "render/gpu/GpuBlocks.h"
#include "render/gpu/GpuShaders.h"
#include "render/gpu/tests/GpuTestSupport.h"

#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace lirvo::gpu {
namespace {

using pelorin::d3d11::ContextScope;
using pelorin::d3d11::Device;
using pelorin::d3d11::ShaderLibrary;
using testing::ProcessResult;
using testing::runProcess;
using testing::ScratchFolder;

// How fast they build is the pass benchmark's BuildShaders; here, that each is built once and then kept.
TEST(GpuShaders, EveryEntryBuildsOnceAndIsKept)
{
    SKIP_WITHOUT_GPU();
    const GpuShaders& shaders = shaderLibrary();
    ASSERT_TRUE(shaders.ok) << shaders.errorText;
    // Compares addresses: both calls must return the same object, not an equal one built again.
    EXPECT_EQ(&shaders, &shaderLibrary());
    // A fresh library compiles them all again; a second request of each finds the program built.
    const GpuShaders again = buildShaders(shaderSource());
    ASSERT_TRUE(again.ok) << again.errorText;
    EXPECT_LE(again.buildMilliseconds, 60000.0);
    const std::string vertex(kVertexEntry);
    for (const std::string_view entry : kPixelEntries) {
        const unsigned int program = again.library.getProgram(vertex, std::string(entry));
        // Program 0 is GL's "no program", so this must hold before the equality below means
        // anything.
        EXPECT_NE(program, 0u) << entry;
        EXPECT_EQ(again.library.getProgram(vertex, std::string(entry)), program) << entry;
    }
}

// The texts exactly as the driver receives them, judged by the reference GLSL front end.
int validatorExit(const ScratchFolder& folder, const std::string& name, const std::string& text)
{
    // glslangValidator takes the shader stage from the file's extension, so callers must pass
    // names ending in .vert or .frag.
    const std::string path = (folder.path() / name).string();
    // The temporary stream is closed at the end of this statement, which puts the whole text on
    // disk before the validator starts.
    std::ofstream(path, std::ios::binary) << text;
    const ProcessResult run = runProcess({"glslangValidator", path});
    // A failure without any output is taken as the tool not having run. Otherwise a missing
    // validator would look like a rejected shader and satisfy the check of the broken copy.
    EXPECT_TRUE(run.exitCode == 0 || !run.out.empty()) << "glslangValidator did not run";
    return run.exitCode;
}

TEST(GpuShaders, ReferenceValidatorAcceptsEveryStageAndRejectsABrokenCopy)
{
    ScratchFolder folder;
    const std::string source(shaderSource());
    EXPECT_EQ(validatorExit(folder, "quadVertex.vert", ShaderLibrary::stageText(source, true, kVertexEntry)), 0);
    for (const std::string_view entry : kPixelEntries) {
        const std::string name = std::string(entry) + ".frag";
        EXPECT_EQ(validatorExit(folder, name, ShaderLibrary::stageText(source, false, entry)), 0) << entry;
    }
    std::string broken = source;
    // Drops the semicolon from a statement of 21 characters. If the source no longer contains it,
    // find() gives npos and replace() throws, so the test cannot go on with an unbroken text.
    broken.replace(broken.find("fragColour = uColour;"), 21, "fragColour = uColour");
    EXPECT_NE(validatorExit(folder, "broken.frag", ShaderLibrary::stageText(broken, false, "solidColour")), 0);
}

TEST(GpuShaders, ABrokenTextFailsWithTheEntryAndTheDriversLog)
{
    SKIP_WITHOUT_GPU();
    std::string broken(shaderSource());
    // The 18 characters are the function's head, its newline and the opening brace; the
    // replacement repeats them and adds an undeclared name to the body. Editing that head in the
    // shader source means editing it here.
    broken.replace(broken.find("void cropEdges()\n{"), 18, "void cropEdges()\n{ undeclaredName;");
    const GpuShaders built = buildShaders(broken);
    EXPECT_FALSE(built.ok);
    // rfind() from position 0 can only match at the start, so this tests for a prefix. The next
    // check wants something after it: the driver's own message.
    EXPECT_EQ(built.errorText.rfind("GLSL cropEdges: ", 0), 0u) << built.errorText;
    EXPECT_GT(built.errorText.size(), std::string("GLSL cropEdges: ").size());
}

// One uniform block to look up: its GLSL name, a pixel entry whose program contains it, the size
// of the C++ struct, and the members with their byte offsets.
struct BlockCase {
    const char* block;
    const char* entry;
    std::size_t size;
    std::vector<std::pair<const char*, std::size_t>> fields;
};

// The member's name becomes the uniform's name, so a struct member has to be spelled exactly as in
// the GLSL block.
#define FIELD(type, name) {#name, offsetof(type, name)}

// The structs and the GLSL blocks are declared separately. If a member moved in only one of them,
// the shader would read its values from the wrong bytes without any GL error, so the driver is
// asked where it expects each one.
TEST(GpuShaders, BlockOffsetsAreTheStructs)
{
    SKIP_WITHOUT_GPU();
    const GpuShaders& shaders = shaderLibrary();
    ASSERT_TRUE(shaders.ok) << shaders.errorText;
    const std::vector<BlockCase> cases = {
        {"AlphaU", "drawLayer", sizeof(AlphaU), {FIELD(AlphaU, uAlpha)}},
        {"ColourU", "solidColour", sizeof(ColourU), {FIELD(ColourU, uColour)}},
        {"DownU", "downsample", sizeof(DownU),
         {FIELD(DownU, dFootprint), FIELD(DownU, dTaps), FIELD(DownU, dTurns), FIELD(DownU, dOpaque)}},
        {"TintaraU", "tintara", sizeof(TintaraU),
         {FIELD(TintaraU, lExpo), FIELD(TintaraU, lContrast), FIELD(TintaraU, lHighlights), FIELD(TintaraU, lShadows),
          FIELD(TintaraU, lGain), FIELD(TintaraU, lSat), FIELD(TintaraU, lVib), FIELD(TintaraU, lWhites),
          FIELD(TintaraU, lBlacks), FIELD(TintaraU, lFaded), FIELD(TintaraU, lShadowTint),
          FIELD(TintaraU, lHighlightTint), FIELD(TintaraU, lHsl1), FIELD(TintaraU, lHsl2)}},
        {"BCU", "brightnessContrast", sizeof(BCU), {FIELD(BCU, bcBrightness), FIELD(BCU, bcContrast)}},
        {"ColourFxU", "colourFx", sizeof(ColourFxBlock),
         {FIELD(ColourFxBlock, cfA), FIELD(ColourFxBlock, cfB), FIELD(ColourFxBlock, cfC)}},
        {"AmountU", "invertColours", sizeof(AmountU), {FIELD(AmountU, uAmount)}},
        {"AmountU", "sharpen", sizeof(AmountU), {FIELD(AmountU, uAmount)}},
        {"CropU", "cropEdges", sizeof(CropU), {FIELD(CropU, cropRect)}},
        {"VigU", "vignette", sizeof(VigU), {FIELD(VigU, vAmount), FIELD(VigU, vInner), FIELD(VigU, vSize)}},
        {"BlurU", "gaussianBlur", sizeof(BlurU),
         {FIELD(BlurU, bStep), FIELD(BlurU, bSigma), FIELD(BlurU, bRadius), FIELD(BlurU, bStride)}},
        {"MaskU", "shapeMask", sizeof(MaskU),
         {FIELD(MaskU, mCentre), FIELD(MaskU, mExtent), FIELD(MaskU, mFeather), FIELD(MaskU, mShape),
          FIELD(MaskU, mInvert), FIELD(MaskU, mOpacity), FIELD(MaskU, mRot)}},
        {"KeyU", "chromaKey", sizeof(KeyU),
         {FIELD(KeyU, kKeyCbCr), FIELD(KeyU, kTol), FIELD(KeyU, kSoft), FIELD(KeyU, kSpill), FIELD(KeyU, kDom)}},
        {"XfU", "transformFx", sizeof(XfU), {FIELD(XfU, xM), FIELD(XfU, xO), FIELD(XfU, xOpacity)}},
        {"WheelsU", "colorWheels", sizeof(WheelsU), {FIELD(WheelsU, wSh), FIELD(WheelsU, wMid), FIELD(WheelsU, wHi)}},
        {"Lut3U", "lut3d", sizeof(Lut3U),
         {FIELD(Lut3U, lutMin), FIELD(Lut3U, lutN), FIELD(Lut3U, lutMax), FIELD(Lut3U, lutIntensity)}},
        {"BlendU", "blendModes", sizeof(BlendU), {FIELD(BlendU, blendMode)}},
        {"MatteU", "trackMatte", sizeof(MatteU), {FIELD(MatteU, matteLuma), FIELD(MatteU, matteReverse)}},
        {"Quad", "drawLayer", sizeof(QuadU), {FIELD(QuadU, quadV)}},
    };
    Device* device = Device::get();
    // Held for the whole loop, since the queries use the one GL context that compositors on other
    // threads share.
    ContextScope scope(device->contextLock);
    const pelorin::gl::GLFunctions& gl = device->getDevice();
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.block);
        const GLuint program = shaders.library.getProgram(std::string(kVertexEntry), c.entry);
        ASSERT_NE(program, 0u);
        const GLuint block = gl.glGetUniformBlockIndex(program, c.block);
        ASSERT_NE(block, GL_INVALID_INDEX);
        GLint size = 0;
        gl.glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        // Compares the full size, so padding at the end of a struct counts as well as the members.
        EXPECT_EQ(std::size_t(size), c.size);
        for (const auto& [name, offset] : c.fields) {
            std::string glName = name;
            // GL lists an array uniform under the name of its first element, hence "quadV[0]".
            if (glName == "quadV")
                glName += "[0]";
            const char* names[] = {glName.c_str()};
            GLuint index = GL_INVALID_INDEX;
            gl.glGetUniformIndices(program, 1, names, &index);
            ASSERT_NE(index, GL_INVALID_INDEX) << name;
            // If the query writes nothing, -1 becomes a huge std::size_t and matches no offset.
            GLint glOffset = -1;
            gl.glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &glOffset);
            EXPECT_EQ(std::size_t(glOffset), offset) << name;
        }
    }
}

} // namespace
} // namespace lirvo::gpu
