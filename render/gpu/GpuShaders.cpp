/*
 * Holds the GLSL text of the GPU passes and turns it into linked programs for the current OpenGL
 * context. One string serves both stages: preprocessor macros pick the stage and the pass, so each
 * program sees its own uniform block and body next to the shared helpers. buildShaders compiles a
 * given text and links the listed passes up front, and shaderLibrary runs it on the built-in text
 * and keeps the result by context generation. A request first compares generations without a lock,
 * and on a mismatch takes the context lock, then the mutex, and builds. References handed out stay
 * valid until the process ends, but a result has to be tested for ok before its programs are used.
 */
#include "render/gpu/GpuShaders.h"

#include "base/Log.h"
#include "pelorin/native/egl/Device.h"

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>

namespace lirvo::gpu {
namespace {

// Every texture holds premultiplied RGBA in 0..1 with row 0 the picture's top row; the vertex stage
// negates y so that gl_FragCoord rows are picture rows too. Each entry's block and body sit under its
// ENTRY_ macro: drivers count every std140 block a stage declares against a limit of 15 or so.
constexpr std::string_view kSource = R"GLSL(
#ifdef VERTEX_STAGE
layout(std140) uniform Quad { vec4 quadV[4]; };
out vec2 vUV;

void quadVertex()
{
    vec4 q = quadV[gl_VertexID];
    gl_Position = vec4(q.x, -q.y, 0.0, 1.0);
    vUV = q.zw;
}
#endif

#ifdef FRAGMENT_STAGE
in vec2 vUV;
out vec4 fragColour;
uniform sampler2D t0;
uniform sampler2D t1;
uniform sampler2D t2;

#if defined(ENTRY_drawLayer)
layout(std140) uniform AlphaU { float uAlpha; float alphaPad0, alphaPad1, alphaPad2; };
#endif
#if defined(ENTRY_solidColour)
layout(std140) uniform ColourU { vec4 uColour; };
#endif
#if defined(ENTRY_downsample)
layout(std140) uniform DownU { vec2 dFootprint; int dTaps; int dTurns; int dOpaque; float downPad0, downPad1, downPad2; };
#endif
#if defined(ENTRY_tintara)
layout(std140) uniform TintaraU {
    float lExpo, lContrast, lHighlights, lShadows; vec3 lGain; float lSat;
    float lVib, lWhites, lBlacks, lFaded; vec4 lShadowTint; vec4 lHighlightTint; vec4 lHsl1; vec4 lHsl2; };
#endif
#if defined(ENTRY_brightnessContrast)
layout(std140) uniform BCU { float bcBrightness, bcContrast; vec2 bcPad; };
#endif
#if defined(ENTRY_colourFx)
layout(std140) uniform ColourFxU { vec4 cfA, cfB, cfC; };
#endif
#if defined(ENTRY_invertColours) || defined(ENTRY_sharpen)
layout(std140) uniform AmountU { float uAmount; float amountPad0, amountPad1, amountPad2; };
#endif
#if defined(ENTRY_cropEdges)
layout(std140) uniform CropU { ivec4 cropRect; };
#endif
#if defined(ENTRY_vignette)
layout(std140) uniform VigU { float vAmount, vInner; vec2 vSize; };
#endif
#if defined(ENTRY_gaussianBlur)
layout(std140) uniform BlurU { vec2 bStep; float bSigma; int bRadius; int bStride; float blurPad0, blurPad1, blurPad2; };
#endif
#if defined(ENTRY_shapeMask)
layout(std140) uniform MaskU { vec2 mCentre, mExtent; float mFeather; int mShape; int mInvert; float mOpacity; vec2 mRot; vec2 maskPad; };
#endif
#if defined(ENTRY_chromaKey)
layout(std140) uniform KeyU { vec2 kKeyCbCr; float kTol, kSoft; float kSpill; int kDom; vec2 keyPad; };
#endif
#if defined(ENTRY_transformFx)
layout(std140) uniform XfU { vec4 xM; vec2 xO; float xOpacity; float xfPad; };
#endif
#if defined(ENTRY_colorWheels)
layout(std140) uniform WheelsU { vec4 wSh, wMid, wHi; };
#endif
#if defined(ENTRY_lut3d)
layout(std140) uniform Lut3U { vec3 lutMin; float lutN; vec3 lutMax; float lutIntensity; };
#endif
#if defined(ENTRY_blendModes)
layout(std140) uniform BlendU { int blendMode; int blendPad0, blendPad1, blendPad2; };
#endif
#if defined(ENTRY_trackMatte)
layout(std140) uniform MatteU { int matteLuma; int matteReverse; ivec2 mattePad; };
#endif

const vec3 kLuma = vec3(0.2126, 0.7152, 0.0722);

ivec2 px() { return ivec2(gl_FragCoord.xy); }
vec4 load0(ivec2 p) { return texelFetch(t0, p, 0); }
float luma(vec3 c) { return dot(c, kLuma); }
vec4 unpremul(vec4 c) { return c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : vec4(0.0); }
vec4 premul(vec3 rgb, float a) { return vec4(clamp(rgb, 0.0, 1.0) * a, a); }
// The CPU's tone tables are indexed by the nearest 8-bit level of the unpremultiplied colour.
vec3 level(vec3 x) { return floor(clamp(x, 0.0, 1.0) * 255.0 + 0.5) / 255.0; }

vec2 rotateUV(vec2 uv, int turns)
{
    if (turns == 1) return vec2(uv.y, 1.0 - uv.x);
    if (turns == 2) return vec2(1.0 - uv.x, 1.0 - uv.y);
    if (turns == 3) return vec2(1.0 - uv.y, uv.x);
    return uv;
}

#if defined(ENTRY_tintara)
float tone(float x)
{
    x = 0.5 + (x - 0.5) * (1.0 + lContrast);
    if (lShadows != 0.0) { float w = clamp(1.0 - 2.0 * x, 0.0, 1.0); x += lShadows * 0.35 * w * w; }
    if (lHighlights != 0.0) { float w = clamp(2.0 * x - 1.0, 0.0, 1.0); x += lHighlights * 0.35 * w * w; }
    x = clamp(x, 0.0, 1.0);
    if (lWhites != 0.0) x += lWhites * 0.25 * x * x * (1.0 - 0.5 * x);
    if (lBlacks != 0.0) { float d = 1.0 - x; x += lBlacks * 0.2 * d * d * d; }
    if (lFaded > 0.0) x = lFaded * 0.14 + x * (1.0 - lFaded * 0.24);
    return clamp(x, 0.0, 1.0);
}
#endif

vec3 rgbToHsv(vec3 c)
{
    float mx = max(c.r, max(c.g, c.b));
    float mn = min(c.r, min(c.g, c.b));
    float d = mx - mn;
    float h = 0.0;
    if (d >= 1e-6) {
        if (mx == c.r) h = 60.0 * mod((c.g - c.b) / d + 6.0, 6.0);
        else if (mx == c.g) h = 60.0 * ((c.b - c.r) / d + 2.0);
        else h = 60.0 * ((c.r - c.g) / d + 4.0);
    }
    return vec3(h, mx > 1e-6 ? d / mx : 0.0, mx);
}

vec3 hsvToRgb(vec3 hsv)
{
    float h = mod(mod(hsv.x, 360.0) + 360.0, 360.0) / 60.0;
    float c = hsv.z * hsv.y;
    float x = c * (1.0 - abs(mod(h, 2.0) - 1.0));
    float m = hsv.z - c;
    int i = int(h);
    vec3 o;
    if (i == 0) o = vec3(c, x, 0.0);
    else if (i == 1) o = vec3(x, c, 0.0);
    else if (i == 2) o = vec3(0.0, c, x);
    else if (i == 3) o = vec3(0.0, x, c);
    else if (i == 4) o = vec3(x, 0.0, c);
    else o = vec3(c, 0.0, x);
    return o + m;
}

vec2 cbcr(vec3 c) { return vec2(-0.1146 * c.r - 0.3854 * c.g + 0.5 * c.b, 0.5 * c.r - 0.4542 * c.g - 0.0458 * c.b); }

float blendCh(float s, float d, int m)
{
    if (m == 1) return s * d;
    if (m == 2) return s + d - s * d;
    if (m == 3) return d < 0.5 ? 2.0 * s * d : 1.0 - 2.0 * (1.0 - s) * (1.0 - d);
    if (m == 4) return min(1.0, s + d);
    if (m == 5) return min(s, d);
    if (m == 6) return max(s, d);
    if (m == 7) return abs(s - d);
    if (m == 8) {
        if (s < 0.5) return d - (1.0 - 2.0 * s) * d * (1.0 - d);
        float D = d < 0.25 ? ((16.0 * d - 12.0) * d + 4.0) * d : sqrt(d);
        return d + (2.0 * s - 1.0) * (D - d);
    }
    return s;
}

#ifdef ENTRY_drawLayer
void drawLayer() { fragColour = texture(t0, vUV) * uAlpha; }
#endif

#ifdef ENTRY_solidColour
void solidColour() { fragColour = uColour; }
#endif

#ifdef ENTRY_downsample
void downsample()
{
    int n = clamp(dTaps, 1, 4);
    vec4 sum = vec4(0.0);
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) {
            vec2 off = vec2((float(k) + 0.5) / float(n) - 0.5, (float(j) + 0.5) / float(n) - 0.5) * dFootprint;
            sum += texture(t0, rotateUV(vUV + off, dTurns));
        }
    vec4 c = clamp(sum / float(n * n), 0.0, 1.0);
    if (dOpaque != 0) c.a = 1.0;
    c.rgb = min(c.rgb, vec3(c.a));
    fragColour = c;
}
#endif

#ifdef ENTRY_tintara
void tintara()
{
    vec4 c = load0(px());
    if (c.a <= 0.0) { fragColour = c; return; }
    vec3 x = level(c.rgb / c.a) * lExpo * lGain;
    vec3 r = vec3(tone(x.r), tone(x.g), tone(x.b));
    vec3 o = r;
    if (abs(lSat - 1.0) > 0.001 || abs(lVib) > 0.001) {
        float s = lSat;
        if (lVib != 0.0) {
            float mx = max(r.r, max(r.g, r.b));
            float mn = min(r.r, min(r.g, r.b));
            float cur = mx > 0.0 ? (mx - mn) / mx : 0.0;
            s = s * (1.0 + lVib * (1.0 - cur));
        }
        float lum = luma(r);
        o = clamp(lum + (r - lum) * s, 0.0, 1.0);
    }
    if (lShadowTint.w > 0.0 || lHighlightTint.w > 0.0) {
        float l = clamp(luma(o), 0.0, 1.0);
        o += lShadowTint.rgb * (1.0 - l) * (1.0 - l) + lHighlightTint.rgb * l * l;
    }
    if (lHsl2.z > 0.0) {
        vec3 hsv = rgbToHsv(clamp(o, 0.0, 1.0));
        float d = abs(hsv.x - lHsl1.x);
        d = min(d, 360.0 - d);
        float w = d <= lHsl1.y ? 1.0 : (lHsl1.z > 0.0 ? clamp(1.0 - (d - lHsl1.y) / lHsl1.z, 0.0, 1.0) : 0.0);
        w *= clamp((hsv.y - 0.04) / 0.12, 0.0, 1.0);
        if (w > 0.0) {
            hsv.x += lHsl1.w * w;
            hsv.y = clamp(hsv.y * (1.0 + lHsl2.x * w), 0.0, 1.0);
            hsv.z = clamp(hsv.z * (1.0 + lHsl2.y * 0.6 * w), 0.0, 1.0);
            o = hsvToRgb(hsv);
        }
    }
    fragColour = premul(o, c.a);
}
#endif

#ifdef ENTRY_brightnessContrast
void brightnessContrast()
{
    vec4 c = load0(px());
    if (c.a <= 0.0) { fragColour = c; return; }
    vec3 x = level(c.rgb / c.a) + bcBrightness * 0.5;
    float k = bcContrast >= 0.0 ? 1.0 + 2.0 * bcContrast : 1.0 + bcContrast;
    fragColour = premul(0.5 + (x - 0.5) * k, c.a);
}
#endif

#ifdef ENTRY_blackWhite
void blackWhite()
{
    vec4 c = load0(px());
    float l = luma(c.rgb);
    fragColour = vec4(l, l, l, c.a);
}
#endif

#ifdef ENTRY_colourFx
void colourFx()
{
    int mode = int(cfA.x);
    ivec2 p = px();
    if (mode == 3) {
        int direction = int(cfA.y);
        if (direction >= 0 && direction <= 2) {
            if (direction != 1) p.x = int(cfA.z) - 1 - p.x;
            if (direction != 0) p.y = int(cfA.w) - 1 - p.y;
        }
        fragColour = load0(p);
        return;
    }
    vec4 c = load0(p);
    if (c.a <= 0.0 || (mode != 1 && mode != 2)) { fragColour = c; return; }
    vec3 x = c.rgb / c.a;
    if (mode == 1) {
        float n = max(1.0, cfA.y - 1.0);
        x = floor(clamp(x, 0.0, 1.0) * n + 0.5) / n;
    } else {
        float l = luma(x);
        x = mix(x, mix(cfB.rgb, cfC.rgb, l), cfA.y);
    }
    fragColour = premul(x, c.a);
}
#endif

#ifdef ENTRY_invertColours
void invertColours()
{
    vec4 c = load0(px());
    if (c.a <= 0.0) { fragColour = c; return; }
    vec3 x = c.rgb / c.a;
    fragColour = premul(x + (1.0 - 2.0 * x) * uAmount, c.a);
}
#endif

#ifdef ENTRY_cropEdges
void cropEdges()
{
    ivec2 p = px();
    bool outside = p.x < cropRect.x || p.x >= cropRect.z || p.y < cropRect.y || p.y >= cropRect.w;
    fragColour = outside ? vec4(0.0) : load0(p);
}
#endif

#ifdef ENTRY_vignette
void vignette()
{
    vec4 c = load0(px());
    vec2 cxy = vSize * 0.5;
    vec2 d2 = (floor(gl_FragCoord.xy) - cxy) / cxy;
    float d = length(d2) / 1.4142;
    float k = clamp((d - vInner) / max(0.05, 1.0 - vInner), 0.0, 1.0);
    float m = 1.0 - vAmount * k * k;
    fragColour = vec4(clamp(c.rgb * m, 0.0, c.a), c.a);
}
#endif

#ifdef ENTRY_gaussianBlur
void gaussianBlur()
{
    float inv = 1.0 / (2.0 * bSigma * bSigma);
    int stride = max(1, bStride);
    vec4 sum = vec4(0.0);
    float wsum = 0.0;
    for (int k = -bRadius; k <= bRadius; k += stride) {
        float w = exp(-float(k * k) * inv);
        sum += texture(t0, vUV + bStep * float(k)) * w;
        wsum += w;
    }
    fragColour = sum / wsum;
}
#endif

#ifdef ENTRY_sharpen
// The CPU blurs by three box rounds of radius 1, each repeating the edge pixels of its own input. Inside
// the picture that is the binomial (1, 3, 6, 7, 6, 3, 1) / 27; within three pixels of an edge the repeats
// move weight inwards, so the weights of output pixel p of an n-pixel line are worked out here the same way.
void boxWeights(int p, int n, out float w[7])
{
    float v[7] = float[7](0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0);
    for (int round = 0; round < 3; ++round) {
        float next[7] = float[7](0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
        for (int o = -3; o <= 3; ++o)
            for (int d = -1; d <= 1; ++d) {
                int t = clamp(clamp(p + o + d, 0, n - 1) - p, -3, 3);
                next[t + 3] += v[o + 3] / 3.0;
            }
        v = next;
    }
    w = v;
}

void sharpen()
{
    ivec2 p = px();
    ivec2 size = textureSize(t0, 0);
    float wx[7];
    float wy[7];
    boxWeights(p.x, size.x, wx);
    boxWeights(p.y, size.y, wy);
    vec4 b = vec4(0.0);
    for (int j = -3; j <= 3; ++j)
        for (int q = -3; q <= 3; ++q)
            b += load0(clamp(p + ivec2(q, j), ivec2(0), size - 1)) * (wx[q + 3] * wy[j + 3]);
    vec4 o = load0(p);
    fragColour = vec4(clamp(o.rgb + (o.rgb - b.rgb) * uAmount, 0.0, o.a), o.a);
}

#endif

#ifdef ENTRY_shapeMask
void shapeMask()
{
    vec4 c = load0(px());
    vec2 o = gl_FragCoord.xy - mCentre;
    vec2 d = vec2(o.x * mRot.x + o.y * mRot.y, -o.x * mRot.y + o.y * mRot.x);
    float sd = mShape == 0 ? (length(d / mExtent) - 1.0) * min(mExtent.x, mExtent.y)
                           : max(abs(d.x) - mExtent.x, abs(d.y) - mExtent.y);
    float a = smoothstep(0.0, 1.0, 0.5 - sd / mFeather) * mOpacity;
    if (mInvert != 0) a = 1.0 - a;
    fragColour = c * a;
}
#endif

#ifdef ENTRY_maskTexture
void maskTexture() { fragColour = load0(px()) * texelFetch(t1, px(), 0).a; }
#endif

#ifdef ENTRY_chromaKey
void chromaKey()
{
    vec4 c = load0(px());
    if (c.a <= 0.0) { fragColour = c; return; }
    vec3 col = c.rgb / c.a;
    float d = distance(cbcr(col), kKeyCbCr);
    float alpha = smoothstep(0.0, 1.0, clamp((d - kTol) / kSoft, 0.0, 1.0));
    int other1 = (kDom + 1) - 3 * ((kDom + 1) / 3);
    int other2 = (kDom + 2) - 3 * ((kDom + 2) / 3);
    float v = col[kDom];
    float others = max(col[other1], col[other2]);
    if (v > others) col[kDom] = v + (others - v) * kSpill;
    float a = c.a * alpha;
    fragColour = vec4(clamp(col, 0.0, 1.0) * a, a);
}
#endif

#ifdef ENTRY_transformFx
void transformFx()
{
    vec2 p = gl_FragCoord.xy;
    vec2 s = vec2(xM.x * p.x + xM.y * p.y + xO.x, xM.z * p.x + xM.w * p.y + xO.y);
    vec2 size = vec2(textureSize(t0, 0));
    if (s.x < 0.0 || s.y < 0.0 || s.x > size.x || s.y > size.y) { fragColour = vec4(0.0); return; }
    fragColour = texture(t0, s / size) * xOpacity;
}
#endif

#ifdef ENTRY_curvesLut
void curvesLut()
{
    vec4 c = load0(px());
    if (c.a <= 0.0) { fragColour = c; return; }
    vec3 u = (level(c.rgb / c.a) * 255.0 + 0.5) / 256.0;
    vec3 o = vec3(texture(t1, vec2(u.r, 0.5)).r, texture(t1, vec2(u.g, 0.5)).g, texture(t1, vec2(u.b, 0.5)).b);
    fragColour = vec4(o * c.a, c.a);
}
#endif

#ifdef ENTRY_colorWheels
void colorWheels()
{
    vec4 c = load0(px());
    if (c.a <= 0.0) { fragColour = c; return; }
    vec3 x = c.rgb / c.a;
    float l = clamp(luma(x), 0.0, 1.0);
    x += (1.0 - l) * (1.0 - l) * wSh.rgb + 2.0 * l * (1.0 - l) * wMid.rgb + l * l * wHi.rgb;
    fragColour = vec4(clamp(x, 0.0, 1.0) * c.a, c.a);
}
#endif

// The blue slices lie side by side, wrapping into further rows when one row would pass the GPU's
// texture size: the slice count per row is the texture's width over N.
#if defined(ENTRY_lut3d)
vec3 lutSlice(vec2 rg, float slice, float n)
{
    vec2 size = vec2(textureSize(t1, 0));
    float perRow = floor(size.x / n);
    vec2 origin = vec2(mod(slice, perRow), floor(slice / perRow)) * n;
    return texture(t1, (origin + rg) / size).rgb;
}
#endif

#ifdef ENTRY_lut3d
void lut3d()
{
    vec4 c = load0(px());
    if (c.a <= 0.0) { fragColour = c; return; }
    vec3 x = clamp(c.rgb / c.a, 0.0, 1.0);
    float n = lutN;
    vec3 f = clamp((x - lutMin) / max(lutMax - lutMin, vec3(1e-6)), 0.0, 1.0) * (n - 1.0);
    float b0 = min(floor(f.b), n - 2.0);
    float tb = f.b - b0;
    vec2 rg = f.rg + 0.5;
    vec3 o = mix(lutSlice(rg, b0, n), lutSlice(rg, b0 + 1.0, n), tb);
    fragColour = vec4(mix(x, o, lutIntensity) * c.a, c.a);
}
#endif

#ifdef ENTRY_blendModes
void blendModes()
{
    ivec2 p = px();
    vec4 d = load0(p);
    vec4 s = texelFetch(t1, p, 0);
    if (s.a <= 0.0) { fragColour = d; return; }
    vec3 su = s.rgb / s.a;
    vec3 du = d.a > 0.0 ? d.rgb / d.a : vec3(0.0);
    vec3 b = vec3(blendCh(su.r, du.r, blendMode), blendCh(su.g, du.g, blendMode), blendCh(su.b, du.b, blendMode));
    if (blendMode == 9)
        b = (pow(mix(pow(max(du, 0.0), vec3(2.2)), pow(max(su, 0.0), vec3(2.2)), s.a), vec3(1.0 / 2.2))
                - (1.0 - s.a) * du) / s.a;
    vec3 rgb = s.a * (1.0 - d.a) * su + s.a * d.a * b + (1.0 - s.a) * d.rgb;
    fragColour = vec4(rgb, s.a + d.a * (1.0 - s.a));
}
#endif

#ifdef ENTRY_maskMix
void maskMix()
{
    ivec2 p = px();
    fragColour = mix(texelFetch(t1, p, 0), texelFetch(t0, p, 0), texelFetch(t2, p, 0).a);
}
#endif

#ifdef ENTRY_trackMatte
void trackMatte()
{
    ivec2 p = px();
    vec4 mm = texelFetch(t1, p, 0);
    float f = matteLuma != 0 ? luma(mm.rgb) : mm.a;
    if (matteReverse != 0) f = 1.0 - f;
    fragColour = texelFetch(t0, p, 0) * f;
}
#endif
#endif
)GLSL";

} // namespace

