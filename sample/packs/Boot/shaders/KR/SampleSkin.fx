// The sample game's skinned models: quantised positions decoded by UnpackCoef and moved by the
// bone rows of Skeleton (three float4 rows per bone; each vertex names its one bone's first row),
// the normal packed in the colour, lit by the sun over the sky colour and by the point lights the
// renderer chose for them (POINTLIGHTS of them), as SampleObject.fx lights the static objects. The
// same effect draws their shadow-map and depth-only passes; into the shadow map it writes the
// distance from the sun's eye in kilometres (the sun's projection passes depth through unchanged),
// as terrain.fx reads it.
float4x4 WorldViewProjection;
float4x4 LightWorldViewProjection;
float4x4 LightWorldView;
float4x4 World;
float4 SunDirWorld = {0, 0, -1, 1};
float4 SunColor = {1, 1, 1, 1};
float4 SkyColor = {0.3, 0.3, 0.3, 1};
float4 Skeleton[96];
float4 UnpackCoef = {0, 0, 0, 1};
int UseSelfForShadowAndZPass = 1;
#ifdef POINTLIGHTS
float4 LightPos[POINTLIGHTS];
float4 LightParams[POINTLIGHTS];
#endif

vertexshader SkinVS {
    out vec3 normal;
    out vec3 worldPos;
    void main()
    {
        vec4 p = vec4(UnpackCoef.xyz + gfx_Position.xyz * UnpackCoef.w, 1.0);
        int row = int(gfx_BlendIndices.x * 255.0 + 0.5);
        vec3 n = gfx_Color0.rgb * 2.0 - 1.0;
        vec3 skinned = vec3(dot(Skeleton[row], p), dot(Skeleton[row + 1], p), dot(Skeleton[row + 2], p));
        vec3 turned = vec3(dot(Skeleton[row].xyz, n), dot(Skeleton[row + 1].xyz, n), dot(Skeleton[row + 2].xyz, n));
#ifdef RT_SHADOWMAP
        vec4 sun = LightWorldViewProjection * vec4(skinned, 1.0);
        gl_Position = vec4(sun.xy, (LightWorldView * vec4(skinned, 1.0)).z * 0.001 * sun.w, sun.w);
#else
        gl_Position = WorldViewProjection * vec4(skinned, 1.0);
#endif
        normal = (World * vec4(turned, 0.0)).xyz;
        worldPos = (World * vec4(skinned, 1.0)).xyz;
    }
}

pixelshader SkinPS {
    in vec3 normal;
    in vec3 worldPos;
    void main()
    {
        vec3 n = normalize(normal);
        vec3 light = SkyColor.rgb + SunColor.rgb * max(dot(n, -SunDirWorld.xyz), 0.0);
#ifdef POINTLIGHTS
        for (int i = 0; i < POINTLIGHTS; ++i) {
            vec3 toLight = LightPos[i].xyz - worldPos;
            float d = length(toLight);
            float reach = clamp(LightPos[i].w + d * LightParams[i].w, 0.0, 1.0);
            light += LightParams[i].rgb * reach * max(dot(n, toLight / max(d, 0.001)), 0.0);
        }
#endif
        gfx_Color = vec4(light * vec3(0.75, 0.3, 0.25), 1.0);
    }
}

technique Skin {
    pass p0 { VertexShader = SkinVS; PixelShader = SkinPS; CullMode = None; }
}
