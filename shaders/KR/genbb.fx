// Photographs an object for the billboard atlas: the sample's static meshes (positions in 1/300
// units, the normal packed in the colour) lit from straight above, or, with GenerateNMap, their
// world normals as colours. Drawn pixels are opaque; the atlas's clear colour has alpha 0.
float4x4 WorldViewProjection;
float4x4 World;
float4 SunDirWorld = {0, 0, -1, 1};
float4 SunColor = {1, 1, 1, 1};
float4 SkyColor = {0.5, 0.5, 0.5, 1};
float4 ColorModifier = {1, 1, 1, 1};
float TangentSpace = 0;
float Granny = 0;
float GenerateNMap = 0;

vertexshader GenerateVS {
    out vec3 normal;
    void main()
    {
        gl_Position = WorldViewProjection * vec4(gfx_Position.xyz / 300.0, 1.0);
        normal = (World * vec4(gfx_Color0.rgb * 2.0 - 1.0, 0.0)).xyz;
    }
}

pixelshader GeneratePS {
    in vec3 normal;
    void main()
    {
        vec3 n = normalize(normal);
        vec3 lit = (SkyColor.rgb + SunColor.rgb * max(dot(n, -SunDirWorld.xyz), 0.0)) * ColorModifier.rgb;
        gfx_Color = vec4(GenerateNMap > 0.5 ? n * 0.5 + 0.5 : lit, 1.0);
    }
}

technique Generate {
    pass p0 { VertexShader = GenerateVS; PixelShader = GeneratePS; AlphaBlendEnable = false; }
}
