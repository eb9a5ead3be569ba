// Full-screen passes shared by post-processing and the water reflection's blur: a copy, a
// quarter-size downsample and a five-tap gaussian blur down and across. "data" holds the
// destination's width and height; texture coordinates come with the grid.
texture tex0;
float4 data = {1, 1, 0, 0};

sampler Source = sampler_state {
    Texture = <tex0>;
    MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};

vertexshader ScreenVS {
    out vec2 uv;
    void main() { gl_Position = vec4(gfx_Position.xy, 0.5, 1.0); uv = gfx_TexCoord0.xy; }
}

pixelshader CopyPS {
    in vec2 uv;
    void main() { gfx_Color = texture(Source, uv); }
}

// Four bilinear taps cover the 4 x 4 source texels under a destination texel.
pixelshader Down4PS {
    in vec2 uv;
    void main()
    {
        vec2 texel = 1.0 / (data.xy * 4.0);
        gfx_Color = 0.25 * (texture(Source, uv + texel * vec2(-1.0, -1.0)) + texture(Source, uv + texel * vec2(1.0, -1.0)) +
                            texture(Source, uv + texel * vec2(-1.0, 1.0)) + texture(Source, uv + texel * vec2(1.0, 1.0)));
    }
}

glsl {
    vec4 Gauss(vec2 uv, vec2 step)
    {
        return 0.0625 * texture(Source, uv - 2.0 * step) + 0.25 * texture(Source, uv - step) +
               0.375 * texture(Source, uv) + 0.25 * texture(Source, uv + step) + 0.0625 * texture(Source, uv + 2.0 * step);
    }
}

pixelshader VGaussPS {
    in vec2 uv;
    void main() { gfx_Color = Gauss(uv, vec2(0.0, 1.0 / data.y)); }
}

pixelshader HGaussPS {
    in vec2 uv;
    void main() { gfx_Color = Gauss(uv, vec2(1.0 / data.x, 0.0)); }
}

technique PostProcCommon {
    pass copy { VertexShader = ScreenVS; PixelShader = CopyPS; ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false; AlphaTestEnable = false; }
    pass down_4x { VertexShader = ScreenVS; PixelShader = Down4PS; ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false; AlphaTestEnable = false; }
    pass vgauss { VertexShader = ScreenVS; PixelShader = VGaussPS; ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false; AlphaTestEnable = false; }
    pass hgauss { VertexShader = ScreenVS; PixelShader = HGaussPS; ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false; AlphaTestEnable = false; }
}
