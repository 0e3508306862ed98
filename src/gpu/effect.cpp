#include "gpu/effect.h"

#include "gpu/epoxy_library.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>

#include "core/errors.h"
#include "gpu/device.h"
#include "platform/platform.h"

uint8_t g_gpuEffectFault;

namespace {

GLuint s_vertexArray, s_vertexBuffer;
GLuint s_programs[3];   // by EffectPass
GLuint s_samplers[2];   // the texture stages' (filters of the settings), the passes' (bilinear)

// Pixel centres lie on whole numbers, as the vertices are placed; the target's row 0 is the top,
// so its rows read back top-down.
constexpr const char* VERTEX_SHADER = R"(
uniform vec2 u_target;
layout(location = 0) in vec4 a_position;
layout(location = 1) in vec4 a_diffuse;
layout(location = 2) in vec2 a_tex0;
out vec2 v_tex;
out vec4 v_diffuse;
void main() {
    v_tex = a_tex0;
    v_diffuse = a_diffuse.bgra;
    gl_Position = vec4((a_position.xy + 0.5) / u_target * 2.0 - 1.0, 0.0, 1.0);
}
)";

// PASS 0: the texture stages of the blend set-up (TEX the layer's texel, DIF the diffuse colour,
// TF the texture factor); set-ups 3 and 5 fade toward the texture on unit 1 (white or black), 7
// toward white. PASS 1: the cross-fade with the second layer on unit 1. PASS 2: the rule on unit
// 1, read from its red channel. Set-ups 2, 6 and 9 take no alpha in their blend, so their colour
// is weighted by an alpha here, which lets a transparent pixel or tile padding leave the scene as
// it is: in the stages by the texel's alpha alone (the opacity is already in the colour), in a
// pass by the pass's alpha (which carries the opacity, the fade or the rule, and the colour not).
constexpr const char* FRAGMENT_SHADER = R"(
uniform sampler2D u_tex1;
uniform sampler2D u_tex2;
uniform int u_setup;
uniform float u_factor;
uniform float u_alphaVal;
uniform float u_fadeVal;
uniform float u_fadeVal2;
in vec2 v_tex;
in vec4 v_diffuse;
out vec4 o_pixel;
void main() {
    vec4 t = texture(u_tex1, v_tex);
    vec3 c;
    float a;
#if PASS == 0
    if (u_setup == 0) {
        c = t.rgb;
        a = t.a * u_factor;
    } else if (u_setup == 1) {
        c = t.rgb;
        a = t.a * v_diffuse.a;
    } else {
        c = t.rgb * v_diffuse.rgb;
        a = u_setup == 3 ? t.a : t.a * v_diffuse.a;
    }
    if (u_setup == 3 || u_setup == 5) c = c * a + texture(u_tex2, v_tex).rgb * (1.0 - a);
    if (u_setup == 7) c = c * a + vec3(1.0 - a);
    float weight = t.a;
#elif PASS == 1
    vec4 p = t * (1.0 - u_fadeVal) + texture(u_tex2, v_tex) * u_fadeVal;
    c = p.rgb;
    a = p.a * u_alphaVal;
#else
    float rule = texture(u_tex2, v_tex).r;
    c = t.rgb;
    a = t.a * clamp((u_fadeVal - 0.5 * rule) * u_fadeVal2, 0.0, 1.0) * u_alphaVal;
#endif
#if PASS != 0
    float weight = a;
#endif
    if (u_setup == 2 || u_setup == 6 || u_setup == 9) c *= weight;
    o_pixel = vec4(c.b, c.g, c.r, a);
}
)";

std::string ShaderHeader() {
    return g_epoxy.epoxy_is_desktop_gl() ? "#version 330 core\n" : "#version 300 es\nprecision highp float;\nprecision highp int;\n";
}

GLuint CompileShader(GLenum kind, const std::string& source) {
    const GLuint shader = g_epoxy.glCreateShader(kind);
    const char* text = source.c_str();
    g_epoxy.glShaderSource(shader, 1, &text, nullptr);
    g_epoxy.glCompileShader(shader);
    GLint compiled = GL_FALSE;
    g_epoxy.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled) return shader;
    char message[1024] = {};
    g_epoxy.glGetShaderInfoLog(shader, sizeof message, nullptr, message);
    WriteInfoLog("", "%s", std::string(message));
    g_epoxy.glDeleteShader(shader);
    return 0;
}

GLuint LinkProgram(int pass) {
    // A refused effect is a program the compiler rejects.
    const std::string broken = g_gpuEffectFault == 2 ? "refused\n" : "";
    const GLuint vertex = CompileShader(GL_VERTEX_SHADER, ShaderHeader() + VERTEX_SHADER);
    const GLuint fragment =
        CompileShader(GL_FRAGMENT_SHADER, ShaderHeader() + broken + "#define PASS " + std::to_string(pass) + "\n" + FRAGMENT_SHADER);
    GLuint program = 0;
    if (vertex && fragment) {
        program = g_epoxy.glCreateProgram();
        g_epoxy.glAttachShader(program, vertex);
        g_epoxy.glAttachShader(program, fragment);
        g_epoxy.glLinkProgram(program);
        GLint linked = GL_FALSE;
        g_epoxy.glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            g_epoxy.glDeleteProgram(program);
            program = 0;
        }
    }
    g_epoxy.glDeleteShader(vertex);
    g_epoxy.glDeleteShader(fragment);
    if (!program) return 0;
    g_epoxy.glUseProgram(program);
    g_epoxy.glUniform1i(g_epoxy.glGetUniformLocation(program, "u_tex1"), 0);
    g_epoxy.glUniform1i(g_epoxy.glGetUniformLocation(program, "u_tex2"), 1);
    return program;
}

