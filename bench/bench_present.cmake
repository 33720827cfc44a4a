zf_bench(bench_present zf_render)
