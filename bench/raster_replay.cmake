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

# Traces of the real show: five consecutive frames from the middle of each scene, recorded by
# zfdemo (--trace, headless) from a show that showgen makes here. Each holds every texture of
# the show (tens of MB), so they are a target of their own: `cmake --build build --target
# scene_traces`, then `raster_replay bench/traces/scene3_1920x1080.zft --llvmpipe`.
set(ZF_BENCH_SHOW ${CMAKE_CURRENT_BINARY_DIR}/show)
add_custom_command(OUTPUT ${ZF_BENCH_SHOW}/made
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZF_BENCH_SHOW}
  COMMAND showgen ${ZF_BENCH_SHOW}
  COMMAND ${CMAKE_COMMAND} -E touch ${ZF_BENCH_SHOW}/made
  DEPENDS showgen
  COMMENT "Generating the show for the scene traces")
# The middle of each scene's window, in seconds of the 232-second show.
set(scene_middles 9.98 34.46 68.33 106.84 133.75 156.26 180.0 210.5)
set(scene_trace_files)
foreach(size 640x480 1920x1080)
  foreach(n RANGE 1 8)
    math(EXPR i "${n} - 1")
    list(GET scene_middles ${i} start)
    set(file ${ZF_TRACE_DIR}/scene${n}_${size}.zft)
    add_custom_command(OUTPUT ${file}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ZF_TRACE_DIR}
      COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
              $<TARGET_FILE:zfdemo> --data ${ZF_BENCH_SHOW} --no-dialog --windowed --no-sound
              --mode ${size}x32 --fps 30 --start ${start} --frames 5 --trace ${file}
      DEPENDS zfdemo ${ZF_BENCH_SHOW}/made
      COMMENT "Recording scene ${n} at ${size}"
      VERBATIM)
    list(APPEND scene_trace_files ${file})
  endforeach()
endforeach()
add_custom_target(scene_traces DEPENDS ${scene_trace_files})
