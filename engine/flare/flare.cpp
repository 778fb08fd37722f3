/*
 * Loads a lens flare from a text file and, each frame, turns the camera's view of the sun into a
 * fading chain of sprites and a fog wash towards white. Reading fills the elements and the fade
 * and glare settings, and sets loaded last; updating, drawing, applying the glare and tinting do
 * nothing special without it. The update writes the view dot, its eighth power, the sun's screen
 * position and the level, which the drawing and glare code then use, so it must run first in a
 * frame. The sun offset and direction come from the caller, and one line-of-sight function serves
 * all flares.
 */
#include "engine/flare/flare.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>

#include "engine/cameras/cameras.h"
#include "engine/collision/collision.h"
#include "engine/core/debug.h"
#include "engine/core/device.h"
#include "engine/frames/frames.h"
#include "engine/images/images.h"
#include "engine/rasters/rasters.h"
#include "engine/streams/streams.h"
#include "engine/textures/textures.h"

namespace {

constexpr float kAxisLength = 800.0f;              // pixels of the reference screen per axis factor
constexpr float kReferenceWidth = 0.000625f;       // 1 / 1600
constexpr float kReferenceHeight = 0.00083333335f; // 1 / 1200
constexpr float kScreenMargin = 0.3f; // the sun counts as in view this far beyond the edges
// At or below this camera depth the fallback projection in the update is skipped, which keeps zero
// and negative depths out of its division.
constexpr float kMinimumDepth = 0.01f;
constexpr uint32_t kGlareFogColour = 0xFFFFFFEEu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Never null, because the setter turns null into the default; the update calls it without a check.
BaLensFlareLineOfSightFunction gLineOfSight = _baLensFlareWorldLineOfSight;

BaDebugHandler* debugEntry() {
    return BaDebugHandlerGet(0);
}

// ---------------------------------------------------------------- file lines

struct FlareFile {
    // Borrowed: BaLensFlareRead opens and closes it.
    BaFileHandle handle;
    const char* name;
    int32_t lineNumber;
    // A line with its end, one more character to tell an overlong line,
    // and the terminator.
    char line[baLENSFLARELINELENGTH + 3];
};

void refuse(const FlareFile& file, const char* reason) {
    BaDebugPrint(debugEntry(), "Lens flare %s refused: line %d %s", file.name, int(file.lineNumber),
                 reason);
}

// The next line without its end; false (with a message) when there is none
// or it is too long.
bool nextLine(FlareFile& file, std::string_view* text) {
    // Raised before the read, so lines count from 1 and a missing line is reported under its own
    // number.
    ++file.lineNumber;
    BaFileSystem* fs = BaFileSystemGet();
    if (!fs->ReadLine || !fs->ReadLine(file.handle, file.line, uint32_t(sizeof file.line))) {
        refuse(file, "is missing");
        return false;
    }
    size_t length = std::strlen(file.line);
    // The line feed goes first and then the carriage return, so both kinds of line end work. The
    // longest allowed line with both fills the 82-byte buffer exactly: 79 + 2 + the terminator.
    if (length > 0 && file.line[length - 1] == '\n')
        --length;
    if (length > 0 && file.line[length - 1] == '\r')
        --length;
    if (length > size_t(baLENSFLARELINELENGTH)) {
        refuse(file, "is longer than 79 characters");
        return false;
    }
    *text = std::string_view(file.line, length);
    // The view points into file.line, so it and the fields cut from it hold only until the next
    // call.
    return true;
}

// Compares with fixed characters, so neither the locale nor a negative char value affects the
// result.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Splits off the next whitespace-separated field; false when none is left.
bool nextField(std::string_view* text, std::string_view* field) {
    // From " 0.5 64" the field becomes "0.5" and the text keeps " 64", ready for the next call.
    // When only whitespace is left, both arguments stay as they were.
    size_t start = 0;
    while (start < text->size() && isSpace((*text)[start]))
        ++start;
    size_t end = start;
    while (end < text->size() && !isSpace((*text)[end]))
        ++end;
    if (end == start)
        return false;
    *field = text->substr(start, end - start);
    text->remove_prefix(end);
    return true;
}

// A field that is one whole finite number (C locale; a leading '+' allowed).
bool parseFloat(std::string_view field, float* value) {
    // from_chars does not accept a leading '+', so it is dropped here. The second check refuses
    // "+-1", which would otherwise pass as -1.
    if (!field.empty() && field[0] == '+') {
        field.remove_prefix(1);
        if (!field.empty() && field[0] == '-')
            return false;
    }
    const char* end = field.data() + field.size();
    float v = 0.0f;
    auto [stop, error] = std::from_chars(field.data(), end, v);
    // The stop check refuses trailing characters as in "1.5x"; the finite check refuses "inf" and
    // "nan", which from_chars accepts. The value is written only on success.
    if (error != std::errc() || stop != end || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

bool parseInt(std::string_view field, int32_t* value) {
    if (!field.empty() && field[0] == '+') {
        field.remove_prefix(1);
        if (!field.empty() && field[0] == '-')
            return false;
    }
    const char* end = field.data() + field.size();
    int32_t v = 0;
    auto [stop, error] = std::from_chars(field.data(), end, v);
    // "3.5" stops at the point and is refused, and a number beyond 32 bits gives an error.
    if (error != std::errc() || stop != end)
        return false;
    *value = v;
    return true;
}

// A header line: its first field is a number.
bool headerFloat(FlareFile& file, const char* what, float* value) {
    std::string_view text, field;
    if (!nextLine(file, &text))
        return false;
    // nextLine has already reported a missing or overlong line, so only a bad field is reported
    // here.
    if (!nextField(&text, &field) || !parseFloat(field, value)) {
        refuse(file, what);
        return false;
    }
    return true;
}

// One element line: axis factor, size, alpha, texture name, mask name.
bool readElement(FlareFile& file, BaLensFlareElement* element) {
    std::string_view text;
    if (!nextLine(file, &text))
        return false;
    // The fields are views into the line buffer, which stays valid because no further line is read
    // in this function.
    std::string_view fields[5];
    for (std::string_view& f : fields) {
        if (!nextField(&text, &f)) {
            refuse(file, "does not hold axis factor, size, alpha, texture name and mask name");
            return false;
        }
    }
    float factor = 0.0f, size = 0.0f, alpha = 0.0f;
    if (!parseFloat(fields[0], &factor) || !parseFloat(fields[1], &size) ||
        !parseFloat(fields[2], &alpha)) {
        refuse(file, "has a field that is not a number");
        return false;
    }
    const float distance = kAxisLength * factor;
    // A factor of 0.5 gives a distance of 400 and a term of 160000. A finite factor can still
    // overflow when squared: 1e17 leads to about 6.4e39, beyond a float, so the term itself is
    // checked.
    const float term = distance * distance;
    if (!std::isfinite(term)) {
        refuse(file, "has an axis factor out of range");
        return false;
    }
    if (size < 0.0f) {
        refuse(file, "has a negative size");
        return false;
    }
    // Keeps the alpha byte computed below within 0 to 255. NaN was already refused by parseFloat,
    // so plain comparisons are enough.
    if (alpha < 0.0f || alpha > 1.0f) {
        refuse(file, "has an alpha outside 0 to 1");
        return false;
    }
    // The fields are at most 79 characters: the line buffer is long enough.
    char name[baLENSFLARELINELENGTH + 1], maskName[baLENSFLARELINELENGTH + 1];
    // A view has no terminator, while the texture functions take C strings, so both names are
    // copied and ended.
    std::memcpy(name, fields[3].data(), fields[3].size());
    name[fields[3].size()] = '\0';
    std::memcpy(maskName, fields[4].data(), fields[4].size());
    maskName[fields[4].size()] = '\0';
    if (!_baTextureNameIsPlain(name) || !_baTextureNameIsPlain(maskName)) {
        refuse(file, "names a texture that is not a plain name");
        return false;
    }
    // The last step that can fail. Anything refused earlier has loaded nothing, and a texture
    // loaded here is always stored in the element, where releaseElements can find it.
    BaTexture* texture = BaTextureRead(name, maskName);
    if (!texture) {
        refuse(file, "names a texture that cannot be read");
        return false;
    }
    element->texture = texture;
    element->size = size;
    // Squaring loses the sign, so it is put back: a factor of -0.5 is stored as -160000.
    element->axisTerm = factor < 0.0f ? -term : term;
    element->colour = (uint32_t(BaFloatToInt(alpha * 255.0f)) << 24) | 0x00FFFFFFu;
    return true;
}

// Only forgets the texture pointers; destroying textures is left to releaseElements.
void clearElements(BaLensFlare* flare) {
    for (BaLensFlareElement& e : flare->elements)
        e = BaLensFlareElement{};
    flare->elementCount = 0;
}

// Forgets the elements read so far; the textures that no dictionary took
// belong to nobody else and are destroyed.
void releaseElements(BaLensFlare* flare, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        BaTexture* texture = flare->elements[i].texture;
        if (!texture || texture->dictionary)
            continue;
        // Several elements may share a texture. If elements 0 and 2 do, both pointers are cleared
        // at i = 0, so i = 2 is skipped and the texture is neither touched after its destruction
        // nor destroyed twice.
        for (int32_t j = i; j < count; ++j)
            if (flare->elements[j].texture == texture)
                flare->elements[j].texture = nullptr;
        BaTextureDestroy(texture);
    }
    clearElements(flare);
}

void closeFile(BaFileHandle handle) {
    BaFileSystem* fs = BaFileSystemGet();
    if (fs->Close)
        fs->Close(handle);
}

// Depth, reciprocal depth and specular stay as set here. Drawing rewrites position, texture
// coordinates and colour for each element.
void prepareQuad(BaLensFlare* flare) {
    static const float kCorners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i) {
        BaScreenVertex& v = flare->quad[i];
        v = BaScreenVertex{};
        v.z = 1.0f;
        v.rhw = 1.0f;
        v.colour = kWhite;
        v.specular = kWhite;
        v.u = kCorners[i][0];
        v.v = kCorners[i][1];
    }
}

float glareOf(const BaLensFlare* flare) {
    if (!flare || !flare->loaded)
        return 0.0f;
    // With level 1, view dot 8 of 0.43 and strength 2 the product is 0.86; strength 3 would give
    // 1.29 and is held to 1. The test below is written as "not above 0" so that NaN also ends as
    // 0.
    const float g = flare->level * flare->viewDot8 * flare->glareStrength;
    // A strength beyond 1 (or below 0) from the file would push colours
    // and the fog byte out of their range.
    if (!(g > 0.0f))
        return 0.0f;
    return g < 1.0f ? g : 1.0f;
}

void setState(int32_t state, intptr_t value) {
    BaDeviceGetBlock()->RenderStateSet(state, value);
}

} // namespace

