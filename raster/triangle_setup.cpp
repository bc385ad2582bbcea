/*
 * Draws letter polygons one triangle at a time. Each triangle's projected points are placed in the
 * window, and the triangle is dropped when all three lie past the same window side. It is then
 * shaded: the face normal is turned toward the camera, the fade is applied, flat light is
 * optional, and a texture is chosen. Next it gets perspective attributes, is sorted by y, and is
 * split at its middle vertex into an upper and a lower half that fillRows draws. Edges, gradients
 * and mark settings are written into the shared triangleSetup just before each fillRows call.
 * drawObject walks a polygon list that ends at pointIndex[0] == -1, in two passes that share one
 * uniform-texel cache.
 */
#include "raster/triangle_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "animation/scene_evaluation.h"
#include "host/host_services.h"
#include "raster/render_context.h"
#include "raster/scanline_fill.h"
#include "raster/triangle_setup_internal.h"
#include "raster/truncate.h"

TriangleSetup triangleSetup;

namespace {

constexpr double fadeLow = 0.05000000074505806;  // 0.05f
constexpr double fadeHigh = 0.949999988079071;   // 0.95f
constexpr double degenerateDeterminant = 1e-5;

// x of the line through a and b at height y.
double lineXAt(const Vertex& a, const Vertex& b, double y) {
    // A vertical line has the same x at every height, so a.x is returned without dividing.
    if (b.x == a.x) return a.x;
    return a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
}

double distance(const double* a, const double* b) {
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void computeLightFade(TriangleShading& shading) {
    const double f = renderContext.fadeLevel;
    double fade = 1.0;
    // Fade ramps up over the first fadeLow of the level and down over the last; for example f =
    // 0.025 gives 0.5 and f = 0.975 gives 1 - 0.025/0.05 = 0.5. Levels in between keep 1.
    if (f < fadeLow) fade = f / fadeLow;
    if (f > fadeHigh) fade = 1.0 - (f - fadeHigh) / fadeLow;
    shading.lightFade = fade;
}

void computeFlatLight(TriangleShading& shading) {
    const RenderContext& rc = renderContext;
    double l[3] = {rc.lightVector[0], rc.lightVector[1], rc.lightVector[2]};
    if (rc.mirrorX != 0) l[0] = -l[0];
    if (rc.mirrorY != 0) l[1] = -l[1];
    normaliseVector(l);
    const double* n = shading.faceNormal;
    double intensity = (l[0] * n[0] + l[1] * n[1] + l[2] * n[2]) * shading.lightFade;
    // Both faces of a polygon are lit equally, so a negative cosine is mirrored. For example,
    // cosine -0.5, fade 1, gain 2 and level 100 give flatAdd 100.
    if (intensity < 0.0) intensity = -intensity;
    intensity = intensity * rc.lightGain;
    for (int k = 0; k < 3; ++k) shading.flatAdd[k] = truncateToInt(rc.lightLevels[k] * intensity);
}

void chooseTexture(const LetterPolygon& polygon, const LetterObject* textureSource, TriangleShading& shading) {
    // Everything is reset first, so each early return below leaves the triangle untextured, with
    // zero size.
    shading.untextured = 1;
    shading.uniformTexel = nullptr;
    shading.texturePixels = nullptr;
    shading.textureWidth = 0;
    shading.textureHeight = 0;
    if (polygon.textureIndex < 0 || textureSource->textures == nullptr) return;
    const TextureRecord& texture = textureSource->textures[polygon.textureIndex];
    if (texture.pixels == nullptr || texture.pixels == textureEndMarker) return;
    // The record's size is narrowed to 16 bits, and these narrowed values are what the coverage
    // check and the uv scaling see.
    const uint16_t width = static_cast<uint16_t>(texture.width);
    const uint16_t height = static_cast<uint16_t>(texture.height);
    // A texture without texels, or whose file data is too short, has nothing to sample.
    if (width == 0 || height == 0) return;
    if (!texturePixelsCover(textureSource, polygon.textureIndex, width, height)) return;
    shading.untextured = 0;
    shading.texturePixels = texture.pixels;
    shading.textureWidth = width;
    shading.textureHeight = height;
}

void setLeftEdge(TriangleSetup& setup, const Vertex& from, double slope, double prestep, const double dfdx[3],
                 const double dfdy[3]) {
    // The edge is evaluated prestep rows below the vertex. For example, vertex y 3.25 on row 3
    // gives prestep 0.75, which is the start of row 4.
    setup.leftX = from.x + slope * prestep;
    setup.leftSlope = slope;
    // Moving one row down this edge shifts x by slope, so each attribute changes by dfdx*slope +
    // dfdy per row.
    setup.leftInvZStep = dfdx[0] * slope + dfdy[0];
    setup.leftUStep = dfdx[1] * slope + dfdy[1];
    setup.leftVStep = dfdx[2] * slope + dfdy[2];
    setup.leftInvZ = from.w + setup.leftInvZStep * prestep;
    setup.leftU = from.u + setup.leftUStep * prestep;
    setup.leftV = from.v + setup.leftVStep * prestep;
}

void setRightEdge(TriangleSetup& setup, const Vertex& from, double slope, double prestep) {
    setup.rightX = from.x + slope * prestep;
    setup.rightSlope = slope;
}

// Steps 3 to 6: the polygon's points in window coordinates, snapped, unless
// the window rejects it (false).
bool windowVertices(const LetterPolygon& polygon, Vertex vertex[3], bool& snapped) {
    const RenderContext& rc = renderContext;
    snapped = false;
    for (int i = 0; i < 3; ++i) {
        const float* projected = rc.projectedPoints + 3 * polygon.pointIndex[i];
        vertex[i].x = static_cast<double>(projected[0]) - rc.windowOriginX;
        vertex[i].y = static_cast<double>(projected[1]) - rc.windowOriginY;
        // x is snapped before the rejection tests, and y only after them, so an x within
        // snapMargin of zero counts as inside while y is still tested unsnapped.
        if (std::fabs(vertex[i].x) < snapMargin) {
            // snapped becomes true only when a nonzero coordinate was actually moved to zero.
            snapped = snapped || vertex[i].x != 0.0;
            vertex[i].x = 0.0;
        }
    }

    const double windowWidth = rc.windowWidth, windowHeight = rc.windowHeight;
    // A triangle is rejected only when all three points lie past the same side. One that straddles
    // a corner stays, even if it covers no pixel.
    if (vertex[0].y < 0.0 && vertex[1].y < 0.0 && vertex[2].y < 0.0) return false;
    if (vertex[0].y > windowHeight && vertex[1].y > windowHeight && vertex[2].y > windowHeight) return false;
    if (vertex[0].x < 0.0 && vertex[1].x < 0.0 && vertex[2].x < 0.0) return false;
    if (vertex[0].x > windowWidth && vertex[1].x > windowWidth && vertex[2].x > windowWidth) return false;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(vertex[i].y) < snapMargin) {
            snapped = snapped || vertex[i].y != 0.0;
            vertex[i].y = 0.0;
        }
    return true;
}

}  // namespace

