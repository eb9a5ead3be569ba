// Stands in for an effect that could not be built: draws its geometry in magenta.
float4x4 WorldViewProjection;

vertexshader ErrorVS {
    void main() { gl_Position = WorldViewProjection * gfx_Position; }
}

pixelshader ErrorPS {
    void main() { gfx_Color = vec4(1.0, 0.0, 1.0, 1.0); }
}

technique Error {
    pass error { VertexShader = ErrorVS; PixelShader = ErrorPS; }
}
