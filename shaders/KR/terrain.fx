// The ground. A patch vertex is a point of the shared 17 x 17 grid (metres within the patch, and its
// place in the patch from 0 to 1) with its packed height and normal in a colour: blue the height's
// high byte, alpha its low byte, red and green the normal's x and y. World scales the height bytes
// / 255 by 2.55 into metres and moves the patch to its place. A level-of-detail vertex (LOD) holds
// its position with the height already / 255 and its normal in the colour.
//
// A layer permutation draws one terrain layer: the base layer covers the patch, a SPLAT layer is
// blended over it by its weight, the green of the patch's splat tile (SplatRemap.xy the tile's
// corner and zw its extent). Its maps repeat PatchInfo.zw times a metre, turned by AngleInfo.zw
// (cosine and sine) about the map's corner; a VERTICAL layer is laid on the slopes, from the side.
// NORMALMAP bends the normal, GLOSSMAP (gloss in the map's colour) or SPECCOLOR (SpecularColor,
// with SPECPOWER its alpha the sharpness) add the sun's highlight, ENVMAP a reflection of EnvMap,
// SELFILLUM lets the diffuse alpha shine unlit, AO darkens by the ambient-occlusion map over the map
// (InvWorldSize: one over the map's size in metres), SHADOW takes the sun away where the sun's
// shadow map holds something nearer the sun, POINTLIGHTS n adds n point lights.
//
// A BAKED permutation draws the baked colour of the whole map instead, faded in with the distance
// from the eye (BakedData.xy) as distance x BakedData.z + BakedData.w, dithered by NoiseMap; LOD
// lights it by the terrain's normal texture, DETAIL_NEAR adds fine detail from NoiseMap.
float4x4 WorldViewProjection;
float4x4 World;
float4x4 LightViewProjection;
float4x4 LightView;
float ShadowmapInvRes = 0;
texture ShadowMap;
float4 EyePosWorld = {0, 0, 100, 1};
// The sun the ground is lit by, towards the sun.
float4 SunDir = {0.45, 0.3, 0.84, 0};
float4 PatchInfo = {0, 0, 0.125, 0.125};
float4 AngleInfo = {0, 0, 1, 0};
float4 SplatRemap = {0, 0, 1, 1};
float4 BakedData = {0, 0, 0, 1};
float InvWorldSize = 0.01;
float4 SpecularColor = {0, 0, 0, 0};
#ifdef POINTLIGHTS
float4 LightPos[POINTLIGHTS];
float4 LightParams[POINTLIGHTS];
#endif
texture DiffuseMap;
texture SplatMap;
texture NormalMap;
#ifdef GLOSSMAP
// Declared only where it is read: without it the layer's specular colour is bound instead.
texture GlossMap;
#endif
texture AOMap;
texture EnvMap;
texture NoiseMap;

#ifdef BAKED
sampler DiffuseSampler = sampler_state {
    Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Clamp; AddressV = Clamp;
};
sampler NormalSampler = sampler_state {
    Texture = <NormalMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};
#else
sampler DiffuseSampler = sampler_state {
    Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap;
};
sampler NormalSampler = sampler_state {
    Texture = <NormalMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap;
};
#endif
sampler SplatSampler = sampler_state {
    Texture = <SplatMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};
#ifdef GLOSSMAP
sampler GlossSampler = sampler_state {
    Texture = <GlossMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap;
};
#endif
sampler AOSampler = sampler_state {
    Texture = <AOMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};
sampler EnvSampler = sampler_state {
    Texture = <EnvMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};
sampler NoiseSampler = sampler_state {
    Texture = <NoiseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Wrap; AddressV = Wrap;
};
sampler2DShadow ShadowSampler = sampler_state {
    Texture = <ShadowMap>; MinFilter = Point; MagFilter = Point; MipFilter = None; AddressU = Clamp; AddressV = Clamp;
};

vertexshader GroundVS {
    out vec3 worldPos;
    out vec3 normal;
    out vec2 uv;
    out vec2 local;
    out vec4 sunView;
    out float sunDepth;
    void main()
    {
#ifdef LOD
        vec4 position = vec4(gfx_Position.xyz, 1.0);
        normal = gfx_Color0.rgb * 2.0 - 1.0;
#else
        vec4 bytes = floor(gfx_Color0 * 255.0 + 0.5);
        vec4 position = vec4(gfx_Position.xy, (bytes.b * 256.0 + bytes.a) / 255.0, 1.0);
        vec2 n = bytes.rg / 127.5 - 1.0;
        normal = vec3(n, sqrt(max(0.0, 1.0 - dot(n, n))));
#endif
        gl_Position = WorldViewProjection * position;
        worldPos = (World * position).xyz;
        sunView = LightViewProjection * vec4(worldPos, 1.0);
        sunDepth = (LightView * vec4(worldPos, 1.0)).z * 0.001;
        uv = gfx_TexCoord0.xy;
        local = gfx_Position.xy;
    }
}

