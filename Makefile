# Build contract: `make demo` and `make test` work on a fresh machine.
JOBS ?= $(shell nproc)
CMAKE_COMMON = -DCMAKE_BUILD_TYPE=Release
# fuzz: the libFuzzer tree, built with clang; its tests run each target for a
# few seconds from the seeds the other trees' tests write, so it comes last.
BUILDS = x64 x86 asan kernel fuzz

.PHONY: all deps build build-x64 build-x86 build-asan build-kernel build-fuzz build-tsan build-ct test check-tsan check-ct demo bench fuzz clean install

all: build

deps:
	@bash scripts/install-deps.sh

build/x64/CMakeCache.txt:
	cmake -S . -B build/x64 $(CMAKE_COMMON) -DZQ_ARCH=x64
build/x86/CMakeCache.txt:
	cmake -S . -B build/x86 $(CMAKE_COMMON) -DZQ_ARCH=x86
build/asan/CMakeCache.txt:
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_ARCH=x64 -DZQ_SANITIZE=ON
build/fuzz/CMakeCache.txt:
	cmake -S fuzz -B build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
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
build-fuzz: deps
	@bash scripts/install-deps.sh fuzz
	$(MAKE) build/fuzz/CMakeCache.txt
	cmake --build build/fuzz -j $(JOBS)

# ThreadSanitizer: its own tree, not part of `make test`; runs the tests
# labelled `concurrency` and fails on any report.
build/tsan/CMakeCache.txt:
	cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_ARCH=x64 -DZQ_TSAN=ON
build-tsan: deps build/tsan/CMakeCache.txt
	cmake --build build/tsan -j $(JOBS)
check-tsan: build-tsan
	@bash scripts/check-tsan.sh

# Constant-time evidence under Valgrind: its own tree, not part of `make test`.
build/ct/CMakeCache.txt:
	cmake -S . -B build/ct -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_ARCH=x64 -DZQ_CT=ON
build-ct: deps build/ct/CMakeCache.txt
	@bash scripts/install-deps.sh ct
	cmake --build build/ct -j $(JOBS) --target ct_harness ct_harness_portable
check-ct: build-ct
	@bash scripts/check-ct.sh

build: build-x64 build-x86 build-asan build-kernel build-fuzz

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
	@JOBS=$(JOBS) bash scripts/fuzz.sh

clean:
	rm -rf build
