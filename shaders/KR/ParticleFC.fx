// Camera-facing particles: each vertex holds its particle's centre; the corner bytes, the largest
// particle size and the angle byte spread the four vertices into a quad facing the camera.
#include "ParticleCommon.fh"

vertexshader FacingVS {
    out vec2 uv;
    out vec4 colour;
    out float fog;
    out vec4 clip;
    out float depth;
    out vec3 sunView;
    void main()
    {
        vec4 centre = WorldView * vec4(gfx_Position.xyz, 1.0);
        // 128 -+ size / largest size * 126: half the size either side of the centre.
        vec2 corner = (vec2(gfx_Position.w, gfx_TexCoord0.w) - 128.0) * (MaxParticleSize / 252.0);
        float angle = gfx_TexCoord0.z * (6.2831853 / 255.0);
        float c = cos(angle), s = sin(angle);
        centre.xy += vec2(corner.x * c - corner.y * s, corner.x * s + corner.y * c);
        gl_Position = Projection * centre;
        clip = gl_Position;
        depth = centre.z;
        uv = gfx_TexCoord0.xy * (1.0 / 180.0);
        colour = gfx_Color0;
#ifdef VIEWDEPENDENTOPACITY
        colour.a *= clamp(abs(normalize(centre.xyz).z), 0.0, 1.0);
#endif
        fog = FogFactor(depth);
        sunView = SunInView();
    }
}

technique Particles {
    pass facing {
        VertexShader = FacingVS; PixelShader = ParticlePS;
        ZEnable = true; ZWriteEnable = false; CullMode = None;
        AlphaBlendEnable = true; AlphaTestEnable = true; AlphaFunc = Greater;
    }
}
