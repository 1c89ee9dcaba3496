# Every dependency comes from the system's packages; nothing is downloaded.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(LibLZMA REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(SDL2 REQUIRED)
find_package(OpenGL REQUIRED)
find_package(GLEW REQUIRED)
find_package(OpenAL REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)

# stb ships as headers; the one file that compiles the image decoder picks its readers.
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
add_library(quenmar_stb INTERFACE)
target_include_directories(quenmar_stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})

# Dear ImGui: Debian's package ships the library and the back-end sources; the SDL2 and
# OpenGL 3 back ends are compiled here, without our warning flags.
find_path(IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
find_library(IMGUI_LIBRARY imgui REQUIRED)
find_path(IMGUI_BACKEND_DIR imgui_impl_sdl.cpp
  PATHS /usr/share/doc/libimgui-dev/examples/backends NO_DEFAULT_PATH)
add_library(quenmar_imgui INTERFACE)
target_include_directories(quenmar_imgui SYSTEM INTERFACE ${IMGUI_INCLUDE_DIR})
# Debian's library leaves its font packer and rasteriser (stb_rect_pack, stb_truetype) to libstb.
find_library(IMGUI_STB_LIBRARY NAMES libstb.a stb REQUIRED)
target_link_libraries(quenmar_imgui INTERFACE ${IMGUI_LIBRARY} ${IMGUI_STB_LIBRARY})
add_library(quenmar_imgui_backends STATIC
  ${IMGUI_BACKEND_DIR}/imgui_impl_sdl.cpp ${IMGUI_BACKEND_DIR}/imgui_impl_opengl3.cpp)
target_include_directories(quenmar_imgui_backends SYSTEM PUBLIC ${IMGUI_INCLUDE_DIR}/backends)
target_link_libraries(quenmar_imgui_backends PUBLIC quenmar_imgui SDL2::SDL2 OpenGL::GL ${CMAKE_DL_LIBS})
# Debian's GL loader declares its table of 54 functions as 53 pointers in a union with the 54
# named ones; the write of the last stays inside the union but trips the bounds check.
target_compile_options(quenmar_imgui_backends PRIVATE -fno-sanitize=bounds)
