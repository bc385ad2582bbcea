#include "raster/triangle_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "animation/scene_evaluation.h"
#include "host/host_services.h"
#include "raster/render_context.h"
#include "raster/scanline_fill.h"
#include "raster/truncate.h"

TriangleSetup triangleSetup;

namespace {

constexpr double fadeLow = 0.05000000074505806;   // 0.05f
constexpr double fadeHigh = 0.949999988079071;    // 0.95f
constexpr double snapMargin = 0.1;
constexpr double degenerateDeterminant = 1e-5;

struct Vertex {
    double x, y;       // window coordinates
    double w, u, v;    // 1/z, texels/z
    double camera[3];  // camera-space point
};

// x of the line through a and b at height y.
double lineXAt(const Vertex& a, const Vertex& b, double y)
{
    if (b.x == a.x)
        return a.x;
    return a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
}

double distance(const double* a, const double* b)
{
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void computeLightFade()
{
    const double f = renderContext.fadeLevel;
    double fade = 1.0;
    if (f < fadeLow)
        fade = f / fadeLow;
    if (f > fadeHigh)
        fade = 1.0 - (f - fadeHigh) / fadeLow;
    triangleSetup.lightFade = fade;
}

void computeFlatLight()
{
    const RenderContext& rc = renderContext;
    double l[3] = {rc.lightVector[0], rc.lightVector[1], rc.lightVector[2]};
    if (rc.mirrorX != 0)
        l[0] = -l[0];
    if (rc.mirrorY != 0)
        l[1] = -l[1];
    normaliseVector(l);
    const double* n = triangleSetup.faceNormal;
    double intensity = (l[0] * n[0] + l[1] * n[1] + l[2] * n[2]) * triangleSetup.lightFade;
    if (intensity < 0.0)
        intensity = -intensity;
    intensity = intensity * rc.lightGain;
    for (int k = 0; k < 3; ++k)
        triangleSetup.flatAdd[k] = truncateToInt(rc.lightLevels[k] * intensity);
}

void chooseTexture(const LetterPolygon& polygon, const LetterObject* textureSource)
{
    TriangleSetup& ts = triangleSetup;
    ts.untextured = 1;
    ts.uniformTexel = nullptr;
    ts.texturePixels = nullptr;
    ts.textureWidth = 0;
    ts.textureHeight = 0;
    if (polygon.textureIndex < 0 || textureSource->textures == nullptr)
        return;
    const TextureRecord& texture = textureSource->textures[polygon.textureIndex];
    if (texture.pixels == nullptr || texture.pixels == textureEndMarker)
        return;
    const uint16_t width = static_cast<uint16_t>(texture.width);
    const uint16_t height = static_cast<uint16_t>(texture.height);
    // A texture without texels, or whose file data is too short, has nothing to sample.
    if (width == 0 || height == 0)
        return;
    if (!texturePixelsCover(textureSource, polygon.textureIndex, width, height))
        return;
    ts.untextured = 0;
    ts.texturePixels = texture.pixels;
    ts.textureWidth = width;
    ts.textureHeight = height;
}

void setLeftEdge(const Vertex& from, double slope, double prestep, const double dfdx[3],
                 const double dfdy[3])
{
    TriangleSetup& ts = triangleSetup;
    ts.leftX = from.x + slope * prestep;
    ts.leftSlope = slope;
    ts.leftInvZStep = dfdx[0] * slope + dfdy[0];
    ts.leftUStep = dfdx[1] * slope + dfdy[1];
    ts.leftVStep = dfdx[2] * slope + dfdy[2];
    ts.leftInvZ = from.w + ts.leftInvZStep * prestep;
    ts.leftU = from.u + ts.leftUStep * prestep;
    ts.leftV = from.v + ts.leftVStep * prestep;
}

void setRightEdge(const Vertex& from, double slope, double prestep)
{
    triangleSetup.rightX = from.x + slope * prestep;
    triangleSetup.rightSlope = slope;
}

}  // namespace

void normaliseVector(double* v)
{
    normaliseVectorInline(v);
}

void rotatePolygonNormal(const LetterPolygon& polygon, double* rotated)
{
    const RenderContext& rc = renderContext;
    double normal[6] = {polygon.normal[0], polygon.normal[1], polygon.normal[2], -1.0, -1.0, -1.0};
    rotateAboutY(normal, normal, rc.objectRotY);
    rotateAboutZ(normal, normal, rc.objectRotZ);
    rotateAboutX(normal, normal, rc.objectRotX);
    rotated[0] = normal[0];
    rotated[1] = normal[1];
    rotated[2] = normal[2];
}

int polygonCount(const LetterPolygon* polygons)
{
    int count = 0;
    if (polygons != nullptr)
        while (polygons[count].pointIndex[0] != -1)
            ++count;
    return count;
}

void rotatePolygonNormals(const LetterPolygon* polygons, double* rotated)
{
    const int count = polygonCount(polygons);
    for (int i = 0; i < count; ++i)
        rotatePolygonNormal(polygons[i], rotated + 3 * i);
}

void measurePolygonReach(const LetterPolygon* polygons, PolygonReach* reach)
{
    const int count = polygonCount(polygons);
    for (int i = 0; i < count; ++i) {
        const LetterPolygon& polygon = polygons[i];
        PolygonReach& r = reach[i];
        r = PolygonReach{false, 0.0, 0.0, 0.0, 0.0};
        if (polygon.pointIndex[2] == -1 || polygon.pointIndex[1] == -1)
            continue;
        bool numbers = true;
        for (int k = 0; k < 3; ++k) {
            const float* projected = renderContext.projectedPoints + 3 * polygon.pointIndex[k];
            const double x = projected[0], y = projected[1];
            numbers = numbers && !std::isnan(x) && !std::isnan(y);
            r.minX = k == 0 ? x : std::min(r.minX, x);
            r.maxX = k == 0 ? x : std::max(r.maxX, x);
            r.minY = k == 0 ? y : std::min(r.minY, y);
            r.maxY = k == 0 ? y : std::max(r.maxY, y);
        }
        r.known = numbers;
    }
}

// The rejection of setupTriangleRotated, from the polygon's extreme points:
// the window coordinates are the same differences, and every point is above,
// below, left of (after the snap of x) or right of the window exactly when
// the extreme one is.
bool polygonOutsideWindow(const PolygonReach& r)
{
    const RenderContext& rc = renderContext;
    if (!r.known)
        return false;
    const double windowWidth = rc.windowWidth, windowHeight = rc.windowHeight;
    return r.maxY - rc.windowOriginY < 0.0 || r.minY - rc.windowOriginY > windowHeight ||
           r.maxX - rc.windowOriginX <= -snapMargin || r.minX - rc.windowOriginX > windowWidth;
}

const uint8_t* uniformTexelOf(UniformTexels& cache, int textureIndex, const uint8_t* pixels, uint16_t width,
                              uint16_t height)
{
    if (!cache.known[textureIndex]) {
        const size_t bytes = static_cast<size_t>(width) * height * 4;
        const uint8_t* uniform = pixels;
        for (size_t i = 4; i < bytes && uniform != nullptr; i += 4)
            if (std::memcmp(pixels + i, pixels, 4) != 0)
                uniform = nullptr;
        cache.known[textureIndex] = true;
        cache.texel[textureIndex] = uniform;
    }
    return cache.texel[textureIndex];
}

void drawObject(const LetterPolygon* polygons, const LetterObject* textureSource)
{
    if (polygons == nullptr)
        return;
    UniformTexels uniform{};   // the textures do not change during one draw
    // No depth buffer: the letter's face (textures 1 and 2) first, the rest over it.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; polygons[i].pointIndex[0] != -1; ++i) {
            const LetterPolygon& p = polygons[i];
            const bool face = p.textureIndex == 1 || p.textureIndex == 2;
            if (face == (pass == 0))
                setupTriangleRotated(p, textureSource, nullptr, &uniform);
        }
}

