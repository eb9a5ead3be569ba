// Grass and small decorations baked per cell: positions quantised in 1/300 units (the world
// transform undoes the cell's quantisation), the rotated normal in the first colour, the tint's blue
// in the second colour's alpha, its red and green in the first texture coordinate's outer bytes and
// the wind offsets (x in red, y in green, 128 for none) between them; texture coordinates in 1/5000.
// A w above 1 is the terrain's light at the instance, times 300. GrassCoef fades the grass out
// between kr.GrassFadeRangeMin and Max (x + y d^2, d the distance to the eye); WindPhase turns the
// wind offsets into a sway. The same effect draws the shadow-map pass: the swaying grass seen from
// the sun, its depth the distance from the sun's eye in kilometres as terrain.fx reads it; grass
// farther from the eye than the shadow range (ShadowRangeSq, square metres) casts none.
float4x4 ViewProjection;
float4x4 LightView;
float4x4 LightViewProjection;
float4x4 World;
float4 SunDirWorld = {0, 0, -1, 1};
float4 SunColor = {1, 1, 1, 1};
float4 SkyColor = {0.3, 0.3, 0.3, 1};
float4 EyePosWorld = {0, 0, 0, 1};
float4 GrassCoef = {0, 0, 0, 0};
float4 WindPhase = {0, 0, 0, 0};
float ShadowRangeSq = 0;
int UseSelfForShadowAndZPass = 1;
texture DiffuseMap;

sampler DiffuseSampler = sampler_state {
    Texture = <DiffuseMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap;
};

vertexshader GrassVS {
    out vec3 normal;
    out vec3 tint;
    out vec2 uv;
    out float fade;
    out float terrainLight;
    void main()
    {
        vec4 world = World * vec4(gfx_Position.xyz / 300.0, 1.0);
        vec2 wind = floor(gfx_TexCoord0.rg * 255.0 + 0.5) - 128.0;
#ifndef LOD
        world.x += dot(wind, WindPhase.xy);
        world.y += dot(wind, WindPhase.zw);
#endif
        normal = gfx_Color0.rgb * 2.0 - 1.0;
        tint = vec3(gfx_TexCoord0.b, gfx_TexCoord0.a, gfx_Color1.a) * 2.0;
        uv = gfx_TexCoord1.xy / 5000.0;
        vec3 toEye = world.xyz - EyePosWorld.xyz;
        fade = 1.0 - clamp(GrassCoef.x + GrassCoef.y * dot(toEye, toEye), 0.0, 1.0);
#ifdef RT_SHADOWMAP
        vec4 sun = LightViewProjection * world;
        gl_Position = vec4(sun.xy, (LightView * world).z * 0.001 * sun.w, sun.w);
        if (dot(toEye, toEye) > ShadowRangeSq)
            fade = 0.0;
#else
        gl_Position = ViewProjection * world;
#endif
        terrainLight = gfx_Position.w > 1.5 ? gfx_Position.w / 300.0 : 1.0;
    }
}

pixelshader GrassPS {
    in vec3 normal; in vec3 tint; in vec2 uv; in float fade; in float terrainLight;
    void main()
    {
#ifdef DIFFUSEMAP
        vec4 texel = texture(DiffuseSampler, uv);
#else
        vec4 texel = vec4(1.0);
#endif
        float light = max(dot(normalize(normal), -SunDirWorld.xyz), 0.0) * terrainLight;
        gfx_Color = vec4(texel.rgb * tint * (SkyColor.rgb + SunColor.rgb * light), texel.a * fade);
    }
}

technique Grass {
    pass p0 {
        VertexShader = GrassVS; PixelShader = GrassPS;
        AlphaTestEnable = true; AlphaFunc = Greater; AlphaRef = 64;
    }
}
