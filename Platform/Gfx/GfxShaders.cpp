// Shaders: GLSL compiled per stage, a vertex shader's inputs reflected as its input signature, the
// input layouts that feed them and the programs linked from a vertex and a pixel shader.
#include "Platform/Gfx/GfxInternal.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace Platform::Gfx::Detail {

namespace {

// The GLSL compiler's verdict on one stage; 0 when the source does not compile.
GLuint CompileStage(GLenum stage, const void* source, size_t length) {
    if (!source || length == 0 || length > 0x7FFFFFFF)
        return 0;
    const GLuint shader = glCreateShader(stage);
    const GLchar* text = static_cast<const GLchar*>(source);
    const GLint size = static_cast<GLint>(length);
    glShaderSource(shader, 1, &text, &size);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// A separable program keeps the vertex inputs that only feed outputs active, as they are in
// Direct3D's input signature; the reflection of a lone vertex shader links one.
GLuint LinkProgram(const std::vector<SAttribute>& locations, std::initializer_list<GLuint> shaders,
                   bool separable = false) {
    const GLuint program = glCreateProgram();
    if (separable)
        glProgramParameteri(program, GL_PROGRAM_SEPARABLE, GL_TRUE);
    for (const SAttribute& attribute : locations)
        glBindAttribLocation(program, GLuint(attribute.location), attribute.name.c_str());
    for (GLuint shader : shaders)
        glAttachShader(program, shader);
    glLinkProgram(program);
    for (GLuint shader : shaders)
        glDetachShader(program, shader);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

bool IsIntegerAttributeType(GLint type) {
    switch (type) {
    case GL_INT:
    case GL_INT_VEC2:
    case GL_INT_VEC3:
    case GL_INT_VEC4:
    case GL_UNSIGNED_INT:
    case GL_UNSIGNED_INT_VEC2:
    case GL_UNSIGNED_INT_VEC3:
    case GL_UNSIGNED_INT_VEC4:
        return true;
    default:
        return false;
    }
}

std::vector<SAttribute> ActiveInputs(GLuint program) {
    std::vector<SAttribute> attributes;
    GLint count = 0;
    glGetProgramInterfaceiv(program, GL_PROGRAM_INPUT, GL_ACTIVE_RESOURCES, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[128] = {};
        glGetProgramResourceName(program, GL_PROGRAM_INPUT, i, sizeof(name), nullptr, name);
        const GLenum properties[] = {GL_LOCATION, GL_TYPE};
        GLint values[2] = {-1, 0};
        glGetProgramResourceiv(program, GL_PROGRAM_INPUT, i, 2, properties, 2, nullptr, values);
        if (values[0] >= 0) // built-ins such as gl_VertexID have no location
            attributes.push_back({name, values[0], IsIntegerAttributeType(values[1])});
    }
    return attributes;
}

// Whether an attribute name stands for the semantic: "NAME" and "NAME0" for index 0, "NAMEk" for k,
// compared without regard to case as Direct3D compares semantics.
bool NameMatchesSemantic(const std::string& name, const char* semantic, UINT index) {
    const size_t length = std::strlen(semantic);
    if (name.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) !=
            std::toupper(static_cast<unsigned char>(semantic[i])))
            return false;
    }
    const std::string digits = name.substr(length);
    if (digits.empty())
        return index == 0;
    if (!std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    return std::stoul(digits) == index;
}

} // namespace

// The vertex shader's inputs, as its input signature, at locations fixed by their names (the i-th
// name in sorted order at location i, unless the source places it), so that every program made
// from the shader and every layout made from its source agree. False when it does not compile.
bool ReflectVertexInputs(const void* source, size_t length, std::vector<SAttribute>& attributes) {
    const GLuint shader = CompileStage(GL_VERTEX_SHADER, source, length);
    if (!shader)
        return false;
    GLuint program = LinkProgram({}, {shader}, true);
    if (program) {
        std::vector<SAttribute> named = ActiveInputs(program);
        glDeleteProgram(program);
        std::sort(named.begin(), named.end(), [](auto& a, auto& b) { return a.name < b.name; });
        for (size_t i = 0; i < named.size(); ++i)
            named[i].location = GLint(i);
        program = LinkProgram(named, {shader}, true);
    }
    glDeleteShader(shader);
    if (!program)
        return false;
    attributes = ActiveInputs(program);
    glDeleteProgram(program);
    return true;
}

template <class Interface> CShader<Interface>::~CShader() {
    this->Device().OnShaderDestroyed(m_shader);
    glDeleteShader(m_shader);
}
template class CShader<ID3D11VertexShader>;
template class CShader<ID3D11PixelShader>;

CInputLayout::CInputLayout(CDevice& device, std::vector<SAttributeFeed> feeds)
    : CChild(device), m_feeds(std::move(feeds)) {}

GLuint CDevice::ProgramFor(const CVertexShader* vertex, const CPixelShader* pixel, uint64_t* identity) {
    const auto key = std::make_pair(vertex->Name(), pixel ? pixel->Name() : 0u);
    std::lock_guard lock(m_mutex);
    if (auto found = m_programs.find(key); found != m_programs.end()) {
        *identity = found->second.identity;
        return found->second.name;
    }
    const GLuint program =
        LinkProgram(vertex->Attributes(), pixel ? std::initializer_list<GLuint>{vertex->Name(), pixel->Name()}
                                                : std::initializer_list<GLuint>{vertex->Name()});
    if (program) {
        // Each stage's block with binding N is that stage's register bN.
        GLint blocks = 0;
        glGetProgramInterfaceiv(program, GL_UNIFORM_BLOCK, GL_ACTIVE_RESOURCES, &blocks);
        for (GLint i = 0; i < blocks; ++i) {
            const GLenum properties[] = {GL_BUFFER_BINDING, GL_REFERENCED_BY_VERTEX_SHADER};
            GLint values[2] = {0, 0};
            glGetProgramResourceiv(program, GL_UNIFORM_BLOCK, i, 2, properties, 2, nullptr, values);
            const GLuint stageBase = values[1] ? 0 : D3D11_CONSTANT_BUFFER_SLOTS;
            glUniformBlockBinding(program, i, stageBase + GLuint(values[0]));
        }
    }
    const SProgram made{program, NewObjectId()};
    m_programs[key] = made;
    *identity = made.identity;
    return program;
}

GLuint CDevice::EmptyProgram() {
    std::lock_guard lock(m_mutex);
    if (m_emptyProgram == 0) {
        static const char source[] = "#version 450 core\nvoid main() { gl_Position = vec4(0.0); }\n";
        const GLuint shader = CompileStage(GL_VERTEX_SHADER, source, sizeof(source) - 1);
        m_emptyProgram = LinkProgram({}, {shader});
        glDeleteShader(shader);
    }
    return m_emptyProgram;
}

void CDevice::OnShaderDestroyed(GLuint shader) {
    MakeCurrent();
    std::lock_guard lock(m_mutex);
    for (auto it = m_programs.begin(); it != m_programs.end();) {
        if (it->first.first != shader && it->first.second != shader) {
            ++it;
            continue;
        }
        glDeleteProgram(it->second.name);
        it = m_programs.erase(it);
    }
}

HRESULT CDevice::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* byteCode,
                                   size_t byteCodeLength, ID3D11InputLayout** layout) {
    if (!layout || (count > 0 && !elements) || count > 32)
        return E_INVALIDARG;
    MakeCurrent();
    std::vector<SAttribute> attributes;
    if (!ReflectVertexInputs(byteCode, byteCodeLength, attributes))
        return E_INVALIDARG;
    // Offsets of appended elements follow the element before in the same slot.
    std::array<UINT, D3D11_VERTEX_INPUT_SLOTS> slotEnd{};
    std::vector<SAttributeFeed> feeds;
    std::vector<bool> fed(attributes.size(), false);
    for (UINT i = 0; i < count; ++i) {
        const D3D11_INPUT_ELEMENT_DESC& element = elements[i];
        const SGlFormat* format = FindGlFormat(element.Format);
        if (!element.SemanticName || !format || format->components == 0 ||
            element.InputSlot >= D3D11_VERTEX_INPUT_SLOTS)
            return E_INVALIDARG;
        const UINT offset = element.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT
                                ? slotEnd[element.InputSlot]
                                : element.AlignedByteOffset;
        slotEnd[element.InputSlot] = offset + format->size;
        for (size_t a = 0; a < attributes.size(); ++a) {
            if (!NameMatchesSemantic(attributes[a].name, element.SemanticName, element.SemanticIndex))
                continue;
            if (attributes[a].integer != format->integer)
                return E_INVALIDARG;
            fed[a] = true;
            const UINT step =
                element.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA ? element.InstanceDataStepRate : 0;
            feeds.push_back({GLuint(attributes[a].location), element.InputSlot, offset, format, step});
        }
    }
    // Every input of the shader's signature must be fed, as Direct3D requires.
    if (std::find(fed.begin(), fed.end(), false) != fed.end())
        return E_INVALIDARG;
    return HandOut(new CInputLayout(*this, std::move(feeds)), layout);
}

HRESULT CDevice::CreateVertexShader(const void* byteCode, size_t byteCodeLength, ID3D11ClassLinkage*,
                                    ID3D11VertexShader** shader) {
    if (!shader)
        return E_INVALIDARG;
    MakeCurrent();
    std::vector<SAttribute> attributes;
    if (!ReflectVertexInputs(byteCode, byteCodeLength, attributes))
        return E_INVALIDARG;
    const GLuint name = CompileStage(GL_VERTEX_SHADER, byteCode, byteCodeLength);
    if (!name)
        return E_INVALIDARG;
    auto* made = new CVertexShader(*this, name);
    made->SetAttributes(std::move(attributes));
    return HandOut(made, shader);
}

HRESULT CDevice::CreatePixelShader(const void* byteCode, size_t byteCodeLength, ID3D11ClassLinkage*,
                                   ID3D11PixelShader** shader) {
    if (!shader)
        return E_INVALIDARG;
    MakeCurrent();
    const GLuint name = CompileStage(GL_FRAGMENT_SHADER, byteCode, byteCodeLength);
    if (!name)
        return E_INVALIDARG;
    return HandOut(new CPixelShader(*this, name), shader);
}

} // namespace Platform::Gfx::Detail
