# Build contract: `make demo` and `make test` work on a fresh machine.
JOBS ?= $(shell nproc)
CMAKE_COMMON = -DCMAKE_BUILD_TYPE=Release
BUILDS = x64 x86 asan kernel

.PHONY: all deps build build-x64 build-x86 build-asan build-kernel test demo bench fuzz clean install

all: build

deps:
	@bash scripts/install-deps.sh

build/x64/CMakeCache.txt:
	cmake -S . -B build/x64 $(CMAKE_COMMON) -DZQ_ARCH=x64
build/x86/CMakeCache.txt:
	cmake -S . -B build/x86 $(CMAKE_COMMON) -DZQ_ARCH=x86
build/asan/CMakeCache.txt:
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_ARCH=x64 -DZQ_SANITIZE=ON
# The kernel build: zqkrnl.so over the simulated platform libzqkernel.so (x86-64).
build/kernel/CMakeCache.txt:
	cmake -S . -B build/kernel $(CMAKE_COMMON) -DZQ_ARCH=x64 -DZQ_KERNEL=ON

build-x64: deps build/x64/CMakeCache.txt
	cmake --build build/x64 -j $(JOBS)
build-x86: deps build/x86/CMakeCache.txt
	cmake --build build/x86 -j $(JOBS)
build-asan: deps build/asan/CMakeCache.txt
	cmake --build build/asan -j $(JOBS)
build-kernel: deps build/kernel/CMakeCache.txt
	cmake --build build/kernel -j $(JOBS)

build: build-x64 build-x86 build-asan build-kernel

test: build
	@bash scripts/run-tests.sh $(BUILDS)

# Both libraries into one prefix: PREFIX (default /usr/local), DESTDIR for staging.
PREFIX ?= /usr/local
install: build-x64 build-x86
	DESTDIR="$(DESTDIR)" cmake --install build/x64 --prefix "$(PREFIX)"
	DESTDIR="$(DESTDIR)" cmake --install build/x86 --prefix "$(PREFIX)"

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
