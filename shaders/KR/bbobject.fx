// Far objects drawn as pictures from the billboard atlas, standing upright and turned to the eye.
// Positions come relative to their cell ("PatchOffset", world units); a picture shows only beyond
// the distance at which the object's model fades ("DistanceModifier" scales the fade value by the
// view's steepness), and the view of the eight that faces the eye is taken from the heading byte.
texture DiffuseMap;
texture NormalMap;
float DistanceModifier = 100.0;
float4 PatchOffset = {0, 0, 0, 0};
float4x4 ViewProjection;
float4 EyePosWorld = {0, 0, 0, 1};

sampler Diffuse = sampler_state {
    Texture = <DiffuseMap>;
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};

vertexshader BillboardVS {
    out vec2 uv;
    out vec3 tint;
    void main()
    {
        vec3 anchor = (PatchOffset.xyz + gfx_Position.xyz) * 0.01;
        vec3 toEye = EyePosWorld.xyz - anchor;
        vec2 level = toEye.xy;
        if (dot(level, level) < 1e-8)
            level = vec2(0.0, -1.0);
        level = normalize(level);
        // Right of an eye looking at the picture; bottom corners carry their side reversed.
        vec3 right = vec3(-level.y, level.x, 0.0);
        float side = gfx_TexCoord0.z >= 0.0 ? gfx_TexCoord0.w : -gfx_TexCoord0.w;
        vec3 world = anchor + (gfx_TexCoord0.xyz + right * side) * 0.01;
        gl_Position = ViewProjection * vec4(world, 1.0);
        if (dot(toEye, toEye) < gfx_Position.w * DistanceModifier)
            gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        float heading = gfx_TexCoord2.w * 255.0;
        float toward = degrees(atan(toEye.y, toEye.x)) * 256.0 / 360.0;
        float view = floor(mod(heading - toward, 256.0) / 32.0);
        uv = (gfx_TexCoord1.xy + vec2(view * 256.0, 0.0)) / 8192.0;
        tint = gfx_TexCoord2.rgb * 2.55;
    }
}

pixelshader BillboardPS {
    in vec2 uv;
    in vec3 tint;
    void main()
    {
        vec4 c = texture(Diffuse, uv);
        if (c.a < 0.5)
            discard;
        gfx_Color = vec4(c.rgb * tint, 1.0);
    }
}

technique Billboards {
    pass quality { VertexShader = BillboardVS; PixelShader = BillboardPS; CullMode = None; AlphaBlendEnable = false; }
    pass second { VertexShader = BillboardVS; PixelShader = BillboardPS; CullMode = None; AlphaBlendEnable = false; }
    pass first { VertexShader = BillboardVS; PixelShader = BillboardPS; CullMode = None; AlphaBlendEnable = false; }
    pass shadow { VertexShader = BillboardVS; PixelShader = BillboardPS; CullMode = None; AlphaBlendEnable = false; }
    pass single { VertexShader = BillboardVS; PixelShader = BillboardPS; CullMode = None; AlphaBlendEnable = false; }
}
