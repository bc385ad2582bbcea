// Polygon setup: drawing order, rejection, light, texture choice, gradients,
// edges and edge-mark rules of one triangle. The edge pass's faster way
// through the same setup is in raster/prepared_triangle.h.
#pragma once

#include <cstdint>

#include "assets/letter_object.h"

// What the setup of a polygon computes from the polygon alone: the same in
// every window the polygon is drawn in.
struct TriangleShading {
    double faceNormal[3];
    double lightFade;
    int32_t flatAdd[3];
    int32_t untextured;
    const uint8_t* texturePixels;
    uint16_t textureWidth;
    uint16_t textureHeight;
    // Non-null when every texel of the texture is this one: each sample is then this texel.
    const uint8_t* uniformTexel;
};

// The record the fill reads: the polygon's shading and the edges of the
// current window, advanced row by row by the fill.
struct TriangleSetup : TriangleShading {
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

// Which textures of an object's table have one texel value throughout, found
// on first use by index; valid while the table and its textures stay as they
// are (one draw of an object, one edge pass).
struct UniformTexels {
    bool known[textureSlots];
    const uint8_t* texel[textureSlots];  // the texel, or null
};

void drawObject(const LetterPolygon* polygons, const LetterObject* textureSource);
// The setup of one polygon, and its fill. `uniformTexels`, when given, tells
// the fill which textures are one texel throughout.
void setupTriangle(const LetterPolygon& polygon, const LetterObject* textureSource,
                   UniformTexels* uniformTexels = nullptr);

// Normalises in place; a vector of length 0 becomes (1, 1, 1).
void normaliseVector(double* v);

inline void normaliseVectorInline(double* v) {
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
