# The commands a fresh Debian 12 machine needs: `make run` and `make test`.
# `make run` installs what building and running need; `make test` adds the
# tools only the tests use (a browser, a virtual display, LibreOffice, …).
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?=
PREFIX ?= /usr/local

.PHONY: setup setup-test configure configure-test build build-test run test test-sanitize install bench-taxa bench-site bench-startup clean

setup:
	bash scripts/setup.sh

setup-test:
	bash scripts/setup.sh --test

# A build folder made for running leaves the tests and benchmarks out, so it
# needs neither GoogleTest nor Google Benchmark; one that has them keeps them.
configure: setup
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -G Ninja -DBUILD_TESTING=OFF -DTK_BUILD_BENCH=OFF

# The tested build fails on any compiler warning, so CI does too.
configure-test: setup-test
	cmake -S . -B $(BUILD) -G Ninja -DBUILD_TESTING=ON -DTK_BUILD_BENCH=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

build-test: configure-test
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/tanakora $(ARGS)

test: build-test
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite, browser tests included, built with AddressSanitizer and
# UndefinedBehaviorSanitizer in a folder of its own (build-sanitize); the
# sanitizers' options and the outside libraries' suppressions are in the
# preset (CMakePresets.json, cmake/sanitize/). The preset's job counts hold
# unless JOBS is given (`make test-sanitize JOBS=3` on a shared machine).
SANITIZE_JOBS = $(if $(filter command line environment,$(origin JOBS)),-j $(JOBS))
test-sanitize: setup-test
	cmake --preset sanitize
	cmake --build --preset sanitize $(SANITIZE_JOBS)
	ctest --preset sanitize $(SANITIZE_JOBS)

# The program, its two helpers, the typesetter and the desktop entry under
# PREFIX (bin/, libexec/tanakora/, share/), stripped of the debug
# information the build folder keeps.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# The taxa list, counts, global search and dashboard on a generated project of
# TAXA taxa (generated once into the temporary folder, then reused).
TAXA ?= 1000000
bench-taxa: build-test
	TK_BENCH_TAXA=$(TAXA) ./$(BUILD)/bench/tk_bench --benchmark_filter=Taxa

# The species-page site of a 20,000-taxon project against Hugo on the same pages.
bench-site: build-test
	bench/site_speed.sh $(BUILD) 20000

# `tanakora info` on the sample project beside a bare sqlite3 count.
bench-startup: build-test
	bench/startup_speed.sh $(BUILD)

clean:
	rm -rf $(BUILD)