// The view points at static storage, so it stays valid for the life of the program and nothing is
// copied. The text does not compile by itself: it has no #version line and no main(), and it
// expects VERTEX_STAGE or FRAGMENT_STAGE plus one ENTRY_ macro to be defined around it. Its std140
// blocks are laid out in 16-byte units, so whoever fills a buffer must keep member order and
// padding: DownU is 32 bytes, a vec2 and two ints, then an int and three floats.
std::string_view shaderSource() { return kSource; }

// Compiles the text and links one program for each pixel entry, stopping at the first failure with
// its message in errorText. Test ok and not the library: when a later program fails, the library
// is already non-null although the set is incomplete. shaderLibrary calls this with the context
// lock held, because compiling needs the context.
GpuShaders buildShaders(std::string_view source)
{
    // Taken before the library is created, so the measured time covers both that step and the
    // linking of all programs. The steady clock does not jump when the system time is changed.
    const auto start = std::chrono::steady_clock::now();
    GpuShaders built;
    // The address of errorText goes into the result itself, so a message written here reaches the
    // caller through the early return without further copying.
    built.library = pelorin::d3d11::ShaderLibrary::create(source, &built.errorText);
    // ok is assigned at the very end, so each early return leaves it at its default and hands back
    // whatever message was written.
    if (built.library.isNull())
        return built;
    // Made once outside the loop, since every program pairs this same vertex entry with a
    // different pixel entry. The vertex stage picks one of four corners by gl_VertexID, so the
    // passes share it and differ in their fragment stage.
    const std::string vertex(kVertexEntry);
    // Asking for each program now brings a compile or link error out here instead of in the middle
    // of a frame. A result of 0 counts as failure and ends the loop, so errorText belongs to the
    // first entry that failed. The names must match the text, where the function drawLayer sits
    // under ENTRY_drawLayer. A pass added to the text but not to kPixelEntries is not tried by
    // this loop.
    for (const std::string_view entry : kPixelEntries)
        if (built.library.getProgram(vertex, std::string(entry), &built.errorText) == 0)
            return built;
    // The cast to a double count of milliseconds keeps fractions: 1500 microseconds become 1.5. A
    // failed build returns earlier and so carries no measured time.
    built.buildMilliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Reached after the library and all listed programs have succeeded, so ok speaks for the whole
    // set.
    built.ok = true;
    // The calls above were all given this string to write to. Clearing it makes a successful
    // result carry an empty message, whatever they left there.
    built.errorText.clear();
    return built;
}

