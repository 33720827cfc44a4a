# zf_layer(NAME FOLDER DEPS...)
#
# Declares the library of one folder of src/. The folder's headers are
# reachable as "<folder>/<file>.h" (e.g. "platform/dx/ddraw.h") only by
# targets that link the library: the include root handed out is a private
# directory holding a single link to the folder. An include that goes up the
# layer order therefore fails to compile instead of merely being frowned upon.
function(zf_layer name folder)
  set(src_dir ${PROJECT_SOURCE_DIR}/src/${folder})
  set(inc_root ${PROJECT_BINARY_DIR}/layers/${name})
  get_filename_component(link_parent ${inc_root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${link_parent})
  if(NOT EXISTS ${inc_root}/${folder})
    file(CREATE_LINK ${src_dir} ${inc_root}/${folder} SYMBOLIC)
  endif()

  file(GLOB sources CONFIGURE_DEPENDS ${src_dir}/*.cpp ${src_dir}/*.c)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${inc_root})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${inc_root})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()
