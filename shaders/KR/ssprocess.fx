// Accumulated screenshots: pass 0 writes the first sample, pass 1 adds each later sample to the
// sum, pass 2 writes the sum scaled by Factor (one over the sample count).
texture Tex;
float Factor = 1.0;

sampler TexSampler = sampler_state {
    Texture = <Tex>;
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};

vertexshader ScreenQuadVS {
    out vec2 uv;
    void main() { gl_Position = vec4(gfx_Position.xy, 0.5, 1.0); uv = gfx_TexCoord0.xy; }
}

pixelshader CopyPS {
    in vec2 uv;
    void main() { gfx_Color = texture(TexSampler, uv); }
}

pixelshader ScalePS {
    in vec2 uv;
    void main() { gfx_Color = vec4(texture(TexSampler, uv).rgb * Factor, 1.0); }
}

technique Process {
    pass first {
        VertexShader = ScreenQuadVS; PixelShader = CopyPS;
        ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaTestEnable = false;
        AlphaBlendEnable = false;
    }
    pass add {
        VertexShader = ScreenQuadVS; PixelShader = CopyPS;
        ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaTestEnable = false;
        AlphaBlendEnable = true; BlendOp = Add; SrcBlend = One; DestBlend = One;
    }
    pass resolve {
        VertexShader = ScreenQuadVS; PixelShader = ScalePS;
        ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaTestEnable = false;
        AlphaBlendEnable = false;
    }
}
