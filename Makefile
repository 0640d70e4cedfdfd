# Build contract: `make demo` and `make test` work on a fresh machine.
JOBS ?= $(shell nproc)
CMAKE_COMMON = -DCMAKE_BUILD_TYPE=Release
BUILDS = x64 x86 asan

.PHONY: all deps build build-x64 build-x86 build-asan test demo bench fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

build/x64/CMakeCache.txt:
	cmake -S . -B build/x64 $(CMAKE_COMMON) -DZQ_ARCH=x64
build/x86/CMakeCache.txt:
	cmake -S . -B build/x86 $(CMAKE_COMMON) -DZQ_ARCH=x86
build/asan/CMakeCache.txt:
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_ARCH=x64 -DZQ_SANITIZE=ON

build-x64: deps build/x64/CMakeCache.txt
	cmake --build build/x64 -j $(JOBS)
build-x86: deps build/x86/CMakeCache.txt
	cmake --build build/x86 -j $(JOBS)
build-asan: deps build/asan/CMakeCache.txt
	cmake --build build/asan -j $(JOBS)

build: build-x64 build-x86 build-asan

test: build
	@bash scripts/run-tests.sh $(BUILDS)

demo: build-x64
	build/x64/zqtool demo

# Both libraries, one after the other (never two benchmark programs at once).
bench: build-x64 build-x86
	build/x64/zqbench --compare $(BENCH_ARGS)
	build/x86/zqbench --compare $(BENCH_ARGS)

fuzz:
	@bash scripts/install-deps.sh fuzz
	@bash scripts/fuzz.sh

clean:
	rm -rf build