void setupTriangle(const LetterPolygon& polygon, const LetterObject* textureSource)
{
    setupTriangleRotated(polygon, textureSource, nullptr);
}

namespace {

// Steps 3 to 6 of the setup: the polygon's points in window coordinates,
// snapped, unless the window rejects it (false). `snapped` tells whether a
// snap moved a coordinate.
bool windowVertices(const LetterPolygon& polygon, Vertex vertex[3], bool& snapped)
{
    const RenderContext& rc = renderContext;
    snapped = false;
    for (int i = 0; i < 3; ++i) {
        const float* projected = rc.projectedPoints + 3 * polygon.pointIndex[i];
        vertex[i].x = static_cast<double>(projected[0]) - rc.windowOriginX;
        vertex[i].y = static_cast<double>(projected[1]) - rc.windowOriginY;
        if (std::fabs(vertex[i].x) < snapMargin) {
            snapped = snapped || vertex[i].x != 0.0;
            vertex[i].x = 0.0;
        }
    }

    const double windowWidth = rc.windowWidth, windowHeight = rc.windowHeight;
    if (vertex[0].y < 0.0 && vertex[1].y < 0.0 && vertex[2].y < 0.0)
        return false;
    if (vertex[0].y > windowHeight && vertex[1].y > windowHeight && vertex[2].y > windowHeight)
        return false;
    if (vertex[0].x < 0.0 && vertex[1].x < 0.0 && vertex[2].x < 0.0)
        return false;
    if (vertex[0].x > windowWidth && vertex[1].x > windowWidth && vertex[2].x > windowWidth)
        return false;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(vertex[i].y) < snapMargin) {
            snapped = snapped || vertex[i].y != 0.0;
            vertex[i].y = 0.0;
        }
    return true;
}

