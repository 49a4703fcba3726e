# make demo   install what is missing, build, run every program on examples/
# make test   install what is missing, build, run all tests
# make bench  build and run the benchmarks
# make sanitize  the whole test suite under AddressSanitizer + UBSan
# make test-clang  build with clang++ in build-clang and run all tests
# make tsan   build with clang++ and ThreadSanitizer in build-tsan and run
#             all tests (the concurrency test among them)
# make install   the programs, the library and the Python module under
#                PREFIX (default /usr/local)
BUILD ?= build
PREFIX ?= /usr/local
# Extra options for the first configuration, e.g. CMAKE_OPTIONS=-DSUITE_PYTHON=ON
CMAKE_OPTIONS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build demo test test-clang tsan bench sanitize install clean format format-check

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_OPTIONS) >/dev/null

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The demo builds quietly: the build's own lines go to $(BUILD)/build.log and
# are shown only when the build fails.
demo: deps $(BUILD)/CMakeCache.txt
	@echo "building the suite in $(BUILD)/ (log in $(BUILD)/build.log) ..."
	@cmake --build $(BUILD) -j $(JOBS) >$(BUILD)/build.log 2>&1 || { tail -n 40 $(BUILD)/build.log; exit 1; }
	@echo "programs built in $(BUILD)/programs/: velmor ostrand pellick danthe"
	@echo
	@scripts/demo $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	scripts/bench $(BUILD)

sanitize: deps
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_SANITIZE=ON -DSUITE_BENCH=OFF -DSUITE_PYTHON=OFF
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test-clang: deps
	cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-clang -j $(JOBS)
	cd build-clang && ctest --output-on-failure -j $(JOBS)

# ThreadSanitizer maps its shadow memory at fixed places, which some
# kernels' address randomisation can collide with: the tests run with the
# randomisation off where the system lets a process ask for that. Reports
# from the uninstrumented libraries the window programs load through SDL
# are suppressed (tests/tsan.supp).
tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DSUITE_TSAN=ON -DSUITE_BENCH=OFF -DSUITE_PYTHON=OFF
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && norandom=$$(setarch $$(uname -m) -R true 2>/dev/null && echo "setarch $$(uname -m) -R"); \
	  TSAN_OPTIONS="second_deadlock_stack=1 allocator_may_return_null=1 suppressions=$(CURDIR)/tests/tsan.supp $${TSAN_OPTIONS:-}" $$norandom ctest --output-on-failure -j $(JOBS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# clang-format with the checked-in .clang-format: rewrite, or only check (CI).
format:
	@scripts/format

format-check:
	@scripts/format --check

clean:
	rm -rf $(BUILD) build-sanitize build-clang build-tsan
