# Fuzz target bodies in the normal build: each fuzz_<name>.cpp becomes replay_<name>, its
# body with a main that feeds it files (fuzz/replay_main.cpp). Every target with a corpus
# in fuzz/corpus/<name>/ gets a test, labelled fuzz-replay, that replays the whole corpus
# through it, so an input once found keeps passing. Included by tests/CMakeLists.txt.
get_property(quenmar_replay_libraries GLOBAL PROPERTY QUENMAR_LIBRARIES)
if(TARGET quenmar_tools)
  list(APPEND quenmar_replay_libraries quenmar_tools) # the local server's stand-ins
endif()
file(GLOB quenmar_fuzz_sources CONFIGURE_DEPENDS ${QUENMAR_SOURCE_ROOT}/fuzz/fuzz_*.cpp)
add_library(quenmar_replay_main OBJECT ${QUENMAR_SOURCE_ROOT}/fuzz/replay_main.cpp)
target_compile_options(quenmar_replay_main PRIVATE ${QUENMAR_WARNINGS})
foreach(source ${quenmar_fuzz_sources})
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "^fuzz_" "" short ${name})
  add_executable(replay_${short} ${source} $<TARGET_OBJECTS:quenmar_replay_main>)
  target_compile_options(replay_${short} PRIVATE ${QUENMAR_WARNINGS})
  target_link_libraries(replay_${short} PRIVATE ${quenmar_replay_libraries})
  set(corpus ${QUENMAR_SOURCE_ROOT}/fuzz/corpus/${name})
  if(IS_DIRECTORY ${corpus})
    add_test(NAME fuzz-replay.${name} COMMAND replay_${short} ${corpus})
    set_tests_properties(fuzz-replay.${name} PROPERTIES LABELS fuzz-replay)
  endif()
endforeach()

# The seed writer: quenmar_fuzz_seeds <corpus folder> [target ...] writes each target's
# "seed-*" files with the fixture writers (fuzz/seeds.cpp). The test writes them into the
# build tree, where every seed must be accepted by its reader.
add_executable(quenmar_fuzz_seeds ${QUENMAR_SOURCE_ROOT}/fuzz/seeds.cpp)
target_compile_options(quenmar_fuzz_seeds PRIVATE ${QUENMAR_WARNINGS})
target_link_libraries(quenmar_fuzz_seeds PRIVATE quenmar_tools quenmar_test_support ${quenmar_replay_libraries} ZLIB::ZLIB)
add_test(NAME fuzz-seeds.accepted COMMAND quenmar_fuzz_seeds ${CMAKE_CURRENT_BINARY_DIR}/fuzz-seeds)
set_tests_properties(fuzz-seeds.accepted PROPERTIES LABELS fuzz-replay)
