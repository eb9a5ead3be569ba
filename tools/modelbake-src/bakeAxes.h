#pragma once
// glTF is right-handed with y up; the engine is left-handed with z up. Swapping y and z converts
// one into the other (and turns glTF's counter-clockwise front faces into clockwise ones).
#include "platform/model/mdlMath.h"

namespace bake {

void ConvertPoint(float v[3]);
void ConvertQuaternion(float q[4]);
// Scales stay per axis; the y and z factors trade places.
void ConvertScale(float s[3]);
// A glTF column-major matrix (column vectors) into a row-vector matrix of the engine's axes.
plat::MdlMatrix4 ConvertMatrix(const float* columnMajor);
void ConvertTransform(plat::MdlTransform& t);

} // namespace bake