void SetFilters(GLuint sampler, int magFilter, int minFilter) {
    g_epoxy.glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magFilter == 0 ? GL_NEAREST : GL_LINEAR);
    g_epoxy.glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter == 0 ? GL_NEAREST : GL_LINEAR);
}

void ErrorBoxUtf8(const char* utf8) { ErrorBox("", "%s", Utf8ToCp932(utf8)); }

}  // namespace

int CreateVertexLayout() {
    ClearGlErrors();
    g_epoxy.glGenVertexArrays(1, &s_vertexArray);
    g_epoxy.glBindVertexArray(s_vertexArray);
    g_epoxy.glGenBuffers(1, &s_vertexBuffer);
    g_epoxy.glBindBuffer(GL_ARRAY_BUFFER, s_vertexBuffer);
    g_epoxy.glBufferData(GL_ARRAY_BUFFER, 4 * sizeof(LayerVertex), nullptr, GL_STREAM_DRAW);
    constexpr GLsizei stride = sizeof(LayerVertex);
    g_epoxy.glEnableVertexAttribArray(0);
    g_epoxy.glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(LayerVertex, x)));
    g_epoxy.glEnableVertexAttribArray(1);
    g_epoxy.glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(LayerVertex, diffuse)));
    g_epoxy.glEnableVertexAttribArray(2);
    g_epoxy.glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(LayerVertex, tex)));
    return g_epoxy.glGetError() == GL_NO_ERROR && g_gpuEffectFault != 1 ? 0 : -1;
}

int CreateShaderEffect() {
    for (int pass = 0; pass < 3; ++pass) {
        s_programs[pass] = LinkProgram(pass);
        if (!s_programs[pass]) {
            ErrorBoxUtf8("[エラー] Shader Init Error.");
            return -1;
        }
    }
    g_epoxy.glGenSamplers(2, s_samplers);
    for (GLuint sampler : s_samplers) {
        g_epoxy.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        g_epoxy.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    SetFilters(s_samplers[1], 1, 1);
    return 0;
}

void ReleaseEffect() {
    // The names belong to the device that made them; they are cleared whether or not it is here.
    if (BindGpuDevice()) {
        for (GLuint program : s_programs) {
            if (program) g_epoxy.glDeleteProgram(program);
        }
        if (s_samplers[0]) g_epoxy.glDeleteSamplers(2, s_samplers);
        if (s_vertexBuffer) g_epoxy.glDeleteBuffers(1, &s_vertexBuffer);
        if (s_vertexArray) g_epoxy.glDeleteVertexArrays(1, &s_vertexArray);
    }
    std::fill(std::begin(s_programs), std::end(s_programs), 0u);
    s_samplers[0] = s_samplers[1] = s_vertexBuffer = s_vertexArray = 0;
}

bool DrawEffectQuad(EffectPass pass, const EffectValues& values, const LayerVertex corners[4], int32_t targetWidth,
                    int32_t targetHeight) {
    const GLuint program = s_programs[static_cast<int>(pass)];
    if (!program || !s_vertexArray) return false;
    ClearGlErrors();
    g_epoxy.glUseProgram(program);
    g_epoxy.glUniform2f(g_epoxy.glGetUniformLocation(program, "u_target"), static_cast<float>(targetWidth), static_cast<float>(targetHeight));
    g_epoxy.glUniform1i(g_epoxy.glGetUniformLocation(program, "u_setup"), values.setup);
    g_epoxy.glUniform1f(g_epoxy.glGetUniformLocation(program, "u_factor"), values.factor);
    g_epoxy.glUniform1f(g_epoxy.glGetUniformLocation(program, "u_alphaVal"), values.alphaVal);
    g_epoxy.glUniform1f(g_epoxy.glGetUniformLocation(program, "u_fadeVal"), values.fadeVal);
    g_epoxy.glUniform1f(g_epoxy.glGetUniformLocation(program, "u_fadeVal2"), values.fadeVal2);
    GLuint sampler = s_samplers[1];
    if (pass == EffectPass::STAGES) {
        sampler = s_samplers[0];
        SetFilters(sampler, values.magFilter, values.minFilter);
    }
    g_epoxy.glBindSampler(0, sampler);
    g_epoxy.glBindSampler(1, sampler);
    g_epoxy.glBindVertexArray(s_vertexArray);
    g_epoxy.glBindBuffer(GL_ARRAY_BUFFER, s_vertexBuffer);
    g_epoxy.glBufferSubData(GL_ARRAY_BUFFER, 0, 4 * sizeof(LayerVertex), corners);
    g_epoxy.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    return g_epoxy.glGetError() == GL_NO_ERROR;
}