void normaliseVector(double* v) { normaliseVectorInline(v); }

void rotatePolygonNormal(const LetterPolygon& polygon, double* rotated) {
    const RenderContext& rc = renderContext;
    double normal[6] = {polygon.normal[0], polygon.normal[1], polygon.normal[2], -1.0, -1.0, -1.0};
    rotateAboutY(normal, normal, rc.objectRotY);
    rotateAboutZ(normal, normal, rc.objectRotZ);
    rotateAboutX(normal, normal, rc.objectRotX);
    rotated[0] = normal[0];
    rotated[1] = normal[1];
    rotated[2] = normal[2];
}

const uint8_t* uniformTexelOf(UniformTexels& cache, int textureIndex, const uint8_t* pixels, uint16_t width,
                              uint16_t height) {
    // Each texture index is examined at most once per cache. The result is a pointer to the first
    // texel when every texel matches it, and nullptr otherwise. For example, a 2x2 texture
    // compares byte offsets 4, 8 and 12 with offset 0, and a 1x1 texture is uniform without any
    // comparison.
    if (!cache.known[textureIndex]) {
        const size_t bytes = static_cast<size_t>(width) * height * 4;
        const uint8_t* uniform = pixels;
        for (size_t i = 4; i < bytes && uniform != nullptr; i += 4)
            if (std::memcmp(pixels + i, pixels, 4) != 0) uniform = nullptr;
        cache.known[textureIndex] = true;
        cache.texel[textureIndex] = uniform;
    }
    return cache.texel[textureIndex];
}

