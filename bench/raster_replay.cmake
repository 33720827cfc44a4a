# raster_replay: replays rasteriser traces, timing the fast path, the reference
# path and llvmpipe (through the GL device's renderer). raster_tracegen writes the
# synthetic traces into the build tree (bench/traces) at build time.
zf_bench(raster_replay zf_dx)
zf_bench(raster_tracegen zf_raster)
if(NOT TARGET raster_replay)
  return()
endif()

set(ZF_TRACE_DIR ${CMAKE_CURRENT_BINARY_DIR}/traces)
set(trace_files)
foreach(size 640x480 1920x1080)
  foreach(load flat textured lit additive multiply dual small)
    list(APPEND trace_files ${ZF_TRACE_DIR}/${load}_${size}.zft)
  endforeach()
endforeach()
add_custom_command(OUTPUT ${trace_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZF_TRACE_DIR}
  COMMAND raster_tracegen ${ZF_TRACE_DIR}
  DEPENDS raster_tracegen
  COMMENT "Writing the synthetic rasteriser traces")
add_custom_target(raster_traces DEPENDS ${trace_files})
add_dependencies(raster_replay raster_traces)
