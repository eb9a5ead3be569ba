// The sample game's roads: the road system's meshes (positions in centimetres from the road's
// origin, the direction along the road and the one across it packed in the two colours), brick red
// under the sun and the sky colour. Drawn just in front of the ground they lie on.
float4x4 WorldViewProjection;
float4x4 World;
float4 SunDirWorld = {0, 0, -1, 1};
float4 SunColor = {1, 1, 1, 1};
float4 SkyColor = {0.3, 0.3, 0.3, 1};

vertexshader RoadVS {
    out vec3 normal;
    void main()
    {
        gl_Position = WorldViewProjection * vec4(gfx_Position.xyz, 1.0);
        vec3 along = gfx_Color0.rgb * 2.0 - 1.0;
        vec3 across = gfx_Color1.rgb * 2.0 - 1.0;
        normal = normalize(cross(along, across));
        if (normal.z < 0.0)
            normal = -normal;
    }
}

pixelshader RoadPS {
    in vec3 normal;
    void main()
    {
        float light = max(dot(normalize(normal), -SunDirWorld.xyz), 0.0);
        vec3 brick = vec3(0.75, 0.22, 0.16);
        gfx_Color = vec4(brick * (SkyColor.rgb + SunColor.rgb * light), 1.0);
    }
}

technique Road {
    pass p0 { VertexShader = RoadVS; PixelShader = RoadPS; CullMode = None; DepthBias = -0.00002; SlopeScaleDepthBias = -2; }
}