// Steps 7 to 11: face normal, light fade, flat light and texture, into triangleSetup.
void shadeTriangle(const LetterPolygon& polygon, const LetterObject* textureSource, const double* rotatedNormal)
{
    TriangleSetup& ts = triangleSetup;
    const RenderContext& rc = renderContext;
    // Face normal, rotated like the points and turned towards the camera.
    double normal[3];
    if (rotatedNormal != nullptr) {
        normal[0] = rotatedNormal[0];
        normal[1] = rotatedNormal[1];
        normal[2] = rotatedNormal[2];
    } else {
        rotatePolygonNormal(polygon, normal);
    }
    const double* firstCamera = rc.worldPoints + 3 * polygon.pointIndex[0];
    double towardsFirst[3] = {firstCamera[0], firstCamera[1], firstCamera[2]};
    normaliseVector(towardsFirst);
    if (towardsFirst[0] * normal[0] + towardsFirst[1] * normal[1] + towardsFirst[2] * normal[2] > 0.0) {
        normal[0] = -normal[0];
        normal[1] = -normal[1];
        normal[2] = -normal[2];
    }
    ts.faceNormal[0] = normal[0];
    ts.faceNormal[1] = normal[1];
    ts.faceNormal[2] = normal[2];

    computeLightFade();
    if (rc.flatLighting != 0)
        computeFlatLight();
    chooseTexture(polygon, textureSource);
}

// Step 12: depth and texel attributes and the camera-space point of each vertex.
void vertexAttributes(const LetterPolygon& polygon, Vertex vertex[3])
{
    const TriangleSetup& ts = triangleSetup;
    const RenderContext& rc = renderContext;
    for (int i = 0; i < 3; ++i) {
        Vertex& v = vertex[i];
        const int index = polygon.pointIndex[i];
        const double z = rc.projectedPoints[3 * index + 2];
        v.w = 1.0 / z;
        double u = polygon.uv[2 * i];
        double t = polygon.uv[2 * i + 1];
        if (rc.mirrorX != 0)
            u = 1.0 - u;
        if (rc.mirrorY != 0)
            t = 1.0 - t;
        v.u = static_cast<double>(ts.textureWidth) * u * v.w;
        v.v = t * static_cast<double>(ts.textureHeight) * v.w;
        std::memcpy(v.camera, rc.worldPoints + 3 * index, sizeof v.camera);
    }
}

