# Compiler settings shared by the main build and the fuzz build.

find_program(QUENMAR_CCACHE ccache)
if(QUENMAR_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${QUENMAR_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QUENMAR_CCACHE})
endif()

if(QUENMAR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
  # The checked build favours build time and stack traces over speed.
  string(REPLACE "-O2" "-O1" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
  string(REPLACE "-O2" "-O1" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")
endif()

# Warnings for our own code only (third-party sources get none of these).
set(QUENMAR_WARNINGS -Wall -Wextra -Wshadow -Wundef -pedantic)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports false overlaps inside libstdc++'s string copies at -O3.
  list(APPEND QUENMAR_WARNINGS -Wno-restrict)
endif()
if(QUENMAR_WERROR)
  list(APPEND QUENMAR_WARNINGS -Werror)
endif()

# quenmar_add_library(<folder> [SUBFOLDERS <names...>] [LINK <targets...>])
# One static library per src/ folder, named quenmar_<folder> with "/" turned into "_".
# The sources are every .cpp in the folder and in the subfolders named (a folder whose
# files group into topics but build as one library); platform implementations for another
# system (*_win32.cpp beside *_posix.cpp) are left out. A folder without sources yet
# becomes an interface library so that its users can already name it.
function(quenmar_add_library folder)
  cmake_parse_arguments(ARG "" "" "SUBFOLDERS;LINK;PRIVATE" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  set(target quenmar_${name})
  set(patterns ${QUENMAR_SOURCE_ROOT}/src/${folder}/*.cpp)
  foreach(sub ${ARG_SUBFOLDERS})
    list(APPEND patterns ${QUENMAR_SOURCE_ROOT}/src/${folder}/${sub}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  # A folder's main.cpp is a program's entry point, built by src/CMakeLists.txt.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${QUENMAR_SOURCE_ROOT}/src)
    target_compile_options(${target} PRIVATE ${QUENMAR_WARNINGS})
    target_link_libraries(${target} PUBLIC ${ARG_LINK} PRIVATE ${ARG_PRIVATE})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${QUENMAR_SOURCE_ROOT}/src)
    target_link_libraries(${target} INTERFACE ${ARG_LINK} ${ARG_PRIVATE})
  endif()
  set_property(GLOBAL APPEND PROPERTY QUENMAR_LIBRARIES ${target})
endfunction()
