// Oriented particles: each vertex holds its own corner; the facing normal travels in the corner
// bytes (x, y in the texture coordinate's last two, z in the position's fourth).
#include "ParticleCommon.fh"

vertexshader OrientedVS {
    out vec2 uv;
    out vec4 colour;
    out float fog;
    out vec4 clip;
    out float depth;
    out vec3 sunView;
    void main()
    {
        vec4 viewPos = WorldView * vec4(gfx_Position.xyz, 1.0);
        gl_Position = Projection * viewPos;
        clip = gl_Position;
        depth = viewPos.z;
        uv = gfx_TexCoord0.xy * (1.0 / 180.0);
        colour = gfx_Color0;
#ifdef VIEWDEPENDENTOPACITY
        vec3 facing = vec3(gfx_TexCoord0.z, gfx_TexCoord0.w, gfx_Position.w) / 127.5 - 1.0;
        vec3 facingView = normalize((WorldView * vec4(facing, 0.0)).xyz);
        colour.a *= clamp(abs(dot(facingView, normalize(viewPos.xyz))), 0.0, 1.0);
#endif
        fog = FogFactor(depth);
        sunView = SunInView();
    }
}

technique Particles {
    pass oriented {
        VertexShader = OrientedVS; PixelShader = ParticlePS;
        ZEnable = true; ZWriteEnable = false; CullMode = None;
        AlphaBlendEnable = true; AlphaTestEnable = true; AlphaFunc = Greater;
    }
}
