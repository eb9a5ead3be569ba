/*
 * Keeps the handles through which the minimap code sets its effect's textures, colours and
 * transforms; they are null until BindParameters fills them.
 */
#pragma once
// The minimap effect's parameters, looked up whenever the effect is made.
#include "KR/dev/shaders/krShader.h"

namespace KR {

class MiShaderData final : public IShaderData {
public:
    void BindParameters(Shader& shader) override;
    // krMinimap.cpp creates this object with new and does not delete it, leaving that to the
    // shader.
    bool IsOwnedByShader() const override { return true; }

    Shader::Handle skyColour = nullptr, sunColour = nullptr, heightFog = nullptr, sunDirection = nullptr;
    Shader::Handle scaleRotation = nullptr, translation = nullptr;
    Shader::Handle normalMap = nullptr, terrain = nullptr, objects = nullptr, maskMap = nullptr, mask = nullptr;
    Shader::Handle influenceMap = nullptr, influencePalette = nullptr, influenceScale = nullptr;
    Shader::Handle buildObjectsScale = nullptr;
};

} // namespace KR
