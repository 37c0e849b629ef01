# Thin wrapper around CMake; see README.md.
BUILD     ?= build
PREFIX    ?= /usr/local
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
DEB_PKGS  := g++ cmake make libncurses-dev libgtest-dev libbenchmark-dev tmux

.PHONY: all build demo test deps clean

all: build

deps:
	@./tools/ensure-deps $(DEB_PKGS)

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

demo: build
	@mkdir -p demo
	$(BUILD)/t726prog --dir demo --virtual demo/pager.bin

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

clean:
	rm -rf $(BUILD)
