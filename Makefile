# The two commands a fresh Debian 12 machine needs: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: setup configure build run test clean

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

clean:
	rm -rf $(BUILD)
