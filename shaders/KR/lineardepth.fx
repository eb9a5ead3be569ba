// Linear depth: the distance along the view direction from the near plane, 0 at NearZ and 1 at
// FarZ, written to the red channel.
float4x4 World;
float4x4 View;
float4x4 Projection;
float NearZ = 1.0;
float FarZ = 1000.0;

vertexshader LinearDepthVS {
    out float viewDepth;
    void main()
    {
        vec4 viewPos = View * (World * gfx_Position);
        viewDepth = viewPos.z;
        gl_Position = Projection * viewPos;
    }
}

pixelshader LinearDepthPS {
    in float viewDepth;
    void main() { gfx_Color = vec4(clamp((viewDepth - NearZ) / (FarZ - NearZ), 0.0, 1.0), 0.0, 0.0, 1.0); }
}

technique LinearDepth {
    pass depth { VertexShader = LinearDepthVS; PixelShader = LinearDepthPS; }
}