// Step 13: the vertices in the order P (top), Q, R; `order` gets their list positions.
void sortVertices(Vertex vertex[3], int order[3])
{
    order[0] = 0;
    order[1] = 1;
    order[2] = 2;
    if (vertex[0].y > vertex[1].y) {
        std::swap(vertex[0], vertex[1]);
        std::swap(order[0], order[1]);
    }
    if (vertex[0].y > vertex[2].y) {
        std::swap(vertex[0], vertex[2]);
        std::swap(order[0], order[2]);
    }
    if (vertex[1].y > vertex[2].y) {
        std::swap(vertex[1], vertex[2]);
        std::swap(order[1], order[2]);
    }
}

// Steps 15 to 17 and the choice of the left side and the longest edge: all
// of them from differences of the vertices' coordinates.
void shapeTriangle(const Vertex& p, const Vertex& q, const Vertex& r, TriangleShape& shape)
{
    const double det = (r.x - p.x) * (q.y - p.y) - (q.x - p.x) * (r.y - p.y);
    shape.degenerate = std::fabs(det) < degenerateDeterminant;
    if (shape.degenerate)
        return;

    const double fp[3] = {p.w, p.u, p.v}, fq[3] = {q.w, q.u, q.v}, fr[3] = {r.w, r.u, r.v};
    for (int k = 0; k < 3; ++k) {
        shape.dfdx[k] = ((fr[k] - fp[k]) * (q.y - p.y) - (fq[k] - fp[k]) * (r.y - p.y)) / det;
        shape.dfdy[k] = ((fq[k] - fp[k]) * (r.x - p.x) - (fr[k] - fp[k]) * (q.x - p.x)) / det;
    }

    shape.slopePQ = q.y > p.y ? (q.x - p.x) / (q.y - p.y) : 0.0;
    shape.slopePR = r.y > p.y ? (r.x - p.x) / (r.y - p.y) : 0.0;
    shape.slopeQR = r.y > q.y ? (r.x - q.x) / (r.y - q.y) : 0.0;

    shape.qOnLeft = shape.slopePR > shape.slopePQ;
    if (p.y == q.y)
        shape.qOnLeft = p.x > q.x;
    if (q.y == r.y)
        shape.qOnLeft = r.x > q.x;

    const double lengthPQ = distance(p.camera, q.camera);
    const double lengthQR = distance(q.camera, r.camera);
    const double lengthPR = distance(p.camera, r.camera);
    shape.longestEdge = edgeQR;
    if (lengthPQ > lengthQR && lengthPQ > lengthPR)
        shape.longestEdge = edgePQ;
    else if (lengthPR > lengthPQ && lengthPR > lengthQR)
        shape.longestEdge = edgePR;
}

// Steps 14 and 18 on: rows, presteps, edges and marks, and the fill of both halves.
void fillTriangle(const Vertex& p, const Vertex& q, const Vertex& r, const TriangleShape& shape)
{
    TriangleSetup& ts = triangleSetup;
    ts.invZDx = shape.dfdx[0];
    ts.uDx = shape.dfdx[1];
    ts.vDx = shape.dfdx[2];

    int32_t rowP = truncateToInt(p.y), rowQ = truncateToInt(q.y), rowR = truncateToInt(r.y);
    if (rowP < 0) rowP = 0;
    if (rowQ < 0) rowQ = 0;
    if (rowR < 0) rowR = 0;

    switch (shape.longestEdge) {
    case edgePQ: ts.longOnRight = q.x > lineXAt(p, r, q.y); break;
    case edgePR: ts.longOnRight = lineXAt(p, r, q.y) > q.x; break;
    case edgeQR: ts.longOnRight = q.y == r.y ? 0 : lineXAt(q, r, p.y) > p.x; break;
    }

    const double prestepP = 1.0 - (p.y - rowP);
    const double prestepQ = 1.0 - (q.y - rowQ);
    const int32_t upperRestrict = shape.longestEdge == edgePQ || shape.longestEdge == edgePR;
    const int32_t lowerRestrict = shape.longestEdge == edgePR || shape.longestEdge == edgeQR;

    if (!shape.qOnLeft) {
        setLeftEdge(p, shape.slopePR, prestepP, shape.dfdx, shape.dfdy);
        if (rowP < rowQ) {
            setRightEdge(p, shape.slopePQ, prestepP);
            ts.bottomMarkWidth = truncateToInt(std::fabs(shape.slopeQR * prestepQ) + 1.0);
            ts.restrictMarks = upperRestrict;
            fillRows(p.y, rowQ);
        }
        if (rowQ < rowR) {
            setRightEdge(q, shape.slopeQR, prestepQ);
            ts.restrictMarks = lowerRestrict;
            fillRows(q.y, rowR);
        }
    } else {
        setRightEdge(p, shape.slopePR, prestepP);
        if (rowP < rowQ) {
            setLeftEdge(p, shape.slopePQ, prestepP, shape.dfdx, shape.dfdy);
            ts.bottomMarkWidth = 0;
            ts.restrictMarks = upperRestrict;
            fillRows(p.y, rowQ);
        }
        if (rowQ < rowR) {
            setLeftEdge(q, shape.slopeQR, prestepQ, shape.dfdx, shape.dfdy);
            ts.restrictMarks = lowerRestrict;
            fillRows(q.y, rowR);
        }
    }
}