// ---------------------------------------------------------------- reading

int BaLensFlareRead(BaLensFlare* flare, const char* name) {
    if (!flare)
        return 0;
    // Cleared before anything can fail, so that each early return leaves a flare the per-frame
    // functions ignore.
    flare->loaded = 0;
    clearElements(flare);
    if (!name)
        return 1;
    BaFileSystem* fs = BaFileSystemGet();
    // A file system without an Open function is handled like a file that cannot be opened: there
    // is no flare, but that is no error.
    BaFileHandle handle = fs->Open ? fs->Open(fs, name, baFILEREAD, baFILETEXT) : nullptr;
    if (!handle)
        return 1;

    FlareFile file{handle, name, 0, {}};
    float fadeTime = 0.0f, glare = 0.0f;
    int32_t count = 0;
    // Each step runs only while ok holds, so the first bad line gives the one message and later
    // lines are not read out of step.
    bool ok = headerFloat(file, "holds no fade time", &fadeTime);
    // Zero must not pass, since the fade rate is computed by dividing by this value.
    if (ok && !(fadeTime > 0.0f)) {
        refuse(file, "holds a fade time that is not above 0");
        ok = false;
    }
    ok = ok && headerFloat(file, "holds no glare strength", &glare);
    if (ok) {
        std::string_view text, field;
        ok = nextLine(file, &text);
        // The count bounds the loop that writes into the fixed element array, so its range is
        // checked before any element is read.
        if (ok && (!nextField(&text, &field) || !parseInt(field, &count))) {
            refuse(file, "holds no element count");
            ok = false;
        } else if (ok && (count < 1 || count > baLENSFLAREMAXELEMENTS)) {
            refuse(file, "holds an element count outside 1 to 16");
            ok = false;
        }
    }
    if (!ok) {
        closeFile(handle);
        return 0;
    }
    flare->fadeRate = 1.0f / fadeTime;
    flare->glareStrength = glare;

    int32_t read = 0;
    // read counts the completed elements, so after a failure it is exactly the number
    // releaseElements has to go through.
    while (read < count && readElement(file, &flare->elements[read]))
        ++read;
    closeFile(handle);
    if (read < count) {
        // The fog of an earlier flare would otherwise remain, because applying the glare does
        // nothing for a flare that is not loaded.
        BaLensFlareGlareReset(flare);
        releaseElements(flare, read);
        return 0;
    }
    flare->elementCount = count;
    // Starting from 0 makes a newly read flare fade in rather than appear at full strength.
    flare->level = 0.0f;
    prepareQuad(flare);
    flare->loaded = 1;
    return 1;
}

