// Immediate-mode drawing: lines, triangles and points whose vertex components and colour and alpha
// sources come from the defines (NORMAL, PSIZE, DIFFUSE, TEX0; CLR_DIFF, CLR_TEX, CLR_OUTLINE,
// CLR_DEPTHTEX; ALPHA_DIFF, ALPHA_TEX; PPSPACE for clip-space and CAMERASPACE for camera-space
// vertices). The depth and blend states come from the parameters the drawing code sets.
float4x4 World;
float4x4 WorldViewProjection;
float4x4 Projection;
texture DiffuseMap;
int ZFunc = 4;
int ZWriteEnable = 1;
int AlphaBlendEnable = 0;
int CullMode = 1;

sampler DiffuseSampler = sampler_state {
    Texture = <DiffuseMap>;
    MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};

vertexshader GrVS {
    out vec4 colour;
    out vec2 uv;
    void main()
    {
#if defined(PPSPACE)
        gl_Position = World * gfx_Position;
#elif defined(CAMERASPACE)
        gl_Position = Projection * (World * gfx_Position);
#else
        gl_Position = WorldViewProjection * gfx_Position;
#endif
#if defined(DIFFUSE)
        colour = gfx_Color0;
#else
        colour = vec4(1.0);
#endif
#if defined(TEX0)
        uv = gfx_TexCoord0.xy;
#else
        uv = vec2(0.0);
#endif
    }
}

pixelshader GrPS {
    in vec4 colour;
    in vec2 uv;
    void main()
    {
        vec4 texel = texture(DiffuseSampler, uv);
        vec4 result = vec4(1.0);
#if defined(CLR_DIFF)
        result.rgb = colour.rgb;
#elif defined(CLR_TEX)
        result.rgb = texel.rgb;
#elif defined(CLR_OUTLINE)
        // A dark rim where the texture's coverage falls off, the texture's colour inside.
        result.rgb = mix(vec3(0.0), texel.rgb, smoothstep(0.25, 0.75, texel.a));
#elif defined(CLR_DEPTHTEX)
        result.rgb = vec3(texel.r);
#endif
#if defined(ALPHA_DIFF)
        result.a = colour.a;
#elif defined(ALPHA_TEX)
        result.a = texel.a;
#endif
        gfx_Color = result;
    }
}

technique Gr {
    pass p0 {
        VertexShader = GrVS; PixelShader = GrPS;
        ZEnable = true; ZFunc = <ZFunc>; ZWriteEnable = <ZWriteEnable>;
        AlphaBlendEnable = <AlphaBlendEnable>; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
        CullMode = <CullMode>; AlphaTestEnable = false;
    }
}
