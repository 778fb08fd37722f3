# Kestova build entry points.
#   make        build (debug, no sanitizers)
#   make test   install what is missing, build with ASan+UBSan, run every test
#   make bench  release build, run the benchmarks
#   make data   build and make the sample data in the program's folder
#   make run    build, make the sample data and start the track viewer (the
#               game cannot run a race yet)

JOBS ?= $(shell nproc)
BUILD_DEV   := build/dev
BUILD_TEST  := build/test
BUILD_BENCH := build/bench

.PHONY: all setup build test bench data run clean

all: build

setup:
	@scripts/setup

build: setup
	@cmake -S . -B $(BUILD_DEV) -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(BUILD_DEV) -j $(JOBS)

test: setup
	@cmake -S . -B $(BUILD_TEST) -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD_TEST) -j $(JOBS)
	@cd $(BUILD_TEST) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null \
	  ctest --output-on-failure -j $(JOBS)

bench: setup
	@cmake -S . -B $(BUILD_BENCH) -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF -DKV_BENCH=ON >/dev/null
	@cmake --build $(BUILD_BENCH) -j $(JOBS)
	@$(BUILD_BENCH)/kv_bench

data: build
	@$(BUILD_DEV)/kestova-datakit $(BUILD_DEV)

run: data
	@$(BUILD_DEV)/kestova-viewer --folder $(BUILD_DEV)

clean:
	rm -rf build
