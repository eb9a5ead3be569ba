// The water over the patches that have some: positions in metres with the water's depth above the
// ground in w; shallow water is clear, deep water dark.
float4x4 ViewProjection;
float4 WaterColor = {0.10, 0.28, 0.45, 1};

vertexshader WaterVS {
    out float depth;
    void main()
    {
        gl_Position = ViewProjection * vec4(gfx_Position.xyz, 1.0);
        depth = gfx_Position.w;
    }
}

pixelshader WaterPS {
    in float depth;
    void main()
    {
        gfx_Color = vec4(WaterColor.rgb, clamp(depth * 0.5, 0.0, 0.85));
    }
}

technique Water {
    pass surface {
        VertexShader = WaterVS; PixelShader = WaterPS;
        ZEnable = true; ZWriteEnable = false; CullMode = None;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    }
}