void drawObject(const LetterPolygon* polygons, const LetterObject* textureSource) {
    if (polygons == nullptr) return;
    UniformTexels uniform{};  // the textures do not change during one draw
    // No depth buffer: the letter's face (textures 1 and 2) first, the rest over it.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; polygons[i].pointIndex[0] != -1; ++i) {
            const LetterPolygon& p = polygons[i];
            const bool face = p.textureIndex == 1 || p.textureIndex == 2;
            if (face == (pass == 0)) setupTriangle(p, textureSource, &uniform);
        }
}

void setupTriangle(const LetterPolygon& polygon, const LetterObject* textureSource, UniformTexels* uniformTexels) {
    Vertex vertex[3];
    // The snap flag is not used on this path, and passing nullptr for the normal makes shading
    // rotate it afresh.
    bool snapped;
    if (!placeInWindow(polygon, vertex, snapped)) return;
    setupFromWindowVertices(polygon, textureSource, nullptr, uniformTexels, vertex);
}

bool placeInWindow(const LetterPolygon& polygon, Vertex vertex[3], bool& snapped) {
    // Cleared before any rejection, so a rejected or incomplete polygon leaves no bottom mark
    // width behind.
    triangleSetup.bottomMarkWidth = 0;
    // A polygon whose second or third point index is -1 has no triangle to draw.
    if (polygon.pointIndex[2] == -1 || polygon.pointIndex[1] == -1) return false;
    if (renderContext.inPreview == 0) opChkAbort();
    return windowVertices(polygon, vertex, snapped);
}

void shadeTriangle(const LetterPolygon& polygon, const LetterObject* textureSource, const double* rotatedNormal,
                   UniformTexels* uniformTexels, TriangleShading& shading) {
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
    // towardsFirst runs from the camera origin to the first point, so a positive dot product means
    // the normal faces away and must be flipped.
    if (towardsFirst[0] * normal[0] + towardsFirst[1] * normal[1] + towardsFirst[2] * normal[2] > 0.0) {
        normal[0] = -normal[0];
        normal[1] = -normal[1];
        normal[2] = -normal[2];
    }
    shading.faceNormal[0] = normal[0];
    shading.faceNormal[1] = normal[1];
    shading.faceNormal[2] = normal[2];

    computeLightFade(shading);
    // flatAdd is only written when flat lighting is on; otherwise it keeps whatever the shared
    // setup held.
    if (rc.flatLighting != 0) computeFlatLight(shading);
    chooseTexture(polygon, textureSource, shading);
    if (uniformTexels != nullptr && shading.untextured == 0)
        shading.uniformTexel = uniformTexelOf(*uniformTexels, polygon.textureIndex, shading.texturePixels,
                                              shading.textureWidth, shading.textureHeight);
}

