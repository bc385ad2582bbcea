#include "raster/prepared_triangle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "raster/render_context.h"
#include "raster/triangle_setup_internal.h"

namespace {

// A coordinate from which subtracting a whole window origin of magnitude up
// to 2^20 is exact in double: a float of magnitude 2^-9 or more has its last
// bit at 2^-32 or above, and the difference stays below 2^21, within 53 bits.
// (Zero is left out, so that no difference of prepared points is a zero whose
// sign a shift would change.)
bool shiftsExactly(float coordinate) {
    const float magnitude = std::fabs(coordinate);
    return magnitude >= 0x1p-9f && magnitude <= 0x1p20f;
}

constexpr int32_t largestExactOrigin = 1 << 20;

// A window row r draws only where its span, the triangle's two edges taken
// at y = r + 1 (the presteps and steps of the fill), holds a column c with
// trunc(left) <= c < trunc(right) inside the window: so its right end lies at
// 1 or more and its left end below the width, and the triangle holds a point
// of [1, W] x [1, H]. A triangle that lies apart from that rectangle widened
// by a quarter pixel, along an axis or across one of its edges, therefore
// draws nothing there. The test holds where the rounding of the fill's edges
// and of the test stays far below the quarter pixel: window coordinates
// within 2^21 (the prepared points and origins are within 2^20), slopes
// within 2^20, columns from 0 on, and for an edge, the third vertex a
// quarter pixel or more off it.
constexpr double missMargin = 0.25;

void prepareMissTest(const Vertex v[3], const TriangleShape& shape, MissTest& miss) {
    constexpr double steepest = 0x1p20;
    miss.edges = 0;
    miss.usable = !shape.degenerate && std::fabs(shape.slopePQ) <= steepest && std::fabs(shape.slopePR) <= steepest &&
                  std::fabs(shape.slopeQR) <= steepest;
    if (!miss.usable) return;
    for (int e = 0; e < 3; ++e) {
        const Vertex &a = v[e], &b = v[(e + 1) % 3], &c = v[(e + 2) % 3];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double inside = dx * (c.y - a.y) - dy * (c.x - a.x);
        // |inside| / (|dx| + |dy|) is at most the third vertex's distance from the edge.
        if (!(std::fabs(inside) > missMargin * (std::fabs(dx) + std::fabs(dy)))) continue;
        MissTest::Edge& edge = miss.edge[miss.edges++];
        edge.from = static_cast<uint8_t>(e);
        edge.dx = dx;
        edge.dy = dy;
        edge.inside = inside > 0.0;
        // The corner where dx (y - y0) - dy (x - x0) is largest towards the inside.
        edge.bottomRow = edge.inside ? dx > 0.0 : dx < 0.0;
        edge.rightColumn = edge.inside ? dy < 0.0 : dy > 0.0;
    }
}

// Whether the fill of the triangle (sorted vertices in window coordinates)
// would draw no pixel of the window.
bool drawsNothingInWindow(const Vertex v[3], const MissTest& miss) {
    const RenderContext& rc = renderContext;
    if (!miss.usable || !(rc.clipLeft >= 0.0f)) return false;
    const double left = 1.0 - missMargin, right = static_cast<double>(rc.windowWidth) + missMargin;
    const double top = 1.0 - missMargin, bottom = static_cast<double>(rc.windowHeight) + missMargin;
    if ((v[0].x < left && v[1].x < left && v[2].x < left) || (v[0].x > right && v[1].x > right && v[2].x > right) ||
        (v[0].y < top && v[1].y < top && v[2].y < top) || (v[0].y > bottom && v[1].y > bottom && v[2].y > bottom))
        return true;
    for (int e = 0; e < miss.edges; ++e) {
        const MissTest::Edge& edge = miss.edge[e];
        const Vertex& a = v[edge.from];
        const double x = edge.rightColumn ? right : left, y = edge.bottomRow ? bottom : top;
        const double corner = edge.dx * (y - a.y) - edge.dy * (x - a.x);
        if (edge.inside ? corner < 0.0 : corner > 0.0) return true;
    }
    return false;
}

}  // namespace

int polygonCount(const LetterPolygon* polygons) {
    int count = 0;
    if (polygons != nullptr)
        while (polygons[count].pointIndex[0] != -1) ++count;
    return count;
}

