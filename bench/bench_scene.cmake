zf_bench(bench_scene zf_scene)
if(TARGET bench_scene)
  target_include_directories(bench_scene PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
