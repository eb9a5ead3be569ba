// The minimap. Passes 0 to 4 draw into the window: the quad's corners (0/1) are placed and turned
// about its centre by scale_rot (width, height, cos, sin) and trans (origin); mask_map places the
// mask over the clip box (all zero: no mask). Pass 0 lights the terrain's colour and tints its water,
// pass 2 lays the objects layer over it, pass 3 the camera's view outline, pass 4 the influence grid.
// Pass 5 draws objects in world units into the objects target (BuildObjsScale: the realm's size).
float4 sky_col = {0.5, 0.5, 0.5, 0};
float4 sun_col = {0.5, 0.5, 0.5, 0};
float4 height_fog = {0, 0, 0, 0};
float4 water_col = {0.10, 0.28, 0.45, 0};
float4 sun_dir = {0, 0, 1, 0};
float4 scale_rot = {1, 1, 1, 0};
float4 trans = {0, 0, 0, 0};
float4 mask_map = {0, 0, 0, 0};
float inf_scale = 1.0;
float4 BuildObjsScale = {1, 1, 0, 0};
texture NormalMap;
texture Terrain;
texture Objects;
texture Mask;
texture InfMap;
texture InfPalette;

sampler TerrainSampler = sampler_state {
    Texture = <Terrain>; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};
sampler NormalSampler = sampler_state {
    Texture = <NormalMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};
sampler ObjectsSampler = sampler_state {
    Texture = <Objects>; MinFilter = Point; MagFilter = Point; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};
sampler MaskSampler = sampler_state {
    Texture = <Mask>; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};
sampler InfluenceSampler = sampler_state {
    Texture = <InfMap>; MinFilter = Point; MagFilter = Point; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};
sampler PaletteSampler = sampler_state {
    Texture = <InfPalette>; MinFilter = Point; MagFilter = Point; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};

glsl {
    float MaskAlpha(vec2 maskUV)
    {
        return mask_map.z > 0.0 ? texture(MaskSampler, maskUV).a : 1.0;
    }
}

vertexshader WindowVS {
    out vec2 uv;
    out vec2 maskUV;
    out vec4 colour;
    out vec2 quad;
    void main()
    {
        vec2 p = gfx_Position.xy;
        quad = p;
        float c = scale_rot.z, s = scale_rot.w;
        gl_Position = vec4(trans.x + (c * p.x + s * p.y) * scale_rot.x,
                           trans.y + (-s * p.x + c * p.y) * scale_rot.y, 0.5, 1.0);
        uv = gfx_TexCoord0.xy;
        maskUV = mask_map.xy + p * mask_map.zw;
        colour = gfx_Color0;
    }
}

vertexshader BuildVS {
    out vec4 colour;
    void main()
    {
        gl_Position = vec4(gfx_Position.x / BuildObjsScale.x * 2.0 - 1.0, 1.0 - gfx_Position.y / BuildObjsScale.y * 2.0,
                           0.5, 1.0);
        colour = gfx_Color0;
    }
}

// The window shows the map's column 0 at the right and its row 0 at the bottom, as the terrain's
// colour texture holds it; its normal map holds row 0 at the top and column 0 at the left, and is
// read turned half a turn (as the objects and the influence grid are).
pixelshader TerrainPS {
    in vec2 uv; in vec2 maskUV; in vec4 colour;
    void main()
    {
        vec4 texel = texture(NormalSampler, vec2(1.0) - uv);
        vec3 normal = normalize(texel.xyz * 2.0 - 1.0);
        vec3 light = sky_col.rgb + sun_col.rgb * max(dot(normal, sun_dir.xyz), 0.0);
        // The normal map's alpha is clear where water stands above the ground: the minimap shows it.
        vec3 ground = texture(TerrainSampler, uv).rgb * light;
        gfx_Color = vec4(mix(ground, water_col.rgb, (1.0 - texel.a) * 0.85), MaskAlpha(maskUV));
    }
}

pixelshader ObjectsPS {
    in vec2 uv; in vec2 maskUV; in vec4 colour;
    void main()
    {
        vec4 objects = texture(ObjectsSampler, vec2(1.0) - uv);
        gfx_Color = vec4(objects.rgb, objects.a * MaskAlpha(maskUV));
    }
}

pixelshader CameraPS {
    in vec2 uv; in vec2 maskUV; in vec4 colour; in vec2 quad;
    void main()
    {
        // The view often reaches past the map: the outline ends at the minimap's border.
        if (any(lessThan(quad, vec2(0.0))) || any(greaterThan(quad, vec2(1.0))))
            discard;
        vec2 d = abs(uv - vec2(0.5)) * 2.0;
        float edge = clamp((max(d.x, d.y) - 0.85) / 0.05, 0.0, 1.0);
        gfx_Color = vec4(colour.rgb, colour.a * edge * MaskAlpha(maskUV));
    }
}

pixelshader InfluencePS {
    in vec2 uv; in vec2 maskUV; in vec4 colour;
    void main()
    {
        float index = texture(InfluenceSampler, (vec2(1.0) - uv) * inf_scale).r;
        vec4 tint = texture(PaletteSampler, vec2(index, 0.5));
        gfx_Color = vec4(tint.rgb, tint.a * MaskAlpha(maskUV));
    }
}

pixelshader BuildPS {
    in vec4 colour;
    void main() { gfx_Color = colour; }
}

technique Minimap {
    pass terrain {
        VertexShader = WindowVS; PixelShader = TerrainPS;
        ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaTestEnable = false;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    }
    // Not drawn: it keeps the later passes at their numbers.
    pass unused {
        VertexShader = WindowVS; PixelShader = TerrainPS;
        ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaTestEnable = false;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    }
    pass objects {
        VertexShader = WindowVS; PixelShader = ObjectsPS;
        ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaTestEnable = false;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    }
    pass camera {
        VertexShader = WindowVS; PixelShader = CameraPS;
        ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaTestEnable = false;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    }
    pass influence {
        VertexShader = WindowVS; PixelShader = InfluencePS;
        ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaTestEnable = false;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    }
    pass build {
        VertexShader = BuildVS; PixelShader = BuildPS;
        ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaTestEnable = false;
        AlphaBlendEnable = true; SrcBlend = InvDestAlpha; DestBlend = DestAlpha;
        SeparateAlphaBlendEnable = true; SrcBlendAlpha = One; DestBlendAlpha = One; BlendOpAlpha = Max;
    }
}
