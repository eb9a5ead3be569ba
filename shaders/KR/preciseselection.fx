// Reads back the selection id the scene left in the stencil under one pixel. Each point adds its
// texture coordinate's u to the target's alpha where the stencil bit chosen by the caller's mask is
// set (the reference has every bit set), so the alpha sums the id's bits; the visible colour stays.
vertexshader IdVS {
    out vec2 uv;
    void main() { gl_Position = vec4(gfx_Position.xy, 0.5, 1.0); uv = gfx_TexCoord0.xy; }
}

pixelshader IdPS {
    in vec2 uv;
    void main() { gfx_Color = vec4(0.0, 0.0, 0.0, uv.x); }
}

technique PreciseSelection {
    pass p0 {
        VertexShader = IdVS; PixelShader = IdPS;
        ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaTestEnable = false;
        StencilEnable = true; StencilRef = 255; StencilWriteMask = 0;
        StencilFail = Keep; StencilZFail = Keep; StencilPass = Keep;
        ColorWriteEnable = Alpha; SrcBlend = One; DestBlend = One;
    }
}
