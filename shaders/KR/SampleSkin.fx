// The sample game's skinned models: quantised positions decoded by UnpackCoef and moved by the
// bone rows of Skeleton (three float4 rows per bone; each vertex names its one bone's first row),
// the normal packed in the colour, lit by the sun over the sky colour. The same effect draws their
// shadow-map and depth-only passes; into the shadow map it writes the distance from the sun's eye in
// kilometres (the sun's projection passes depth through unchanged), as terrain.fx reads it.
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

vertexshader SkinVS {
    out vec3 normal;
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
    }
}

pixelshader SkinPS {
    in vec3 normal;
    void main()
    {
        float light = max(dot(normalize(normal), -SunDirWorld.xyz), 0.0);
        gfx_Color = vec4((SkyColor.rgb + SunColor.rgb * light) * vec3(0.75, 0.3, 0.25), 1.0);
    }
}

technique Skin {
    pass p0 { VertexShader = SkinVS; PixelShader = SkinPS; CullMode = None; }
}
