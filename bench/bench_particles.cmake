zf_bench(bench_particles zf_objects)