// Steps 7 on, from the window's vertices.
void setupInWindow(const LetterPolygon& polygon, const LetterObject* textureSource, const double* rotatedNormal,
                   UniformTexels* uniform, Vertex vertex[3])
{
    shadeTriangle(polygon, textureSource, rotatedNormal);
    TriangleSetup& ts = triangleSetup;
    if (uniform != nullptr && ts.untextured == 0)
        ts.uniformTexel =
            uniformTexelOf(*uniform, polygon.textureIndex, ts.texturePixels, ts.textureWidth, ts.textureHeight);
    vertexAttributes(polygon, vertex);
    int order[3];
    sortVertices(vertex, order);
    TriangleShape shape;
    shapeTriangle(vertex[0], vertex[1], vertex[2], shape);
    if (shape.degenerate)
        return;
    fillTriangle(vertex[0], vertex[1], vertex[2], shape);
}

// A coordinate from which subtracting a whole window origin of magnitude up
// to 2^20 is exact in double: a float of magnitude 2^-9 or more has its last
// bit at 2^-32 or above, and the difference stays below 2^21, within 53 bits.
// (Zero is left out, so that no difference of prepared points is a zero whose
// sign a shift would change.)
bool shiftsExactly(float coordinate)
{
    const float magnitude = std::fabs(coordinate);
    return magnitude >= 0x1p-9f && magnitude <= 0x1p20f;
}

constexpr int32_t largestExactOrigin = 1 << 20;

// Steps 1 to 6, the same for every setup: false when the polygon draws nothing here.
bool beginSetup(const LetterPolygon& polygon, Vertex vertex[3], bool& snapped)
{
    triangleSetup.bottomMarkWidth = 0;
    if (polygon.pointIndex[2] == -1 || polygon.pointIndex[1] == -1)
        return false;
    if (renderContext.inPreview == 0)
        opChkAbort();
    return windowVertices(polygon, vertex, snapped);
}

}  // namespace

void setupTriangleRotated(const LetterPolygon& polygon, const LetterObject* textureSource,
                          const double* rotatedNormal, UniformTexels* uniform)
{
    Vertex vertex[3];
    bool snapped;
    if (!beginSetup(polygon, vertex, snapped))
        return;
    setupInWindow(polygon, textureSource, rotatedNormal, uniform, vertex);
}

