# The two commands of the README, and a few more for development.
BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_FUZZ ?= build-fuzz
# make fuzz: seconds per target, and the targets (all of fuzz/ when empty).
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
SHOW       ?= $(BUILD)/show
JOBS       ?= $(shell nproc)
DEMO_ARGS  ?=
# Warnings fail the build under `make test` and `make test-asan` (and so in CI):
# they configure their build directory with ZF_WERROR=ON, which stays there.
WERROR     ?=

.PHONY: demo test test-asan fuzz build build-release deps show clean

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build-release: deps $(BUILD)/build.ninja
	@[ -z "$(WERROR)" ] || grep -q '^ZF_WERROR:BOOL=$(WERROR)$$' $(BUILD)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD) -DZF_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

build: build-release

# The show's files are made by showgen when they are missing or older than the tool.
show: build-release
	@scripts/make-show $(BUILD) $(SHOW)

demo: show
	@scripts/play-demo $(BUILD) $(SHOW) $(DEMO_ARGS)

test: WERROR = ON
test: build-release
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(BUILD_ASAN)/build.ninja:
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZF_SANITIZE=ON -DZF_BENCH=OFF

test-asan: deps $(BUILD_ASAN)/build.ninja
	@grep -q '^ZF_WERROR:BOOL=ON$$' $(BUILD_ASAN)/CMakeCache.txt || cmake -S . -B $(BUILD_ASAN) -DZF_WERROR=ON
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# Every reader under libFuzzer with the sanitizers, built with clang in its own directory.
fuzz:
	@scripts/install-deps --fuzz
	@JOBS=$(JOBS) scripts/fuzz $(BUILD_FUZZ) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ)
