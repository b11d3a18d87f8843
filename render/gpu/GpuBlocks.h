/*
 * Lays out the parameters of the GPU passes as plain structs whose bytes can be handed to the
 * shaders unchanged. Field order and padding are therefore part of the contract: a change here
 * needs the same change in the shader's block. Pads fill blocks up to a multiple of 16 bytes, and
 * the assertions at the end hold the totals.
 */
#pragma once

#include <array>
#include <cstdint>

// The uniform blocks of the GPU passes, byte for byte as the shaders declare them (std140). Where std140
// would move a three-component pad to a 16-byte boundary the shaders declare three scalars instead, so
// every block keeps its size below.
namespace lirvo::gpu {

struct AlphaU {
    float uAlpha = 1.0f;
    float alphaPad[3] = {};
};
struct ColourU {
    std::array<float, 4> uColour{};
};
// 8 bytes of footprint, three 4-byte integers and 12 bytes of padding make 32.
struct DownU {
    float dFootprint[2] = {};
    std::int32_t dTaps = 1;
    std::int32_t dTurns = 0;
    std::int32_t dOpaque = 0;
    float downPad[3] = {};
};
struct TintaraU {
    float lExpo = 1.0f, lContrast = 0.0f, lHighlights = 0.0f, lShadows = 0.0f;
    // std140 starts a three-component vector on a 16-byte boundary and lets a scalar use the 4
    // bytes left after it. lGain therefore sits at 16, lSat at 28 and lVib at 32.
    float lGain[3] = {1.0f, 1.0f, 1.0f};
    float lSat = 1.0f;
    float lVib = 0.0f, lWhites = 0.0f, lBlacks = 0.0f, lFaded = 0.0f;
    float lShadowTint[4] = {};
    float lHighlightTint[4] = {};
    float lHsl1[4] = {};
    float lHsl2[4] = {};
};
struct BCU {
    float bcBrightness = 0.0f, bcContrast = 0.0f;
    float bcPad[2] = {};
};
struct ColourFxBlock {
    std::array<float, 4> cfA{}, cfB{}, cfC{};
};
struct AmountU {
    float uAmount = 0.0f;
    float amountPad[3] = {};
};
struct CropU {
    std::int32_t cropRect[4] = {};
};
struct VigU {
    float vAmount = 0.0f, vInner = 0.0f;
    float vSize[2] = {};
};
struct BlurU {
    float bStep[2] = {};
    float bSigma = 1.0f;
    std::int32_t bRadius = 0;
    std::int32_t bStride = 1;
    float blurPad[3] = {};
};
struct MaskU {
    float mCentre[2] = {}, mExtent[2] = {};
    float mFeather = 0.5f;
    std::int32_t mShape = 0;
    std::int32_t mInvert = 0;
    float mOpacity = 1.0f;
    // The fields before it take 32 bytes, which meets the 8-byte alignment of a two-component
    // vector.
    float mRot[2] = {1.0f, 0.0f};
    float maskPad[2] = {};
};
struct KeyU {
    float kKeyCbCr[2] = {};
    float kTol = 0.0f, kSoft = 0.001f;
    float kSpill = 0.0f;
    std::int32_t kDom = 1;
    float keyPad[2] = {};
};
struct XfU {
    // The defaults are the identity matrix with no offset, at full opacity.
    float xM[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    float xO[2] = {};
    float xOpacity = 1.0f;
    float xfPad = 0.0f;
};
struct WheelsU {
    float wSh[4] = {}, wMid[4] = {}, wHi[4] = {};
};
struct Lut3U {
    float lutMin[3] = {};
    float lutN = 2.0f;
    float lutMax[3] = {1.0f, 1.0f, 1.0f};
    float lutIntensity = 1.0f;
};
struct BlendU {
    std::int32_t blendMode = 0;
    std::int32_t blendPad[3] = {};
};
struct MatteU {
    std::int32_t matteLuma = 0;
    std::int32_t matteReverse = 0;
    std::int32_t mattePad[2] = {};
};
struct QuadU {
    // std140 spaces array elements in steps of 16 bytes, which rows of four floats fill without
    // gaps.
    float quadV[4][4] = {};
};

// These check total sizes only. Swapping two fields of the same size still compiles, yet the
// shader would read each in the other's place.
static_assert(sizeof(AlphaU) == 16 && sizeof(ColourU) == 16 && sizeof(DownU) == 32 && sizeof(TintaraU) == 112);
static_assert(sizeof(BCU) == 16 && sizeof(ColourFxBlock) == 48 && sizeof(AmountU) == 16 && sizeof(CropU) == 16);
static_assert(sizeof(VigU) == 16 && sizeof(BlurU) == 32 && sizeof(MaskU) == 48 && sizeof(KeyU) == 32);
static_assert(sizeof(XfU) == 32 && sizeof(WheelsU) == 48 && sizeof(Lut3U) == 32 && sizeof(BlendU) == 16);
static_assert(sizeof(MatteU) == 16 && sizeof(QuadU) == 64);

} // namespace lirvo::gpu
