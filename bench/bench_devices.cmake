zf_bench(bench_devices zf_scene)
if(TARGET bench_devices)
  target_include_directories(bench_devices PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
