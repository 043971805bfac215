# The everyday commands. Each installs missing Debian packages first.
#   make run            build the program, the tool and the demo, and start it on the demo
#   make test           build and run the whole test suite
#   make test SANITIZE=1  the same under AddressSanitizer + UndefinedBehaviorSanitizer
#   make bench          build and run the benchmarks
#   make fuzz           build the fuzz targets with clang and run each for FUZZ_SECONDS

JOBS ?= $(shell nproc)
ifeq ($(SANITIZE),1)
BUILD := build-sanitize
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Debug -DDUBREL_SANITIZE=ON
else
BUILD := build
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo
endif
OUT ?= $(CURDIR)/out
FUZZ_SECONDS ?= 60

.PHONY: deps configure build test run bench fuzz clean

deps:
	@deps/install.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 600

# Only the programs it runs; make test builds the rest.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target programs
	@scripts/run-demo.sh $(BUILD) $(OUT)

bench: deps
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDUBREL_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@build-bench/bench/dubrel-bench
	@/usr/bin/python3 bench/memory.py build-bench
	@/usr/bin/python3 bench/desktop_cpu.py build-bench/app/dubrel build-bench/demo/out

fuzz: deps
	@fuzz/run-fuzzers.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-sanitize build-bench build-fuzz
