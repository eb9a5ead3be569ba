// Trails: ribbons of world positions behind moving objects. u counts the vertices across the
// ribbon, v is the sample's own coordinate; the ribbon is drawn as it is, blended over the scene.
float4x4 WorldViewProjection;
float4 TrailColor = {1.0, 0.62, 0.2, 0.85};

vertexshader TrailVS {
    out vec2 uv;
    void main()
    {
        gl_Position = WorldViewProjection * vec4(gfx_Position.xyz, 1.0);
        uv = gfx_TexCoord0.xy;
    }
}

pixelshader TrailPS {
    in vec2 uv;
    void main()
    {
        gfx_Color = TrailColor;
    }
}

technique Trail {
    pass p0 {
        VertexShader = TrailVS; PixelShader = TrailPS;
        ZEnable = true; ZWriteEnable = false; CullMode = None;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    }
}
