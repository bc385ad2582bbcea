// Polygon setup: drawing order, rejection, light, texture choice, gradients,
// edges and edge-mark rules of one triangle.
#pragma once

#include <cstdint>

#include "assets/letter_object.h"

struct TriangleSetup {
    double faceNormal[3];
    double lightFade;
    int32_t flatAdd[3];
    int32_t untextured;
    const uint8_t* texturePixels;
    uint16_t textureWidth;
    uint16_t textureHeight;
    // Non-null when every texel of the texture is this one: each sample is then this texel.
    const uint8_t* uniformTexel;
    double invZDx, uDx, vDx;
    double leftX, leftSlope;
    double leftInvZ, leftU, leftV;
    double leftInvZStep, leftUStep, leftVStep;
    double rightX, rightSlope;
    int32_t restrictMarks;
    int32_t longOnRight;
    int32_t bottomMarkWidth;
};

extern TriangleSetup triangleSetup;

void drawObject(const LetterPolygon* polygons, const LetterObject* textureSource);
void setupTriangle(const LetterPolygon& polygon, const LetterObject* textureSource);

// Repeated renders of one slot, as the edge pass makes them, rotate every
// face normal once (three doubles a polygon, in list order).
int polygonCount(const LetterPolygon* polygons);
void rotatePolygonNormal(const LetterPolygon& polygon, double* rotated);
void rotatePolygonNormals(const LetterPolygon* polygons, double* rotated);
// Where a polygon's three points lie on the screen, from the projected
// points: a window wholly beside them is one whose polygon setup rejects the
// polygon, so repeated renders of one slot in small windows can pass it by.
struct PolygonReach {
    bool known;   // false: fewer than three points, or a coordinate that is not a number
    double minX, maxX, minY, maxY;
};
void measurePolygonReach(const LetterPolygon* polygons, PolygonReach* reach);
// True when the setup would reject the polygon in the current window.
bool polygonOutsideWindow(const PolygonReach& reach);

// Which textures of an object's table have one texel value throughout, found
// on first use by index; valid while the table and its textures stay as they
// are (one draw of an object, one edge pass).
struct UniformTexels {
    bool known[textureSlots];
    const uint8_t* texel[textureSlots];   // the texel, or null
};
const uint8_t* uniformTexelOf(UniformTexels& cache, int textureIndex, const uint8_t* pixels, uint16_t width,
                              uint16_t height);

// `rotatedNormal` may be null (the normal is rotated here); `uniform`, when
// given, tells the fill which textures are one texel throughout.
void setupTriangleRotated(const LetterPolygon& polygon, const LetterObject* textureSource,
                          const double* rotatedNormal, UniformTexels* uniform = nullptr);

// The part of a polygon's setup that is the same in every window of an edge
// pass: computed once from the unshifted projected points, and used in a
// window wherever subtracting the window's origin is exact and snaps no point
// (elsewhere the window gets the full setup).
enum LongestEdge { edgePQ, edgePR, edgeQR };
struct TriangleShape {
    bool degenerate;
    double dfdx[3], dfdy[3];   // of 1/z, u/z, v/z
    double slopePQ, slopePR, slopeQR;
    bool qOnLeft;
    LongestEdge longestEdge;
};
struct PreparedTriangle {
    bool exact;   // false: every window sets the polygon up in full
    double faceNormal[3];
    double lightFade;
    int32_t flatAdd[3];
    int32_t untextured;
    const uint8_t* texturePixels;
    uint16_t textureWidth, textureHeight;
    const uint8_t* uniformTexel;   // see TriangleSetup
    uint8_t order[3];        // list positions of P, Q and R
    double w[3], u[3], v[3]; // of P, Q and R
    TriangleShape shape;
};
// Leaves triangleSetup as it was; `uniform`, when given, finds the one-texel textures.
void prepareTriangle(const LetterPolygon& polygon, const LetterObject* textureSource, const double* rotatedNormal,
                     PreparedTriangle& prepared, UniformTexels* uniform = nullptr);
// setupTriangleRotated, with the prepared values where they hold.
void setupPreparedTriangle(const LetterPolygon& polygon, const LetterObject* textureSource,
                           const double* rotatedNormal, const PreparedTriangle& prepared);

// Normalises in place; a vector of length 0 becomes (1, 1, 1).
void normaliseVector(double* v);

inline void normaliseVectorInline(double* v)
{
    const double length = __builtin_sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0) {
        v[0] = v[1] = v[2] = 1.0;
        return;
    }
    v[0] = v[0] / length;
    v[1] = v[1] / length;
    v[2] = v[2] / length;
}

// False when the texture's pixels are a buffer read from the object file that
// holds fewer than width x height texels of 4 bytes.
bool texturePixelsCover(const LetterObject* object, int textureIndex, uint16_t width, uint16_t height);
