// The baked terrain: the layers of one patch drawn from above as a unit quad (PatchMapping: the
// patch's corner in clip space and its steps per patch). Pass 0 draws the base layer; pass 1 lays
// every other layer over it by its splat weight (the tile's green, SplatMapping: the weights' corner
// and size in the tile texture). DiffTransX and DiffTransY turn the patch's corner and the quad's
// position into the layer's texture coordinates (tiling and angle).
float4 PatchMapping = {-1, 1, 2, -2};
float4 SplatMapping = {0, 0, 1, 1};
float4 DiffTransX = {1, 0, 0, 0};
float4 DiffTransY = {0, 1, 0, 0};
texture DiffuseMap;
texture SplatMap;

sampler DiffuseSampler = sampler_state {
    Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap;
};
sampler SplatSampler = sampler_state {
    Texture = <SplatMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};

vertexshader BakeVS {
    out vec2 uv;
    out vec2 splatUV;
    void main()
    {
        vec2 p = gfx_Position.xy;
        gl_Position = vec4(PatchMapping.xy + p * PatchMapping.zw, 0.5, 1.0);
        uv = vec2(dot(DiffTransX.xy, p) + DiffTransX.w, dot(DiffTransY.xy, p) + DiffTransY.w);
        splatUV = SplatMapping.xy + p * SplatMapping.zw;
    }
}

pixelshader BasePS {
    in vec2 uv; in vec2 splatUV;
    void main() { gfx_Color = vec4(texture(DiffuseSampler, uv).rgb, 1.0); }
}

pixelshader LayerPS {
    in vec2 uv; in vec2 splatUV;
    void main() { gfx_Color = vec4(texture(DiffuseSampler, uv).rgb, texture(SplatSampler, splatUV).g); }
}

technique Bake {
    pass base {
        VertexShader = BakeVS; PixelShader = BasePS;
        ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaBlendEnable = false;
    }
    pass layers {
        VertexShader = BakeVS; PixelShader = LayerPS;
        ZEnable = false; ZWriteEnable = false; CullMode = None;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    }
}
