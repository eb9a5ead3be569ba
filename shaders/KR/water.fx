// The water over the patches that have some: a water sample's place in its patch block (metres) with
// its packed values in a colour, blue and alpha the water height's bytes, green and red those of the
// shore value (the depth over the ground, faded towards the map's edge; 0x4000 marks the edge).
// World scales the height bytes / 255 by 2.55 into metres and moves the cell to its place. Shallow
// water is clear, deep water dark, its surface shaded a little by the animated wave frame WaterBump (with SHIFTANIM three frames drifting against each other over WaterParams.x,
// the phase of the water's time). With HORIZON a region beyond the map: the unit square placed by
// WorldOffset (size in x and y, corner in z and w) at the height WaterParams.z, deep water, or with
// SEABED the ground under it.
float4x4 ViewProjection;
float4x4 WorldViewProjection;
float4x4 World;
float4 WaterColor = {0.10, 0.28, 0.45, 1};
float4 SeabedColor = {0.30, 0.26, 0.18, 1};
float4 WorldOffset = {1, 1, 0, 0};
float4 WaterParams = {0, 0, 0, 0};
texture WaterBump;
texture WaterBump2;
texture WaterBump3;

sampler BumpSampler = sampler_state {
    Texture = <WaterBump>; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Wrap; AddressV = Wrap;
};
sampler Bump2Sampler = sampler_state {
    Texture = <WaterBump2>; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Wrap; AddressV = Wrap;
};
sampler Bump3Sampler = sampler_state {
    Texture = <WaterBump3>; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Wrap; AddressV = Wrap;
};

vertexshader WaterVS {
    out float depth;
    out vec2 waveUV;
    void main()
    {
#ifdef HORIZON
        vec2 world = WorldOffset.zw + gfx_Position.xy * WorldOffset.xy;
        gl_Position = ViewProjection * vec4(world, WaterParams.z, 1.0);
        depth = 2.0;
#else
        vec4 bytes = floor(gfx_Color0 * 255.0 + 0.5);
        vec4 position = vec4(gfx_Position.xy, (bytes.b * 256.0 + bytes.a) / 255.0, 1.0);
        vec2 world = (World * position).xy;
        gl_Position = WorldViewProjection * position;
        depth = mod(bytes.g * 256.0 + bytes.r, 16384.0) * 0.01;
#endif
        waveUV = world / 24.0;
    }
}

pixelshader WaterPS {
    in float depth;
    in vec2 waveUV;
    void main()
    {
#ifdef SEABED
        gfx_Color = SeabedColor;
#else
#ifdef SHIFTANIM
        float drift = WaterParams.x;
        float wave = (texture(BumpSampler, waveUV + vec2(drift, 0.0)).g + texture(Bump2Sampler, waveUV + vec2(0.0, drift)).g +
                      texture(Bump3Sampler, waveUV - vec2(drift, drift)).g) / 3.0;
#else
        float wave = texture(BumpSampler, waveUV).g;
#endif
        gfx_Color = vec4(WaterColor.rgb * (0.92 + 0.16 * wave), clamp(depth * 0.5, 0.0, 0.85));
#endif
    }
}

technique Water {
    pass surface {
        VertexShader = WaterVS; PixelShader = WaterPS;
        ZEnable = true; ZWriteEnable = false; CullMode = None;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    }
}
