// The sample game's objects: static meshes (positions in 1/300 units, the normal packed in the
// colour) lit by the sun over the sky colour. The same effect draws their shadow-map and depth-only
// passes.
float4x4 WorldViewProjection;
float4x4 World;
float4 SunDirWorld = {0, 0, -1, 1};
float4 SunColor = {1, 1, 1, 1};
float4 SkyColor = {0.3, 0.3, 0.3, 1};
int UseSelfForShadowAndZPass = 1;

vertexshader ObjectVS {
    out vec3 normal;
    void main()
    {
        vec4 position = vec4(gfx_Position.xyz / 300.0, 1.0);
        gl_Position = WorldViewProjection * position;
        normal = (World * vec4(gfx_Color0.rgb * 2.0 - 1.0, 0.0)).xyz;
    }
}

pixelshader ObjectPS {
    in vec3 normal;
    void main()
    {
        float light = max(dot(normalize(normal), -SunDirWorld.xyz), 0.0);
        gfx_Color = vec4(SkyColor.rgb + SunColor.rgb * light, 1.0);
    }
}

technique Object {
    pass p0 { VertexShader = ObjectVS; PixelShader = ObjectPS; CullMode = None; }
}