// Gives the shader set for the device's present context, building it on the first request and
// again after the context generation changes. If the set was built under generation 1 and the
// device is now at 2, the numbers differ and a new set is built. The result may be a failed build
// or the no-device placeholder, so callers check ok. Several threads may call this at once.
const GpuShaders& shaderLibrary()
{
    // One library for each context of the device: a context made again after a release has none of the
    // programs of the one before. Earlier libraries stay as objects, as a caller may still refer to one.
    struct Libraries {
        // Guards the list and the decision to build. The quick path at the top of the function
        // does not take it, as it reads just the atomic pointer.
        std::mutex mutex;
        // A list, because adding an element leaves the existing ones where they are. Both the
        // references given to callers and the pointer in current refer to its elements, and a
        // vector would move them when it grows. Nothing is erased here, so the list gains one
        // element for each build.
        std::list<GpuShaders> built; // under the mutex
    };
    // The language makes this initialisation run once even when several threads arrive together.
    // As the object is not destroyed, the destructors of the libraries in it do not run at exit
    // either.
    static Libraries* const libraries = new Libraries; // never destroyed: a render may ask during the exit
    // Points at the latest element of the list, or is null before the first build. The no-device
    // placeholder is not stored here.
    static std::atomic<const GpuShaders*> current{nullptr};
    const pelorin::d3d11::Device* device = pelorin::d3d11::Device::get();
    // The acquire pairs with the release store at the end: a thread that sees the pointer also
    // sees the completely filled GpuShaders behind it, without taking the mutex.
    const GpuShaders* known = current.load(std::memory_order_acquire);
    // The null tests come first because both pointers are dereferenced afterwards. Passes ask for
    // programs often, so the usual case costs one atomic load and a comparison. A differing
    // generation means the stored programs belong to an earlier context, and their names mean
    // nothing in the present one.
    if (device != nullptr && known != nullptr && known->library.generation() == device->generation())
        return *known;
    // The context lock before the mutex, in the order a frame takes them: a pass asks for its program
    // while it holds the lock.
    const pelorin::d3d11::NamesScope scope;
    // Without a context there is nothing to compile into. Returning before the mutex and without
    // touching current lets a later call try again once a device exists.
    if (!scope) {
        // Static so that the returned reference outlives the call. It holds an empty library, ok
        // as false, the message and a time of zero, which callers can handle like any failed
        // build.
        static const GpuShaders none{{}, false, "no OpenGL device", 0.0};
        return none;
    }
    // Held during the whole build, so two threads cannot both add a set for the same context. It
    // is declared after the scope and is therefore released first, the reverse of the order in
    // which the two were taken.
    std::lock_guard<std::mutex> guard(libraries->mutex);
    // Read again because another thread may have finished a build between the first load and this
    // point. The earlier value could be stale and would lead to a second compile.
    known = current.load(std::memory_order_acquire);
    // Compares with the scope's generation, which is that of the context a build would go into.
    // The device pointer read earlier is not used here, since it may have been null at that time.
    if (known != nullptr && known->library.generation() == scope.generation())
        return *known;
    // The temporary result is moved or copied into the list element, and the reference names that
    // element, not the temporary. The element is added even when the build failed, so its
    // errorText can be read through the returned reference.
    const GpuShaders& built = libraries->built.emplace_back(buildShaders(kSource));
    // A failure is not logged here; its text stays in errorText for the caller. The count adds one
    // for the shared vertex shader, so 20 pixel entries would be reported as 21 shaders. The time
    // is rounded to whole milliseconds, 412.6 showing as 413.
    if (built.ok)
        logMessage("GPU (OpenGL): {} shaders compiled in {:.0f} ms", kPixelEntries.size() + 1,
                   built.buildMilliseconds);
    // Stored last, after the element is complete, because quick-path readers may follow the
    // pointer at once. A failed build is published as well, and is given back for as long as its
    // library reports the present generation. The element that current pointed to before stays in
    // the list.
    current.store(&built, std::memory_order_release);
    return built;
}

} // namespace lirvo::gpu
