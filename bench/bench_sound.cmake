zf_bench(bench_sound zf_sound mp3lame)
target_include_directories(bench_sound PRIVATE ${PROJECT_SOURCE_DIR}/tests/sound)
