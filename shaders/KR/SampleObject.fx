// The sample game's objects: static meshes (positions in 1/300 units, the normal packed in the
// colour) lit by the sun over the sky colour, and by the point lights the renderer chose for them
// (POINTLIGHTS of them): each fades from full at its inner radius to nothing at its outer one. The
// same effect draws their shadow-map and depth-only passes.
float4x4 WorldViewProjection;
float4x4 World;
float4 SunDirWorld = {0, 0, -1, 1};
float4 SunColor = {1, 1, 1, 1};
float4 SkyColor = {0.3, 0.3, 0.3, 1};
int UseSelfForShadowAndZPass = 1;
#ifdef POINTLIGHTS
float4 LightPos[POINTLIGHTS];
float4 LightParams[POINTLIGHTS];
#endif

vertexshader ObjectVS {
    out vec3 normal;
    out vec3 worldPos;
    void main()
    {
        vec4 position = vec4(gfx_Position.xyz / 300.0, 1.0);
        gl_Position = WorldViewProjection * position;
        normal = (World * vec4(gfx_Color0.rgb * 2.0 - 1.0, 0.0)).xyz;
        worldPos = (World * position).xyz;
    }
}

pixelshader ObjectPS {
    in vec3 normal;
    in vec3 worldPos;
    void main()
    {
        vec3 n = normalize(normal);
        float light = max(dot(n, -SunDirWorld.xyz), 0.0);
        vec3 colour = SkyColor.rgb + SunColor.rgb * light;
#ifdef POINTLIGHTS
        for (int i = 0; i < POINTLIGHTS; ++i) {
            vec3 toLight = LightPos[i].xyz - worldPos;
            float d = length(toLight);
            float reach = clamp(LightPos[i].w + d * LightParams[i].w, 0.0, 1.0);
            colour += LightParams[i].rgb * reach * max(dot(n, toLight / max(d, 0.001)), 0.0);
        }
#endif
        gfx_Color = vec4(colour, 1.0);
    }
}

technique Object {
    pass p0 { VertexShader = ObjectVS; PixelShader = ObjectPS; CullMode = None; }
}
