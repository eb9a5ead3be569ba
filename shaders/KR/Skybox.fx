// The sky: the band, its caps and the sky sprites around the eye. Positions are turned by the view
// without its translation, so the sky stays centred on the eye. The band's u is remapped by TexRemap
// (x + u * y) to its quarter of the panorama; the caps turn their u, v by the angle whose cosine and
// sine TexRemap carries in z and w. Pass 0 draws at the far plane (the depth range the engine pins),
// pass 1 as any other geometry, pass 2 the sprites over the sky.
float4x4 matView;
float4x4 matProj;
float4 TexRemap = {0, 1, 1, 0};
float4 SkyboxRemap = {0, 0, 1, 1};
float4 diff_modulation = {1, 1, 1, 1};
texture DiffuseMap;

sampler DiffuseSampler = sampler_state {
    Texture = <DiffuseMap>;
    MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Wrap; AddressV = Clamp;
};

vertexshader SkyVS {
    out vec2 uv;
    void main()
    {
        vec3 eye = (matView * vec4(gfx_Position.xyz, 0.0)).xyz;
        gl_Position = matProj * vec4(eye, 1.0);
        vec2 t = gfx_TexCoord0.xy;
        uv = TexRemap.w == 0.0 && TexRemap.z == 1.0
                 ? vec2(TexRemap.x + t.x * TexRemap.y, t.y)
                 : vec2(dot(t - 0.5, vec2(TexRemap.z, -TexRemap.w)), dot(t - 0.5, TexRemap.wz)) + 0.5;
        uv = SkyboxRemap.xy + uv * SkyboxRemap.zw;
    }
}

pixelshader SkyPS {
    in vec2 uv;
    void main()
    {
        gfx_Color = texture(DiffuseSampler, uv) * diff_modulation;
    }
}

technique Sky {
    pass far {
        VertexShader = SkyVS; PixelShader = SkyPS;
        ZEnable = true; ZWriteEnable = false; ZFunc = LessEqual; CullMode = None;
    }
    pass near {
        VertexShader = SkyVS; PixelShader = SkyPS;
        ZEnable = true; ZWriteEnable = false; ZFunc = LessEqual; CullMode = None;
    }
    pass sprites {
        VertexShader = SkyVS; PixelShader = SkyPS;
        ZEnable = true; ZWriteEnable = false; ZFunc = LessEqual; CullMode = None;
        AlphaBlendEnable = true;
    }
}
