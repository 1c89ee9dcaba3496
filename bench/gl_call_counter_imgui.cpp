// The GUI back end reaches GL through a loader of its own (a table of function pointers filled
// when its renderer back end starts). Each entry is swapped for a wrapper that counts the call
// and forwards it.
#include "gl_call_counts.h"

#include <imgui_impl_opengl3_loader.h>

#define WRAP(name) gl_count::wrap<gl_count::Source::Gui, __COUNTER__>(imgl3wProcs.gl.name)
#define WRAP_DRAW(name) gl_count::wrap<gl_count::Source::Gui, __COUNTER__>(imgl3wProcs.gl.name, true)

void gl_count::install_gui_hooks()
{
    wrap_use_program<Source::Gui>(imgl3wProcs.gl.UseProgram);
    WRAP_DRAW(DrawElements);
    WRAP_DRAW(DrawElementsBaseVertex);
    WRAP(ActiveTexture);
    WRAP(AttachShader);
    WRAP(BindBuffer);
    WRAP(BindSampler);
    WRAP(BindTexture);
    WRAP(BindVertexArray);
    WRAP(BlendEquation);
    WRAP(BlendEquationSeparate);
    WRAP(BlendFuncSeparate);
    WRAP(BufferData);
    WRAP(BufferSubData);
    WRAP(Clear);
    WRAP(ClearColor);
    WRAP(CompileShader);
    WRAP(CreateProgram);
    WRAP(CreateShader);
    WRAP(DeleteBuffers);
    WRAP(DeleteProgram);
    WRAP(DeleteShader);
    WRAP(DeleteTextures);
    WRAP(DeleteVertexArrays);
    WRAP(DetachShader);
    WRAP(Disable);
    WRAP(Enable);
    WRAP(EnableVertexAttribArray);
    WRAP(GenBuffers);
    WRAP(GenTextures);
    WRAP(GenVertexArrays);
    WRAP(GetAttribLocation);
    WRAP(GetError);
    WRAP(GetIntegerv);
    WRAP(GetProgramInfoLog);
    WRAP(GetProgramiv);
    WRAP(GetShaderInfoLog);
    WRAP(GetShaderiv);
    WRAP(GetString);
    WRAP(GetStringi);
    WRAP(GetUniformLocation);
    WRAP(IsEnabled);
    WRAP(LinkProgram);
    WRAP(PixelStorei);
    WRAP(PolygonMode);
    WRAP(ReadPixels);
    WRAP(Scissor);
    WRAP(ShaderSource);
    WRAP(TexImage2D);
    WRAP(TexParameteri);
    WRAP(Uniform1i);
    WRAP(UniformMatrix4fv);
    WRAP(VertexAttribPointer);
    WRAP(Viewport);
}
