# Kestova build entry points.
#   make        build (debug, no sanitizers)
#   make test   install what is missing, build with ASan+UBSan, run every test
#   make bench  release build, run the benchmarks
#   make tsan   build with ThreadSanitizer, run the rasterizer's and the
#               3D device's drawing tests (threaded replay)
#   make data   build and make the sample data in the program's folder
#   make run    build, make the sample data and start the game on its title
#               screen (KESTOVA_VIDEO: window, fullscreen or headless)
#   make view   build, make the sample data and start the track viewer

JOBS ?= $(shell nproc)
BUILD_DEV   := build/dev
BUILD_TEST  := build/test
BUILD_BENCH := build/bench
BUILD_TSAN  := build/tsan

.PHONY: all setup build test tsan bench data run view clean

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

tsan: setup
	@cmake -S . -B $(BUILD_TSAN) -DCMAKE_BUILD_TYPE=Debug -DKV_TSAN=ON >/dev/null
	@cmake --build $(BUILD_TSAN) -j $(JOBS) --target host_tests platform_tests
	@cd $(BUILD_TSAN) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null \
	  ./host_tests --gtest_filter='Hr*' --gtest_repeat=3 && \
	  ./platform_tests --gtest_filter='D3DDraw*'

bench: setup
	@cmake -S . -B $(BUILD_BENCH) -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF -DKV_BENCH=ON >/dev/null
	@cmake --build $(BUILD_BENCH) -j $(JOBS)
	@$(BUILD_BENCH)/kv_bench

data: build
	@$(BUILD_DEV)/kestova-datakit $(BUILD_DEV)

run: data
	@cd $(BUILD_DEV) && ./kestova

view: data
	@$(BUILD_DEV)/kestova-viewer --folder $(BUILD_DEV)

clean:
	rm -rf build
