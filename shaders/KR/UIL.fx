// The interface: images and words from the atlas (or a texture of their own) times the vertex
// colour, times a second texture turned about its centre, desaturated by the vertex's amount.
// Pass 0 clamps the second texture, pass 1 wraps it; passes 2 and 3 draw a video from its Y, Cr and
// Cb planes, pass 3 with a second texture. Vertices: x, y in clip units with y downward and the
// main texture's u, v; the second texture's u, v; desaturation, second angle (radians) and aspect.
texture tex;
texture tex2wrap;
texture tex2clamp;
texture tex_Y;
texture tex_Cr;
texture tex_Cb;

sampler MainSampler = sampler_state {
    Texture = <tex>;
    MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};
sampler WrapSampler = sampler_state {
    Texture = <tex2wrap>;
    MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Wrap; AddressV = Wrap;
};
sampler ClampSampler = sampler_state {
    Texture = <tex2clamp>;
    MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};
sampler YSampler = sampler_state {
    Texture = <tex_Y>;
    MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};
sampler CrSampler = sampler_state {
    Texture = <tex_Cr>;
    MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};
sampler CbSampler = sampler_state {
    Texture = <tex_Cb>;
    MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};

glsl {
    vec2 SecondCoords(vec2 uv2, vec3 extra)
    {
        if (extra.y == 0.0)
            return uv2;
        vec2 d = uv2 - vec2(0.5);
        d.x *= extra.z;
        float c = cos(extra.y), s = sin(extra.y);
        d = vec2(c * d.x - s * d.y, s * d.x + c * d.y);
        d.x /= extra.z;
        return d + vec2(0.5);
    }
    vec4 Desaturate(vec4 colour, float amount)
    {
        float grey = dot(colour.rgb, vec3(0.299, 0.587, 0.114));
        return vec4(mix(colour.rgb, vec3(grey), amount), colour.a);
    }
    vec3 VideoColour(vec2 uv)
    {
        float y = texture(YSampler, uv).r;
        float cr = texture(CrSampler, uv).r;
        float cb = texture(CbSampler, uv).r;
        return y * 1.164123535 + vec3(1.595794678, -0.813476563, 0.0) * cr
             + vec3(0.0, -0.391448975, 2.017822266) * cb + vec3(-0.87065506, 0.529705048, -1.081668854);
    }
}

vertexshader InterfaceVS {
    out vec2 uv;
    out vec2 uv2;
    out vec3 extra;
    out vec4 colour;
    void main()
    {
        gl_Position = vec4(gfx_Position.x, -gfx_Position.y, 0.5, 1.0);
        uv = gfx_Position.zw;
        uv2 = gfx_TexCoord0.xy;
        extra = gfx_TexCoord1.xyz;
        colour = gfx_Color0;
    }
}

pixelshader ClampPS {
    in vec2 uv; in vec2 uv2; in vec3 extra; in vec4 colour;
    void main()
    {
        vec4 c = texture(MainSampler, uv) * colour * texture(ClampSampler, SecondCoords(uv2, extra));
        gfx_Color = Desaturate(c, extra.x);
    }
}

pixelshader WrapPS {
    in vec2 uv; in vec2 uv2; in vec3 extra; in vec4 colour;
    void main()
    {
        vec4 c = texture(MainSampler, uv) * colour * texture(WrapSampler, SecondCoords(uv2, extra));
        gfx_Color = Desaturate(c, extra.x);
    }
}

pixelshader VideoPS {
    in vec2 uv; in vec2 uv2; in vec3 extra; in vec4 colour;
    void main() { gfx_Color = Desaturate(vec4(VideoColour(uv), 1.0) * colour, extra.x); }
}

pixelshader VideoSecondPS {
    in vec2 uv; in vec2 uv2; in vec3 extra; in vec4 colour;
    void main()
    {
        vec4 c = vec4(VideoColour(uv), 1.0) * colour * texture(ClampSampler, SecondCoords(uv2, extra));
        gfx_Color = Desaturate(c, extra.x);
    }
}

technique Interface {
    pass clamped {
        VertexShader = InterfaceVS; PixelShader = ClampPS;
        ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaTestEnable = false;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    }
    pass wrapped {
        VertexShader = InterfaceVS; PixelShader = WrapPS;
        ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaTestEnable = false;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    }
    pass video {
        VertexShader = InterfaceVS; PixelShader = VideoPS;
        ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaTestEnable = false;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    }
    pass videoSecond {
        VertexShader = InterfaceVS; PixelShader = VideoSecondPS;
        ZEnable = false; ZWriteEnable = false; CullMode = None; AlphaTestEnable = false;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    }
}
