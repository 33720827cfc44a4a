zf_bench(bench_objects zf_objects)
