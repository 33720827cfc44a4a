zf_bench(bench_render zf_render)
target_include_directories(bench_render PRIVATE ${PROJECT_SOURCE_DIR}/tests)
