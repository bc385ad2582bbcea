// The edge pass's way through the polygon setup: it draws the same scene in
// many small windows, so what the setup of a polygon computes the same in
// every window is prepared once, and a polygon that a window cannot reach is
// passed by without its setup.
#pragma once

#include <cstdint>

#include "assets/letter_object.h"
#include "raster/triangle_setup.h"
#include "raster/triangle_setup_internal.h"

int polygonCount(const LetterPolygon* polygons);
// Every face normal of a polygon list rotated once (three doubles a polygon, in list order).
void rotatePolygonNormals(const LetterPolygon* polygons, double* rotated);

// Where a polygon's three points lie on the screen, from the projected
// points: a window wholly beside them is one whose polygon setup rejects the
// polygon, so repeated renders of one slot in small windows can pass it by.
struct PolygonReach {
    bool known;  // false: fewer than three points, or a coordinate that is not a number
    double minX, maxX, minY, maxY;
};
void measurePolygonReach(const LetterPolygon* polygons, PolygonReach* reach);
// True when the setup would reject the polygon in the current window.
bool polygonOutsideWindow(const PolygonReach& reach);

// The part of a polygon's setup that is the same in every window of an edge
// pass: computed once from the unshifted projected points, and used in a
// window wherever subtracting the window's origin is exact and snaps no point
// (elsewhere the window gets the full setup).
// What tells, in a window, that the fill of the triangle would draw nothing
// there: the edges across which the triangle can be told apart from the
// window (their differences are those of every window), and for each the
// corner of the window that lies farthest towards the triangle.
struct MissTest {
    bool usable;  // false: slopes too steep for the test
    int edges;
    struct Edge {
        uint8_t from;  // the edge runs from this sorted vertex by (dx, dy)
        double dx, dy;
        bool inside;  // the triangle lies where dx (y - y0) - dy (x - x0) is positive
        bool rightColumn, bottomRow;
    } edge[3];
};

struct PreparedTriangle {
    bool exact;  // false: every window sets the polygon up in full
    TriangleShading shading;
    uint8_t order[3];         // list positions of P, Q and R
    double w[3], u[3], v[3];  // of P, Q and R
    TriangleShape shape;
    MissTest miss;
};
// `uniformTexels`, when given, finds the one-texel textures.
void prepareTriangle(const LetterPolygon& polygon, const LetterObject* textureSource, const double* rotatedNormal,
                     PreparedTriangle& prepared, UniformTexels* uniformTexels = nullptr);
// setupTriangle in the current window, with the prepared values where they hold.
void setupPreparedTriangle(const LetterPolygon& polygon, const LetterObject* textureSource, const double* rotatedNormal,
                           const PreparedTriangle& prepared);