void rotatePolygonNormals(const LetterPolygon* polygons, double* rotated) {
    const int count = polygonCount(polygons);
    for (int i = 0; i < count; ++i) rotatePolygonNormal(polygons[i], rotated + 3 * i);
}

void measurePolygonReach(const LetterPolygon* polygons, PolygonReach* reach) {
    const int count = polygonCount(polygons);
    for (int i = 0; i < count; ++i) {
        const LetterPolygon& polygon = polygons[i];
        PolygonReach& r = reach[i];
        r = PolygonReach{false, 0.0, 0.0, 0.0, 0.0};
        if (polygon.pointIndex[2] == -1 || polygon.pointIndex[1] == -1) continue;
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

// The rejection of placeInWindow, from the polygon's extreme points: the
// window coordinates are the same differences, and every point is above,
// below, left of (after the snap of x) or right of the window exactly when
// the extreme one is.
bool polygonOutsideWindow(const PolygonReach& r) {
    const RenderContext& rc = renderContext;
    if (!r.known) return false;
    const double windowWidth = rc.windowWidth, windowHeight = rc.windowHeight;
    return r.maxY - rc.windowOriginY < 0.0 || r.minY - rc.windowOriginY > windowHeight ||
           r.maxX - rc.windowOriginX <= -snapMargin || r.minX - rc.windowOriginX > windowWidth;
}

void prepareTriangle(const LetterPolygon& polygon, const LetterObject* textureSource, const double* rotatedNormal,
                     PreparedTriangle& prepared, UniformTexels* uniformTexels) {
    const RenderContext& rc = renderContext;
    prepared.exact = polygon.pointIndex[2] != -1 && polygon.pointIndex[1] != -1;
    if (!prepared.exact) return;
    // The raw projected points, unshifted and unsnapped.
    Vertex vertex[3];
    for (int i = 0; i < 3; ++i) {
        const float* projected = rc.projectedPoints + 3 * polygon.pointIndex[i];
        prepared.exact = prepared.exact && shiftsExactly(projected[0]) && shiftsExactly(projected[1]);
        vertex[i].x = projected[0];
        vertex[i].y = projected[1];
    }
    if (!prepared.exact) return;
    prepared.shading = TriangleShading{};
    shadeTriangle(polygon, textureSource, rotatedNormal, uniformTexels, prepared.shading);
    vertexAttributes(polygon, prepared.shading, vertex);
    int order[3];
    sortVertices(vertex, order);
    for (int k = 0; k < 3; ++k) {
        prepared.order[k] = static_cast<uint8_t>(order[k]);
        prepared.w[k] = vertex[k].w;
        prepared.u[k] = vertex[k].u;
        prepared.v[k] = vertex[k].v;
    }
    shapeTriangle(vertex[0], vertex[1], vertex[2], prepared.shape);
    prepareMissTest(vertex, prepared.shape, prepared.miss);
}

// Where the window shifts every point exactly and snaps none, the vertices'
// differences, and with them their order and everything computed from them,
// are those of the unshifted points: the prepared values are the ones the
// setup would compute.
void setupPreparedTriangle(const LetterPolygon& polygon, const LetterObject* textureSource, const double* rotatedNormal,
                           const PreparedTriangle& prepared) {
    const RenderContext& rc = renderContext;
    Vertex vertex[3];
    bool snapped;
    if (!placeInWindow(polygon, vertex, snapped)) return;
    const bool originExact =
        std::abs(rc.windowOriginX) <= largestExactOrigin && std::abs(rc.windowOriginY) <= largestExactOrigin;
    if (!prepared.exact || snapped || !originExact) {
        setupFromWindowVertices(polygon, textureSource, rotatedNormal, nullptr, vertex);
        return;
    }

    Vertex sorted[3];
    for (int k = 0; k < 3; ++k) {
        const Vertex& from = vertex[prepared.order[k]];
        sorted[k].x = from.x;
        sorted[k].y = from.y;
    }
    // A window the fill would draw nothing in is passed by before any setup.
    if (drawsNothingInWindow(sorted, prepared.miss)) return;
    static_cast<TriangleShading&>(triangleSetup) = prepared.shading;
    if (prepared.shape.degenerate) return;
    for (int k = 0; k < 3; ++k) {
        sorted[k].w = prepared.w[k];
        sorted[k].u = prepared.u[k];
        sorted[k].v = prepared.v[k];
    }
    fillTriangle(sorted[0], sorted[1], sorted[2], prepared.shape);
}
