// The water over the patches that have some: positions in metres with the water's depth above the
// ground in w; shallow water is clear, deep water dark. With HORIZON a region beyond the map: the unit
// square placed by WorldOffset (size in x and y, corner in z and w) at the height WaterParams.z, deep
// water, or with SEABED the ground under it.
float4x4 ViewProjection;
float4 WaterColor = {0.10, 0.28, 0.45, 1};
float4 SeabedColor = {0.30, 0.26, 0.18, 1};
float4 WorldOffset = {1, 1, 0, 0};
float4 WaterParams = {0, 0, 0, 0};

vertexshader WaterVS {
    out float depth;
    void main()
    {
#ifdef HORIZON
        vec2 world = WorldOffset.zw + gfx_Position.xy * WorldOffset.xy;
        gl_Position = ViewProjection * vec4(world, WaterParams.z, 1.0);
        depth = 2.0;
#else
        gl_Position = ViewProjection * vec4(gfx_Position.xyz, 1.0);
        depth = gfx_Position.w;
#endif
    }
}

pixelshader WaterPS {
    in float depth;
    void main()
    {
#ifdef SEABED
        gfx_Color = SeabedColor;
#else
        gfx_Color = vec4(WaterColor.rgb, clamp(depth * 0.5, 0.0, 0.85));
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
