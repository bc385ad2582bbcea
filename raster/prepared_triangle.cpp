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

// Whether the fill of the triangle (sorted vertices P, Q, R in window
// coordinates) draws no pixel of the window, found without running it.
// Window row r draws only where its span, the triangle's two edges taken at
// y = r + 1 (the presteps and steps of the fill), holds a column c with
// trunc(left) <= c < trunc(right) inside the window: so its right end lies at
// 1 or more and its left end below the width, and the triangle holds a point
// of [1, W] x [1, H]. A triangle that lies apart from that rectangle widened
// by a quarter pixel, along an axis or across one of its edges, therefore
// draws nothing. Only where the edges' rounding and this test's stay far
// below the quarter pixel: coordinates within 2^24, slopes within 2^20,
// columns from 0 on, and for an edge, the third vertex a quarter pixel off it.
bool drawsNothingInWindow(const Vertex v[3], const TriangleShape& shape) {
    const RenderContext& rc = renderContext;
    constexpr double margin = 0.25, largest = 0x1p24, steepest = 0x1p20;
    if (!(rc.clipLeft >= 0.0f)) return false;
    for (int k = 0; k < 3; ++k)
        if (!(std::fabs(v[k].x) <= largest && std::fabs(v[k].y) <= largest)) return false;
    if (!(std::fabs(shape.slopePQ) <= steepest && std::fabs(shape.slopePR) <= steepest &&
          std::fabs(shape.slopeQR) <= steepest))
        return false;
    const double left = 1.0 - margin, right = static_cast<double>(rc.windowWidth) + margin;
    const double top = 1.0 - margin, bottom = static_cast<double>(rc.windowHeight) + margin;
    const double minX = std::min({v[0].x, v[1].x, v[2].x}), maxX = std::max({v[0].x, v[1].x, v[2].x});
    const double minY = std::min({v[0].y, v[1].y, v[2].y}), maxY = std::max({v[0].y, v[1].y, v[2].y});
    if (maxX < left || minX > right || maxY < top || minY > bottom) return true;
    const double cornerX[4] = {left, right, left, right}, cornerY[4] = {top, top, bottom, bottom};
    for (int e = 0; e < 3; ++e) {
        const Vertex &a = v[e], &b = v[(e + 1) % 3], &c = v[(e + 2) % 3];
        const double dx = b.x - a.x, dy = b.y - a.y;
        auto side = [&](double x, double y) { return dx * (y - a.y) - dy * (x - a.x); };
        const double inside = side(c.x, c.y);
        // |inside| / (|dx| + |dy|) is at most the third vertex's distance from the edge.
        if (!(std::fabs(inside) > margin * (std::fabs(dx) + std::fabs(dy)))) continue;
        bool apart = true;
        for (int k = 0; k < 4 && apart; ++k) {
            const double corner = side(cornerX[k], cornerY[k]);
            apart = inside > 0.0 ? corner < 0.0 : corner > 0.0;
        }
        if (apart) return true;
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

    static_cast<TriangleShading&>(triangleSetup) = prepared.shading;
    if (prepared.shape.degenerate) return;
    Vertex sorted[3];
    for (int k = 0; k < 3; ++k) {
        const Vertex& from = vertex[prepared.order[k]];
        sorted[k].x = from.x;
        sorted[k].y = from.y;
        sorted[k].w = prepared.w[k];
        sorted[k].u = prepared.u[k];
        sorted[k].v = prepared.v[k];
    }
    if (drawsNothingInWindow(sorted, prepared.shape)) return;
    fillTriangle(sorted[0], sorted[1], sorted[2], prepared.shape);
}
