// The terrain's debug and overlay passes over the patches' vertices (the packed ground vertex of
// terrain.fx; with LOD a level-of-detail vertex). RENDER_DEBUG lays the passability colours over
// the ground: DiffuseMap holds one texel per passability cell, DebugInfo.xy the patch's corner in
// it and zw the map's size in metres. RENDER_INFLUENCE lays the influence grid over the ground in
// its palette's colours, hatched by PatternTexture (where one is bound): TexRemap.xy is the grid texture's coordinate of
// the patch's corner and zw its step per metre; above 0, WaterHeight (metres) lifts the overlay
// onto the water.
float4x4 WorldViewProjection;
float4x4 World;
float4x4 LightWorldViewProjection;
float4x4 LightWorldView;
float4 DebugInfo = {0, 0, 1, 1};
float4 TexRemap = {0, 0, 1, 1};
float WaterHeight = 0;
texture DiffuseMap;
texture GridTexture;
texture PaletteTexture;
texture PatternTexture;

sampler DiffuseSampler = sampler_state {
    Texture = <DiffuseMap>; MinFilter = Point; MagFilter = Point; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};
sampler GridSampler = sampler_state {
    Texture = <GridTexture>; MinFilter = Point; MagFilter = Point; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};
sampler PaletteSampler = sampler_state {
    Texture = <PaletteTexture>; MinFilter = Point; MagFilter = Point; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};
sampler PatternSampler = sampler_state {
    Texture = <PatternTexture>; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Wrap; AddressV = Wrap;
};

vertexshader OverlayVS {
    out vec2 local;
    out vec2 worldXY;
    void main()
    {
#ifdef LOD
        vec4 position = vec4(gfx_Position.xyz, 1.0);
#else
        vec4 bytes = floor(gfx_Color0 * 255.0 + 0.5);
        vec4 position = vec4(gfx_Position.xy, (bytes.b * 256.0 + bytes.a) / 255.0, 1.0);
#endif
#ifdef RENDER_INFLUENCE
        // World scales heights by 2.55: the water's height in the same units.
        if (WaterHeight > 0.0)
            position.z = max(position.z, WaterHeight / 2.55);
#endif
#ifdef RT_SHADOWMAP
        vec4 sun = LightWorldViewProjection * position;
        gl_Position = vec4(sun.xy, (LightWorldView * position).z * 0.001 * sun.w, sun.w);
#else
        gl_Position = WorldViewProjection * position;
#endif
        worldXY = (World * position).xy;
        local = gfx_Position.xy;
    }
}

pixelshader OverlayPS {
    in vec2 local; in vec2 worldXY;
    void main()
    {
#if defined(RT_SHADOWMAP)
        gfx_Color = vec4(gl_FragCoord.z);
#elif defined(RENDER_DEBUG)
        gfx_Color = texture(DiffuseSampler, DebugInfo.xy + local / DebugInfo.zw);
#else
        vec4 colour = texture(PaletteSampler, vec2(texture(GridSampler, TexRemap.xy + local * TexRemap.zw).r, 0.5));
        gfx_Color = vec4(colour.rgb, colour.a * (1.0 - 0.25 * texture(PatternSampler, worldXY * 0.25).r));
#endif
    }
}

technique Overlay {
    pass overlay {
        VertexShader = OverlayVS; PixelShader = OverlayPS;
#ifdef RT_SHADOWMAP
        ZEnable = true; ZWriteEnable = true; ZFunc = LessEqual; AlphaBlendEnable = false;
#else
        ZEnable = true; ZWriteEnable = false; ZFunc = LessEqual; CullMode = None;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
#endif
    }
}
