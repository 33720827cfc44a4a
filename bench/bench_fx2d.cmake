zf_bench(bench_fx2d zf_fx2d)