void prepareTriangle(const LetterPolygon& polygon, const LetterObject* textureSource, const double* rotatedNormal,
                     PreparedTriangle& prepared, UniformTexels* uniform)
{
    const RenderContext& rc = renderContext;
    prepared.exact = polygon.pointIndex[2] != -1 && polygon.pointIndex[1] != -1;
    if (!prepared.exact)
        return;
    // The raw projected points, unshifted and unsnapped.
    Vertex vertex[3];
    for (int i = 0; i < 3; ++i) {
        const float* projected = rc.projectedPoints + 3 * polygon.pointIndex[i];
        prepared.exact = prepared.exact && shiftsExactly(projected[0]) && shiftsExactly(projected[1]);
        vertex[i].x = projected[0];
        vertex[i].y = projected[1];
    }
    if (!prepared.exact)
        return;
    const TriangleSetup saved = triangleSetup;
    shadeTriangle(polygon, textureSource, rotatedNormal);
    std::memcpy(prepared.faceNormal, triangleSetup.faceNormal, sizeof prepared.faceNormal);
    prepared.lightFade = triangleSetup.lightFade;
    std::memcpy(prepared.flatAdd, triangleSetup.flatAdd, sizeof prepared.flatAdd);
    prepared.untextured = triangleSetup.untextured;
    prepared.texturePixels = triangleSetup.texturePixels;
    prepared.textureWidth = triangleSetup.textureWidth;
    prepared.textureHeight = triangleSetup.textureHeight;
    prepared.uniformTexel = uniform != nullptr && prepared.untextured == 0
                                ? uniformTexelOf(*uniform, polygon.textureIndex, prepared.texturePixels,
                                                 prepared.textureWidth, prepared.textureHeight)
                                : nullptr;
    vertexAttributes(polygon, vertex);
    int order[3];
    sortVertices(vertex, order);
    for (int k = 0; k < 3; ++k) {
        prepared.order[k] = static_cast<uint8_t>(order[k]);
        prepared.w[k] = vertex[k].w;
        prepared.u[k] = vertex[k].u;
        prepared.v[k] = vertex[k].v;
    }
    shapeTriangle(vertex[0], vertex[1], vertex[2], prepared.shape);
    triangleSetup = saved;
}

// The setup of a prepared polygon in the current window. Where the window
// shifts every point exactly and snaps none, the vertices' differences, and
// with them their order and everything computed from them, are those of the
// unshifted points: the prepared values are the ones the setup would compute.
void setupPreparedTriangle(const LetterPolygon& polygon, const LetterObject* textureSource,
                           const double* rotatedNormal, const PreparedTriangle& prepared)
{
    TriangleSetup& ts = triangleSetup;
    const RenderContext& rc = renderContext;
    Vertex vertex[3];
    bool snapped;
    if (!beginSetup(polygon, vertex, snapped))
        return;
    const bool originExact = std::abs(rc.windowOriginX) <= largestExactOrigin &&
                             std::abs(rc.windowOriginY) <= largestExactOrigin;
    if (!prepared.exact || snapped || !originExact) {
        setupInWindow(polygon, textureSource, rotatedNormal, nullptr, vertex);
        return;
    }

    std::memcpy(ts.faceNormal, prepared.faceNormal, sizeof ts.faceNormal);
    ts.lightFade = prepared.lightFade;
    if (rc.flatLighting != 0)
        std::memcpy(ts.flatAdd, prepared.flatAdd, sizeof ts.flatAdd);
    ts.untextured = prepared.untextured;
    ts.texturePixels = prepared.texturePixels;
    ts.textureWidth = prepared.textureWidth;
    ts.textureHeight = prepared.textureHeight;
    ts.uniformTexel = prepared.uniformTexel;
    if (prepared.shape.degenerate)
        return;
    Vertex sorted[3];
    for (int k = 0; k < 3; ++k) {
        const Vertex& from = vertex[prepared.order[k]];
        sorted[k].x = from.x;
        sorted[k].y = from.y;
        sorted[k].w = prepared.w[k];
        sorted[k].u = prepared.u[k];
        sorted[k].v = prepared.v[k];
    }
    fillTriangle(sorted[0], sorted[1], sorted[2], prepared.shape);
}

bool texturePixelsCover(const LetterObject* object, int textureIndex, uint16_t width, uint16_t height)
{
    // Slot k holds the k-th texture read from the file until the renderer
    // points it at a buffer of its own, which is sized for its texture.
    if (textureIndex >= maxFileTextures)
        return true;
    const uint8_t* filePixels = object->filePixels[textureIndex];
    if (filePixels == nullptr || object->textures[textureIndex].pixels != filePixels)
        return true;
    return object->filePixelBytes[textureIndex] >= uint64_t{width} * height * 4;
}