void vertexAttributes(const LetterPolygon& polygon, const TriangleShading& shading, Vertex vertex[3]) {
    const RenderContext& rc = renderContext;
    for (int i = 0; i < 3; ++i) {
        Vertex& v = vertex[i];
        const int index = polygon.pointIndex[i];
        const double z = rc.projectedPoints[3 * index + 2];
        // u and v are premultiplied by 1/z so that they interpolate linearly in screen space. For
        // example, u = 0.25, width 64 and z = 2 give v.u = 8.
        v.w = 1.0 / z;
        double u = polygon.uv[2 * i];
        double t = polygon.uv[2 * i + 1];
        // Mirroring flips the texture coordinate, matching the light vector flip in
        // computeFlatLight.
        if (rc.mirrorX != 0) u = 1.0 - u;
        if (rc.mirrorY != 0) t = 1.0 - t;
        v.u = static_cast<double>(shading.textureWidth) * u * v.w;
        v.v = t * static_cast<double>(shading.textureHeight) * v.w;
        std::memcpy(v.camera, rc.worldPoints + 3 * index, sizeof v.camera);
    }
}

void sortVertices(Vertex vertex[3], int order[3]) {
    order[0] = 0;
    order[1] = 1;
    order[2] = 2;
    // Three compare-and-swaps leave y ascending, so p is the top vertex and r the bottom. Equal y
    // keeps input order, and order records each slot's original index.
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

void shapeTriangle(const Vertex& p, const Vertex& q, const Vertex& r, TriangleShape& shape) {
    // det is twice the signed screen area. The gradients below solve the plane through the three
    // attribute values by Cramer's rule, so a near-zero det would make them blow up.
    const double det = (r.x - p.x) * (q.y - p.y) - (q.x - p.x) * (r.y - p.y);
    shape.degenerate = std::fabs(det) < degenerateDeterminant;
    if (shape.degenerate) return;

    const double fp[3] = {p.w, p.u, p.v}, fq[3] = {q.w, q.u, q.v}, fr[3] = {r.w, r.u, r.v};
    for (int k = 0; k < 3; ++k) {
        shape.dfdx[k] = ((fr[k] - fp[k]) * (q.y - p.y) - (fq[k] - fp[k]) * (r.y - p.y)) / det;
        shape.dfdy[k] = ((fq[k] - fp[k]) * (r.x - p.x) - (fr[k] - fp[k]) * (q.x - p.x)) / det;
    }

    // Slopes are dx per row. A horizontal edge gets slope 0, and its half covers no rows.
    shape.slopePQ = q.y > p.y ? (q.x - p.x) / (q.y - p.y) : 0.0;
    shape.slopePR = r.y > p.y ? (r.x - p.x) / (r.y - p.y) : 0.0;
    shape.slopeQR = r.y > q.y ? (r.x - q.x) / (r.y - q.y) : 0.0;

    // At equal rows, PR lying further right than PQ puts q on the left. Flat tops and flat bottoms
    // compare x directly instead.
    shape.qOnLeft = shape.slopePR > shape.slopePQ;
    if (p.y == q.y) shape.qOnLeft = p.x > q.x;
    if (q.y == r.y) shape.qOnLeft = r.x > q.x;

    // Lengths are measured between camera-space points, not in the window. Ties fall back to edge
    // QR.
    const double lengthPQ = distance(p.camera, q.camera);
    const double lengthQR = distance(q.camera, r.camera);
    const double lengthPR = distance(p.camera, r.camera);
    shape.longestEdge = edgeQR;
    if (lengthPQ > lengthQR && lengthPQ > lengthPR)
        shape.longestEdge = edgePQ;
    else if (lengthPR > lengthPQ && lengthPR > lengthQR)
        shape.longestEdge = edgePR;
}

void fillTriangle(const Vertex& p, const Vertex& q, const Vertex& r, const TriangleShape& shape) {
    TriangleSetup& ts = triangleSetup;
    ts.invZDx = shape.dfdx[0];
    ts.uDx = shape.dfdx[1];
    ts.vDx = shape.dfdx[2];

    // Rows below zero are clamped, so a half that starts above the window begins at row 0.
    int32_t rowP = truncateToInt(p.y), rowQ = truncateToInt(q.y), rowR = truncateToInt(r.y);
    if (rowP < 0) rowP = 0;
    if (rowQ < 0) rowQ = 0;
    if (rowR < 0) rowR = 0;

    switch (shape.longestEdge) {
    case edgePQ:
        ts.longOnRight = q.x > lineXAt(p, r, q.y);
        break;
    case edgePR:
        ts.longOnRight = lineXAt(p, r, q.y) > q.x;
        break;
    case edgeQR:
        // With a flat bottom, QR has no height to extend to p.y, so longOnRight is 0.
        ts.longOnRight = q.y == r.y ? 0 : lineXAt(q, r, p.y) > p.x;
        break;
    }

    const double prestepP = 1.0 - (p.y - rowP);
    const double prestepQ = 1.0 - (q.y - rowQ);
    // The upper half uses edges PQ and PR and the lower half uses QR and PR. Marks are restricted
    // in a half only when the longest edge is one of its two.
    const int32_t upperRestrict = shape.longestEdge == edgePQ || shape.longestEdge == edgePR;
    const int32_t lowerRestrict = shape.longestEdge == edgePR || shape.longestEdge == edgeQR;

    // With q on the right, the left edge PR spans both halves and is seeded once, and only the
    // right edge changes at q. Otherwise the left edge, which carries the attributes, is re-seeded
    // from q.
    if (!shape.qOnLeft) {
        setLeftEdge(ts, p, shape.slopePR, prestepP, shape.dfdx, shape.dfdy);
        // A half whose start and end rows are equal, such as a flat top, is skipped entirely.
        if (rowP < rowQ) {
            setRightEdge(ts, p, shape.slopePQ, prestepP);
            // For example, slopeQR 2 and prestepQ 0.5 give a width of truncate(1 + 1) = 2.
            ts.bottomMarkWidth = truncateToInt(std::fabs(shape.slopeQR * prestepQ) + 1.0);
            ts.restrictMarks = upperRestrict;
            fillRows(p.y, rowQ);
        }
        if (rowQ < rowR) {
            setRightEdge(ts, q, shape.slopeQR, prestepQ);
            ts.restrictMarks = lowerRestrict;
            fillRows(q.y, rowR);
        }
    } else {
        setRightEdge(ts, p, shape.slopePR, prestepP);
        if (rowP < rowQ) {
            setLeftEdge(ts, p, shape.slopePQ, prestepP, shape.dfdx, shape.dfdy);
            ts.bottomMarkWidth = 0;
            ts.restrictMarks = upperRestrict;
            fillRows(p.y, rowQ);
        }
        if (rowQ < rowR) {
            setLeftEdge(ts, q, shape.slopeQR, prestepQ, shape.dfdx, shape.dfdy);
            ts.restrictMarks = lowerRestrict;
            fillRows(q.y, rowR);
        }
    }
}

void setupFromWindowVertices(const LetterPolygon& polygon, const LetterObject* textureSource,
                             const double* rotatedNormal, UniformTexels* uniformTexels, Vertex vertex[3]) {
    // Shading must come first, because vertexAttributes scales uv by the chosen texture's size. A
    // degenerate triangle still leaves this shading in triangleSetup.
    shadeTriangle(polygon, textureSource, rotatedNormal, uniformTexels, triangleSetup);
    vertexAttributes(polygon, triangleSetup, vertex);
    int order[3];
    sortVertices(vertex, order);
    TriangleShape shape;
    shapeTriangle(vertex[0], vertex[1], vertex[2], shape);
    if (shape.degenerate) return;
    fillTriangle(vertex[0], vertex[1], vertex[2], shape);
}

bool texturePixelsCover(const LetterObject* object, int textureIndex, uint16_t width, uint16_t height) {
    // Slot k holds the k-th texture read from the file until the renderer
    // points it at a buffer of its own, which is sized for its texture.
    if (textureIndex >= maxFileTextures) return true;
    const uint8_t* filePixels = object->filePixels[textureIndex];
    if (filePixels == nullptr || object->textures[textureIndex].pixels != filePixels) return true;
    // The product is formed in 64 bits; 65535 * 65535 * 4 exceeds the 32-bit range.
    return object->filePixelBytes[textureIndex] >= uint64_t{width} * height * 4;
}