// ---------------------------------------------------------------- line of sight

int _baLensFlareWorldLineOfSight(BaWorld* world, const BaVector* start, const BaVector* end) {
    if (!world)
        return 1;
    // A hit means blocked, so the sense is inverted here: 1 tells the caller the way is clear.
    // Atomics are searched only when no polygon was hit.
    if (BaWorldIntersectLine(world, start, end, nullptr, nullptr))
        return 0;
    const BaLine line{*start, *end};
    return BaWorldFindAtomicOnLine(world, &line) ? 0 : 1;
}

int BaLensFlareSetLineOfSight(BaLensFlareLineOfSightFunction function) {
    gLineOfSight = function ? function : _baLensFlareWorldLineOfSight;
    return 1;
}

BaLensFlareLineOfSightFunction BaLensFlareGetLineOfSight() {
    return gLineOfSight;
}

// ---------------------------------------------------------------- update

void BaLensFlareUpdate(BaLensFlare* flare, BaCamera* camera, float timeStep) {
    if (!flare || !flare->loaded || !camera || !camera->object.frame || !camera->raster)
        return;
    const BaMatrix* m = BaFrameGetWorldMatrix(camera->object.frame);
    const BaVector p = m->pos;
    const BaVector& s = flare->sunDirection;
    const float dot = m->at.x * s.x + m->at.y * s.y + m->at.z * s.z;
    // Three squarings give the eighth power, which concentrates the glare around the sun: a view
    // dot of 0.9 gives about 0.43, while 0.5 gives only about 0.004.
    const float dot2 = dot * dot;
    const float dot4 = dot2 * dot2;
    flare->viewDot = dot;
    flare->viewDot8 = dot4 * dot4;

    bool hidden = dot < 0.0f;
    if (!hidden) {
        const BaVector sun = {p.x + flare->sunOffset.x, p.y + flare->sunOffset.y,
                              p.z + flare->sunOffset.z};
        // Tested only when the sun is not behind the camera. The segment runs to the offset point,
        // so objects beyond that point do not hide the sun.
        hidden = !gLineOfSight(camera->object.world, &p, &sun);
    }

    const float width = float(camera->raster->width), height = float(camera->raster->height);
    BaPipelineSetViewTransform(BaPipelineGetCamera());
    // Points on one ray from the camera share a screen position under perspective, so one unit
    // along the direction stands in for the distant sun.
    const BaVector point = {p.x + s.x, p.y + s.y, p.z + s.z};
    BaVector cameraPoint{}, screenPoint{};
    if (BaPipelineTransformPoint(&point, &cameraPoint, &screenPoint, nullptr) == 0) {
        flare->sunScreen[0] = screenPoint.x;
        flare->sunScreen[1] = screenPoint.y;
    } else if (cameraPoint.z > kMinimumDepth) {
        // When the transform does not report success, the position is projected by hand, so a sun
        // just outside the screen still has one. A camera point with x 0.6 at depth 0.5 on a 640
        // pixel wide raster gives 768.
        flare->sunScreen[0] = cameraPoint.x / cameraPoint.z * width;
        flare->sunScreen[1] = cameraPoint.y / cameraPoint.z * height;
    }
    const float x = flare->sunScreen[0], y = flare->sunScreen[1];
    // On a 640 pixel wide raster the sun counts as in view from -192 to 832. Negating the inside
    // test makes a NaN position hidden too.
    if (!(x >= -kScreenMargin * width && x <= (1.0f + kScreenMargin) * width &&
          y >= -kScreenMargin * height && y <= (1.0f + kScreenMargin) * height))
        hidden = true;

    // A step that is not a positive number changes nothing (and keeps NaN
    // out of the level).
    const float step = timeStep > 0.0f ? flare->fadeRate * timeStep : 0.0f;
    // A fade time of 2 seconds gives a rate of 0.5, so a step of 0.1 seconds moves the level by
    // 0.05. Both ends are clamped, so a long step cannot overshoot.
    if (hidden) {
        flare->level -= step;
        if (!(flare->level > 0.0f))
            flare->level = 0.0f;
    } else {
        flare->level += step;
        if (!(flare->level < 1.0f))
            flare->level = 1.0f;
    }
}

