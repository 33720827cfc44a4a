zf_bench(bench_loaders zf_app)
if(TARGET bench_loaders)
  # The show to load: ZF_SHOW_DIR, else build/show, made by showgen when it is missing.
  target_compile_definitions(bench_loaders PRIVATE
    ZF_DEFAULT_SHOW_DIR="${PROJECT_BINARY_DIR}/show"
    ZF_SHOWGEN="$<TARGET_FILE:showgen>")
  add_dependencies(bench_loaders showgen)
endif()
