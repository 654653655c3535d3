# The two commands a fresh Debian 12 machine needs: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: setup configure build run test bench-taxa bench-site clean

setup:
	bash scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/tanakora $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The taxa list, counts, global search and dashboard on a generated project of
# TAXA taxa (generated once into the temporary folder, then reused).
TAXA ?= 1000000
bench-taxa: build
	TK_BENCH_TAXA=$(TAXA) ./$(BUILD)/bench/tk_bench --benchmark_filter=Taxa

# The species-page site of a 20,000-taxon project against Hugo on the same pages.
bench-site: build
	bench/site_speed.sh $(BUILD) 20000

clean:
	rm -rf $(BUILD)