// ---------------------------------------------------------------- render

void BaLensFlareRender(BaLensFlare* flare, BaCamera* camera) {
    if (!flare || !flare->loaded || !(flare->level > 0.0f) || !camera || !camera->raster)
        return;
    BaDevice* device = BaDeviceGetBlock();

    static const int32_t kStates[] = {baRENDERSTATETEXTURERASTER,  baRENDERSTATEZENABLE,
                                      baRENDERSTATESHADEMODE,      baRENDERSTATEZWRITEENABLE,
                                      baRENDERSTATESPECULARENABLE, baRENDERSTATEVERTEXALPHA};
    constexpr int kStateCount = int(sizeof kStates / sizeof kStates[0]);
    intptr_t saved[kStateCount] = {};
    bool known[kStateCount] = {};
    // A state the device does not report stays marked unknown and is not restored, since its saved
    // entry would be a mere 0.
    for (int i = 0; i < kStateCount; ++i)
        known[i] = device->RenderStateGet(kStates[i], &saved[i]) == 1;

    // The sprites are overlays at a fixed depth, so they must neither be hidden by the scene's
    // depths nor write their own.
    setState(baRENDERSTATEZENABLE, 0);
    setState(baRENDERSTATEZWRITEENABLE, 0);
    setState(baRENDERSTATEVERTEXALPHA, 1);
    // Flat shading is enough because the four vertices of a quad get the same colour.
    setState(baRENDERSTATESHADEMODE, baSHADEMODEFLAT);
    setState(baRENDERSTATESPECULARENABLE, 0);

    const int32_t rasterWidth = camera->raster->width, rasterHeight = camera->raster->height;
    const float W = float(rasterWidth), H = float(rasterHeight);
    const float sunX = flare->sunScreen[0], sunY = flare->sunScreen[1];
    // Points from the sun to the raster's centre and is then brought to unit length, so r below
    // counts directly in pixels.
    BaVector axis = {W * 0.5f - sunX, H * 0.5f - sunY, 0.0f};
    BaVectorNormalise(&axis, &axis);
    // Relates sprite sizes to the reference screen: a raster of 800 x 600 gives 0.5 both ways.
    const float scaleX = W * kReferenceWidth, scaleY = H * kReferenceHeight;
    // Rounding can push the dot slightly above 1; the clamp keeps the factor from going negative.
    // Looking straight at the sun gives 0, which gathers the elements on it.
    const float along = flare->viewDot < 1.0f ? 1.0f - flare->viewDot : 0.0f;
    static const uint16_t kFan[4] = {1, 2, 3, 0};

    bool drawn = false;
    const int32_t count =
        flare->elementCount < baLENSFLAREMAXELEMENTS ? flare->elementCount : baLENSFLAREMAXELEMENTS;
    for (int32_t i = 0; i < count; ++i) {
        const BaLensFlareElement& e = flare->elements[i];
        if (!e.texture || !e.texture->raster)
            continue;
        // With a view dot of 0.75 and an axis factor of 0.5 this is 0.25 x 160000 = 40000, whose
        // root places the element 200 pixels from the sun.
        const float product = along * e.axisTerm;
        float r = BaSqrt(&product);
        if (e.axisTerm < 0.0f)
            r = -r;
        const float cx = sunX + axis.x * r, cy = sunY + axis.y * r;
        // The texture's full width is used as half the quad's width. A 64 pixel texture with size
        // 1, level 0.5 and scale 0.5 gives 16, so a quad 32 pixels wide. Elements therefore grow
        // and shrink as the flare fades.
        const float halfWidth = float(e.texture->raster->width) * e.size * flare->level * scaleX;
        const float halfHeight = float(e.texture->raster->height) * e.size * flare->level * scaleY;

        if (cx + halfWidth <= 0.0f || cx - halfWidth >= W || cy + halfHeight <= 0.0f ||
            cy - halfHeight >= H) {
            // The order in the file matters here: later elements are not drawn even if they would
            // lie on the raster.
            if (drawn)
                break;
            continue;
        }

        // Edges in 64 bits: a huge element saturates the conversions.
        int64_t left = BaFloatToInt(cx - halfWidth), top = BaFloatToInt(cy - halfHeight);
        const int64_t width = BaFloatToInt(2.0f * halfWidth),
                      height = BaFloatToInt(2.0f * halfHeight);
        // At a low level the size can convert to 0, which would divide by zero in the clipping
        // below.
        if (width <= 0 || height <= 0)
            continue;
        // Taken before the left and top edges are clipped, so that the far edges and the full
        // width and height stay those of the whole sprite.
        int64_t right = left + width, bottom = top + height;
        float u0 = 0.0f, u1 = 1.0f, v0 = 0.0f, v1 = 1.0f;
        // Each cut edge moves its texture coordinate by the share removed, so the picture is
        // cropped and not squeezed. A left of -10 with width 40 gives u0 = 0.25; a right of 650 on
        // a 640 raster gives u1 = 0.75.
        if (left < 0) {
            u0 = float(-left) / float(width);
            left = 0;
        }
        if (right > rasterWidth) {
            u1 = 1.0f - float(right - rasterWidth) / float(width);
            right = rasterWidth;
        }
        if (top < 0) {
            v0 = float(-top) / float(height);
            top = 0;
        }
        if (bottom > rasterHeight) {
            v1 = 1.0f - float(bottom - rasterHeight) / float(height);
            bottom = rasterHeight;
        }

        setState(baRENDERSTATETEXTURERASTER, reinterpret_cast<intptr_t>(e.texture->raster));
        BaScreenVertex* q = flare->quad;
        const float l = float(left), rt = float(right), t = float(top), b = float(bottom);
        // Vertices run right top, right bottom, left bottom, left top. kFan starts at the second
        // and follows the outline round, so changing the order here means changing the indices
        // too.
        q[0].x = rt, q[0].y = t, q[0].u = u1, q[0].v = v0;
        q[1].x = rt, q[1].y = b, q[1].u = u1, q[1].v = v1;
        q[2].x = l, q[2].y = b, q[2].u = u0, q[2].v = v1;
        q[3].x = l, q[3].y = t, q[3].u = u0, q[3].v = v0;
        for (int k = 0; k < 4; ++k)
            q[k].colour = e.colour;
        device->DrawIndexedPrimitive(baPRIMITIVETRIANGLEFAN, q, 4, kFan, 4);
        drawn = true;
    }

    for (int i = kStateCount - 1; i >= 0; --i)
        if (known[i])
            setState(kStates[i], saved[i]);
}