pixelshader GroundPS {
    in vec3 worldPos; in vec3 normal; in vec2 uv; in vec2 local; in vec4 sunView; in float sunDepth;
#ifdef SHADOW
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
#endif
    // The sun's and the point lights' light on a surface facing n.
    vec3 Light(vec3 n, out float sun)
    {
        sun = max(dot(n, SunDir.xyz), 0.0);
#ifdef SHADOW
        sun *= Sunlit();
#endif
        vec3 light = vec3(0.35 + 0.65 * sun);
#ifdef POINTLIGHTS
        for (int i = 0; i < POINTLIGHTS; ++i) {
            vec3 d = LightPos[i].xyz - worldPos;
            float distance = length(d);
            float reach = clamp(LightPos[i].w + distance * LightParams[i].w, 0.0, 1.0);
            light += LightParams[i].rgb * reach * max(dot(n, d / max(distance, 0.0001)), 0.0);
        }
#endif
#ifdef AO
        light *= texture(AOSampler, worldPos.xy * InvWorldSize).r;
#endif
        return light;
    }
    void main()
    {
        vec3 n = normalize(normal);
        float sun;
#ifdef BAKED
        vec2 mapUV = worldPos.xy * InvWorldSize;
        float noise = texture(NoiseSampler, worldPos.xy * 0.125).r;
#ifdef LOD
        vec3 bent = texture(NormalSampler, mapUV).rgb * (31.0 / 15.5) - 16.0 / 15.5;
        n = normalize(bent);
#endif
        vec3 colour = texture(DiffuseSampler, mapUV).rgb;
#ifdef DETAIL_NEAR
        colour *= 0.8 + 0.4 * texture(NoiseSampler, worldPos.xy * 0.5).r;
#endif
        float fade = length(worldPos.xy - BakedData.xy) * BakedData.z + BakedData.w;
        gfx_Color = vec4(colour * Light(n, sun), clamp(fade + (noise - 0.5) * 0.1, 0.0, 1.0));
#else
        // The map's metres turned by the layer's angle, repeated PatchInfo.zw times a metre.
        vec2 metres = AngleInfo.xy + local;
#ifdef VERTICAL
        metres = abs(n.x) > abs(n.y) ? vec2(worldPos.y, -worldPos.z) : vec2(worldPos.x, -worldPos.z);
#endif
        vec2 texUV = vec2(metres.x * AngleInfo.z - metres.y * AngleInfo.w, metres.x * AngleInfo.w + metres.y * AngleInfo.z) *
                     PatchInfo.zw;
#ifdef NORMALMAP
        vec3 bump = texture(NormalSampler, texUV).rgb * 2.0 - 1.0;
        n = normalize(vec3(n.xy + bump.xy, n.z * max(bump.z, 0.05)));
#endif
        vec4 diffuse = texture(DiffuseSampler, texUV);
        vec3 colour = diffuse.rgb * Light(n, sun);
        vec3 eye = normalize(EyePosWorld.xyz - worldPos);
        vec3 shine = vec3(0.0);
#if defined(GLOSSMAP)
        shine = texture(GlossSampler, texUV).rgb;
        colour += shine * pow(max(dot(n, normalize(SunDir.xyz + eye)), 0.0), 16.0) * sun;
#elif defined(SPECCOLOR)
        shine = SpecularColor.rgb;
#ifdef SPECPOWER
        float power = max(SpecularColor.a * 64.0, 1.0);
#else
        float power = 16.0;
#endif
        colour += shine * pow(max(dot(n, normalize(SunDir.xyz + eye)), 0.0), power) * sun;
#endif
#ifdef ENVMAP
        vec3 mirrored = reflect(-eye, n);
        colour += texture(EnvSampler, mirrored.xy * 0.5 + 0.5).rgb * max(max(shine.r, shine.g), max(shine.b, 0.25));
#endif
#ifdef SELFILLUM
        colour = mix(colour, diffuse.rgb, diffuse.a);
#endif
#ifdef SPLAT
        gfx_Color = vec4(colour, texture(SplatSampler, SplatRemap.xy + uv * SplatRemap.zw).g);
#else
        gfx_Color = vec4(colour, 1.0);
#endif
#endif
    }
}

technique Ground {
    pass ground {
        VertexShader = GroundVS; PixelShader = GroundPS;
#if defined(BAKED)
        ZEnable = true; ZWriteEnable = true; ZFunc = LessEqual; CullMode = None;
#elif defined(SPLAT)
        ZEnable = true; ZWriteEnable = false; ZFunc = LessEqual; CullMode = None;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
#else
        ZEnable = true; ZWriteEnable = true; ZFunc = LessEqual; CullMode = None; AlphaBlendEnable = false;
#endif
    }
}
