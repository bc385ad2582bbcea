// The steps of the polygon setup that its two ways share: the full setup of
// triangle_setup.cpp and the edge pass's prepared setup of
// prepared_triangle.cpp. Only the raster's own files include this header.
#pragma once

#include <cstdint>

#include "assets/letter_object.h"
#include "raster/triangle_setup.h"

constexpr double snapMargin = 0.1;

struct Vertex {
    double x, y;       // window coordinates
    double w, u, v;    // 1/z, texels/z
    double camera[3];  // camera-space point
};

// What the setup computes from the differences of a triangle's vertices:
// gradients, edge slopes, the side of the middle vertex and the longest edge.
enum LongestEdge { edgePQ, edgePR, edgeQR };
struct TriangleShape {
    bool degenerate;
    double dfdx[3], dfdy[3];  // of 1/z, u/z, v/z
    double slopePQ, slopePR, slopeQR;
    bool qOnLeft;
    LongestEdge longestEdge;
};

// The polygon's normal turned with the slot's rotations (three doubles).
void rotatePolygonNormal(const LetterPolygon& polygon, double* rotated);
const uint8_t* uniformTexelOf(UniformTexels& cache, int textureIndex, const uint8_t* pixels, uint16_t width,
                              uint16_t height);

// Steps 1 to 6: skips a polygon without three points, polls the host, and
// places the points in the window, snapped; false when the polygon draws
// nothing here. `snapped` tells whether a snap moved a coordinate.
bool placeInWindow(const LetterPolygon& polygon, Vertex vertex[3], bool& snapped);
// Steps 7 to 11: face normal (`rotatedNormal` may be null: it is rotated
// here), light fade, flat light and texture; `uniformTexels`, when given,
// finds whether the texture is one texel throughout.
void shadeTriangle(const LetterPolygon& polygon, const LetterObject* textureSource, const double* rotatedNormal,
                   UniformTexels* uniformTexels, TriangleShading& shading);
// Step 12: depth and texel attributes and the camera-space point of each vertex.
void vertexAttributes(const LetterPolygon& polygon, const TriangleShading& shading, Vertex vertex[3]);
// Step 13: the vertices in the order P (top), Q, R; `order` gets their list positions.
void sortVertices(Vertex vertex[3], int order[3]);
// Steps 15 to 17 and the choice of the left side and the longest edge.
void shapeTriangle(const Vertex& p, const Vertex& q, const Vertex& r, TriangleShape& shape);
// Steps 14 and 18 on: rows, presteps, edges and marks, and the fill of both
// halves. The fill reads the process-wide triangleSetup, so these steps and
// placeInWindow write there; its shading must be in place.
void fillTriangle(const Vertex& p, const Vertex& q, const Vertex& r, const TriangleShape& shape);
// Steps 7 on, from the points placeInWindow gave.
void setupFromWindowVertices(const LetterPolygon& polygon, const LetterObject* textureSource,
                             const double* rotatedNormal, UniformTexels* uniformTexels, Vertex vertex[3]);