// ---------------------------------------------------------------- glare

void BaLensFlareGlareApply(BaLensFlare* flare) {
    if (!flare || !flare->loaded)
        return;
    const float g = glareOf(flare);
    BaPipelineDisableFog();
    // Follows the pipeline's disable call, so that this setting is the one left standing when the
    // scene is drawn.
    setState(baRENDERSTATEFOGENABLE, 1);
    setState(baRENDERSTATEFOGCOLOUR, intptr_t(kGlareFogColour));
    // The byte runs against the glare: g of 0 gives 255, 0.2 gives 204 and 1 gives 0. glareOf
    // holds g within 0 to 1, so the result fits a byte.
    BaPipelineSetConstantFog(uint8_t(255 - BaFloatToInt(g * 255.0f)));
}

// The parameter is unnamed because the glare lives in the pipeline's fog state and not in the
// flare.
void BaLensFlareGlareReset(BaLensFlare*) {
    BaPipelineDisableFog();
    BaPipelineSetConstantFog(255);
}

void BaLensFlareTint(const BaLensFlare* flare, BaColour* out, const BaColour* colour) {
    if (!out || !colour)
        return;
    if (!flare || !flare->loaded) {
        *out = *colour;
        return;
    }
    const float g = glareOf(flare);
    const auto towardsWhite = [g](uint8_t c) {
        // A channel of 100 with g of 0.25 becomes 75 + 63.75 = 138.75, stored as 138.
        return uint8_t(float(c) * (1.0f - g) + 255.0f * g);
    };
    // Copied before the first write, so that the input stays intact when out and colour are the
    // same object.
    const BaColour in = *colour;
    out->red = towardsWhite(in.red);
    out->green = towardsWhite(in.green);
    out->blue = towardsWhite(in.blue);
    out->alpha = 255;
}
