# showgen: the writers and generators live in a library so that the tests can use them.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
find_library(MP3LAME_LIBRARY mp3lame REQUIRED)
find_library(LIB3DS_LIBRARY 3ds REQUIRED)

file(GLOB showgen_lib_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
list(REMOVE_ITEM showgen_lib_sources ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)

add_library(showgen_lib STATIC ${showgen_lib_sources})
target_include_directories(showgen_lib PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(showgen_lib PUBLIC PkgConfig::FREETYPE JPEG::JPEG ${MP3LAME_LIBRARY}
                      ${LIB3DS_LIBRARY} Threads::Threads)
target_compile_definitions(showgen_lib PUBLIC
  SHOWGEN_FONT_DIR="/usr/share/fonts/truetype/dejavu")

add_executable(showgen ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(showgen PRIVATE showgen_lib)
