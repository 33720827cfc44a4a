zf_bench(bench_math3d zf_math3d)
