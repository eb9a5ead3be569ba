// The ground of one patch: the shared 17 x 17 grid (metres within the patch) with each vertex's
// packed height and normal (a colour: blue the height's high byte, alpha its low byte, red and green
// the normal's x and y). A patch is drawn once per terrain layer: the base layer covers it, every
// other layer is blended over it by its weight, read from the green of the patch's splat tile
// (SPLAT; SplatRemap.xy the tile's corner and zw its extent in the splat texture). With LOD the
// vertices are those of a level-of-detail block of several patches, its up to four layers blended by
// their weights, one texel per terrain type cell over the whole map (PatchOrigin.zw: one over the
// map's width and height in metres); with RENDER_INFLUENCE the pass lays the influence grid's
// palette colours over the ground instead. Where the sun's shadow map (ShadowmapInvRes above 0 while
// one is bound) holds something nearer the sun, the sun's light is taken away. The sun's projection
// passes depth through unchanged: the map holds the distance from the sun's eye in kilometres, as the
// shadow passes of SampleSkin.fx write it.
float4x4 ViewProjection;
float4x4 LightViewProjection;
float4x4 LightView;
float ShadowmapInvRes = 0;
texture ShadowMap;
float4 PatchOrigin = {0, 0, 1, 1};
float4 LayerTiles = {4, 4, 4, 4};
float4 SunDir = {0.45, 0.3, 0.84, 0};
float4 SplatRemap = {0, 0, 1, 1};
// The influence overlay: the grid's texture coordinates of the patch's corner (xy) and per metre (zw).
float4 TexRemap = {0, 0, 1, 1};
texture GridTexture;
texture PaletteTexture;
texture Weights;
texture Layer0;
texture Layer1;
texture Layer2;
texture Layer3;
texture DiffuseMap;
texture SplatMap;

sampler WeightSampler = sampler_state {
    Texture = <Weights>; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};
sampler Layer0Sampler = sampler_state {
    Texture = <Layer0>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap;
};
sampler Layer1Sampler = sampler_state {
    Texture = <Layer1>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap;
};
sampler Layer2Sampler = sampler_state {
    Texture = <Layer2>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap;
};
sampler Layer3Sampler = sampler_state {
    Texture = <Layer3>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap;
};

sampler DiffuseSampler = sampler_state {
    Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap;
};
sampler SplatSampler = sampler_state {
    Texture = <SplatMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};

sampler2DShadow ShadowSampler = sampler_state {
    Texture = <ShadowMap>; MinFilter = Point; MagFilter = Point; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};

sampler GridSampler = sampler_state {
    Texture = <GridTexture>; MinFilter = Point; MagFilter = Point; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};
sampler PaletteSampler = sampler_state {
    Texture = <PaletteTexture>; MinFilter = Point; MagFilter = Point; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};

vertexshader GroundVS {
    out vec2 uv;
    out vec2 weightUV;
    out vec3 normal;
    out vec2 influenceUV;
    out vec2 splatUV;
    out vec4 sunView;
    out float sunDepth;
    void main()
    {
#ifdef LOD
        // A level-of-detail block: metres from its corner, the height over 255 and the normal packed.
        normal = gfx_Color0.rgb * 2.0 - 1.0;
        vec2 world = PatchOrigin.xy + gfx_Position.xy;
        gl_Position = ViewProjection * vec4(world, gfx_Position.z * 2.55, 1.0);
        sunView = LightViewProjection * vec4(world, gfx_Position.z * 2.55, 1.0);
        sunDepth = (LightView * vec4(world, gfx_Position.z * 2.55, 1.0)).z * 0.001;
        uv = gfx_Position.xy / 32.0;
#else
        vec4 bytes = floor(gfx_Color0 * 255.0 + 0.5);
        float height = (bytes.b * 256.0 + bytes.a) * 0.01;
        vec2 n = bytes.rg / 127.5 - 1.0;
        normal = vec3(n, sqrt(max(0.0, 1.0 - dot(n, n))));
        vec2 world = PatchOrigin.xy + gfx_Position.xy;
        gl_Position = ViewProjection * vec4(world, height, 1.0);
        sunView = LightViewProjection * vec4(world, height, 1.0);
        sunDepth = (LightView * vec4(world, height, 1.0)).z * 0.001;
        uv = gfx_TexCoord0.xy;
#endif
        splatUV = SplatRemap.xy + uv * SplatRemap.zw;
        weightUV = world * PatchOrigin.zw;
        influenceUV = TexRemap.xy + gfx_Position.xy * TexRemap.zw;
    }
}

pixelshader GroundPS {
    in vec2 uv; in vec2 weightUV; in vec3 normal; in vec2 influenceUV; in vec2 splatUV;
    in vec4 sunView; in float sunDepth;
    // 1 in the sun, 0 in a shadow; outside the map everything is in the sun.
    float Sunlit()
    {
        if (ShadowmapInvRes <= 0.0 || sunView.w <= 0.0)
            return 1.0;
        // Texture rows run down, as the sun's projection counts them.
        vec2 texel = sunView.xy / sunView.w * vec2(0.5, -0.5) + 0.5;
        if (any(lessThan(texel, vec2(0.0))) || any(greaterThan(texel, vec2(1.0))) || sunDepth >= 1.0)
            return 1.0;
        return texture(ShadowSampler, vec3(texel, sunDepth - 0.0005));
    }
    void main()
    {
#ifdef RENDER_INFLUENCE
        gfx_Color = texture(PaletteSampler, vec2(texture(GridSampler, influenceUV).r, 0.5));
#else
        float light = 0.35 + 0.65 * max(dot(normalize(normal), SunDir.xyz), 0.0) * Sunlit();
#ifdef LOD
        vec4 w = texture(WeightSampler, weightUV);
        vec3 colour = texture(Layer0Sampler, uv * LayerTiles.x).rgb * w.r + texture(Layer1Sampler, uv * LayerTiles.y).rgb * w.g +
                      texture(Layer2Sampler, uv * LayerTiles.z).rgb * w.b + texture(Layer3Sampler, uv * LayerTiles.w).rgb * w.a;
        gfx_Color = vec4(colour * light, 1.0);
#else
        vec3 colour = texture(DiffuseSampler, uv * LayerTiles.x).rgb;
#ifdef SPLAT
        gfx_Color = vec4(colour * light, texture(SplatSampler, splatUV).g);
#else
        gfx_Color = vec4(colour * light, 1.0);
#endif
#endif
#endif
    }
}

technique Splat {
    pass ground {
        VertexShader = GroundVS; PixelShader = GroundPS;
#ifdef RENDER_INFLUENCE
        ZEnable = true; ZWriteEnable = false; CullMode = None;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
#elif defined(SPLAT)
        ZEnable = true; ZWriteEnable = false; ZFunc = LessEqual; CullMode = None;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
#else
        ZEnable = true; ZWriteEnable = true; ZFunc = LessEqual; CullMode = None; AlphaBlendEnable = false;
#endif
    }
}
