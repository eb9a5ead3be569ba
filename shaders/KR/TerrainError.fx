// Stands in for a terrain permutation that could not be made: the patches in flat magenta, so that
// the broken layer shows where it lies. Reads the vertices every terrain permutation reads.
float4x4 WorldViewProjection;

vertexshader ErrorVS {
    void main()
    {
#ifdef LOD
        gl_Position = WorldViewProjection * vec4(gfx_Position.xyz, 1.0);
#else
        vec4 bytes = floor(gfx_Color0 * 255.0 + 0.5);
        gl_Position = WorldViewProjection * vec4(gfx_Position.xy, (bytes.b * 256.0 + bytes.a) / 255.0, 1.0);
#endif
    }
}

pixelshader ErrorPS {
    void main() { gfx_Color = vec4(1.0, 0.0, 1.0, 1.0); }
}

technique Error {
    pass error {
        VertexShader = ErrorVS; PixelShader = ErrorPS;
        ZEnable = true; ZWriteEnable = true; ZFunc = LessEqual; CullMode = None; AlphaBlendEnable = false;
    }
}
