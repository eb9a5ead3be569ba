// Screen-facing quads of the code renderables: texts and progress bars. "position" is the point on
// the screen (clip space after the division by w); the vertices are offsets from it in clip units.
texture image;
float4 position = {0, 0, 0, 1};
float4 color = {1, 1, 1, 1};

sampler Image = sampler_state {
    Texture = <image>;
    MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};

vertexshader BillboardVS {
    out vec2 uv;
    void main() { gl_Position = vec4(position.xy + gfx_Position.xy, position.z, 1.0); uv = gfx_TexCoord0.xy; }
}

pixelshader BillboardPS {
    in vec2 uv;
    void main() { gfx_Color = texture(Image, uv) * color; }
}

technique Billboard {
    pass p0 {
        VertexShader = BillboardVS; PixelShader = BillboardPS;
        CullMode = None; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; AlphaTestEnable = false;
    }
}
