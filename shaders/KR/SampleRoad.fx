// The sample game's roads: the road system's meshes (positions in centimetres from the road's
// origin, texture coordinates in thousandths, the direction along the road and the one across it
// packed in the two colours), under the sun and the sky colour. The first pass draws the road's own
// material; the second draws the road texture every road shares over it: at once for a plain road,
// and fading in over the first two texture lengths of a transition, which starts at the neighbour
// of the other kind. Drawn just in front of the ground they lie on.
float4x4 WorldViewProjection;
float4x4 World;
float4 SunDirWorld = {0, 0, -1, 1};
float4 SunColor = {1, 1, 1, 1};
float4 SkyColor = {0.3, 0.3, 0.3, 1};
texture DiffuseMap;

sampler DiffuseSampler = sampler_state {
    Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap;
};

vertexshader RoadVS {
    out vec3 normal;
    out vec2 uv;
    void main()
    {
        gl_Position = WorldViewProjection * vec4(gfx_Position.xyz, 1.0);
        vec3 along = gfx_Color0.rgb * 2.0 - 1.0;
        vec3 across = gfx_Color1.rgb * 2.0 - 1.0;
        normal = normalize(cross(along, across));
        if (normal.z < 0.0)
            normal = -normal;
        uv = gfx_TexCoord0.xy * 0.001;
    }
}

glsl {
    vec3 RoadColor(vec3 normal, vec2 uv)
    {
        float light = max(dot(normalize(normal), -SunDirWorld.xyz), 0.0);
        return texture(DiffuseSampler, uv).rgb * (SkyColor.rgb + SunColor.rgb * light);
    }
}

pixelshader MaterialPS {
    in vec3 normal;
    in vec2 uv;
    void main()
    {
        gfx_Color = vec4(RoadColor(normal, uv), 1.0);
    }
}

pixelshader RoadTexturePS {
    in vec3 normal;
    in vec2 uv;
    void main()
    {
#ifdef TRANSITION
        float cover = clamp(uv.y * 0.5, 0.0, 1.0);
#else
        float cover = 1.0;
#endif
        gfx_Color = vec4(RoadColor(normal, uv), cover);
    }
}

technique Road {
    pass material {
        VertexShader = RoadVS; PixelShader = MaterialPS; CullMode = None;
        ZWriteEnable = true; AlphaBlendEnable = false;
        DepthBias = -0.00002; SlopeScaleDepthBias = -2;
    }
    pass roadTexture {
        VertexShader = RoadVS; PixelShader = RoadTexturePS; CullMode = None;
        ZWriteEnable = false; ZFunc = LessEqual;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
        DepthBias = -0.00002; SlopeScaleDepthBias = -2;
    }
}
