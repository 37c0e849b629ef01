# Thin wrapper around CMake; see README.md.
BUILD        ?= build
ASAN_BUILD   ?= build-asan
FUZZ_BUILD   ?= build-fuzz
PREFIX       ?= /usr/local
JOBS         ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
SMOKE_SECONDS ?= 4
DEB_PKGS     := g++ cmake make pkg-config libncurses-dev libgtest-dev libbenchmark-dev tmux \
                libftdi1-dev libumockdev-dev umockdev libsqlite3-dev libpq-dev
FUZZ_PKGS    := clang libclang-rt-14-dev
# Cross-checks the tests run when these are there: the manual page through
# groff, a cable trace through sigrok's Microwire and 93xx decoders, the
# shell completion in bash with bash-completion's helpers, the register on a
# PostgreSQL server the tests start themselves and read back with psql and
# sqlite3.
TEST_PKGS    := groff-base sigrok-cli bash-completion postgresql sqlite3
# The Debian package: its build and its check.
PKG_PKGS     := build-essential debhelper dpkg-dev lintian appstream
FUZZERS      := $(notdir $(basename $(wildcard tests/fuzz/*_fuzz.cc)))

.PHONY: all build dev-build demo test unit asan fuzz fuzz-smoke fuzz-build bench deps fuzz-deps test-deps pkg-deps deb install uninstall clean

all: build

deps:
	@./tools/ensure-deps $(DEB_PKGS)

fuzz-deps:
	@./tools/ensure-deps $(FUZZ_PKGS)

# Optional: without root the missing ones are named and those checks skip.
test-deps:
	@./tools/ensure-deps --optional $(TEST_PKGS)

pkg-deps:
	@./tools/ensure-deps $(PKG_PKGS)

# A user's build keeps warnings as warnings; the developers' targets below
# (the tests, the sanitizers, the fuzzers, the benchmarks) stop at the first
# one; `make build` leaves an existing build directory's choice as it is.
build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

dev-build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DT726_WERROR=ON >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

# A missing demo pager is first programmed with the sample configuration;
# the write's backup goes to a temporary directory, not into demo/.
demo: build
	@mkdir -p demo
	@if [ ! -e demo/pager.bin ]; then \
	  tmp=$$(mktemp -d) || exit 1; \
	  $(BUILD)/t726prog write demo/sample-pager.c --virtual demo/pager.bin --dir "$$tmp" --quiet; \
	  status=$$?; rm -rf "$$tmp"; \
	  if [ $$status -ne 0 ]; then rm -f demo/pager.bin; exit $$status; fi; \
	fi
	$(BUILD)/t726prog --dir demo --virtual demo/pager.bin

# Every test: the unit and end-to-end tests, the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, a short run of each fuzzer,
# and the Debian package built and checked by lintian.
test: unit asan fuzz-smoke deb

unit: dev-build test-deps
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

asan: deps test-deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DT726_SANITIZE=ON -DT726_BENCH=OFF -DT726_WERROR=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j$(JOBS)
	@echo "Unit tests under AddressSanitizer + UndefinedBehaviorSanitizer"
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(ASAN_BUILD)/unit_tests --gtest_brief=1
	@echo "FTDI cable tests (in process) under AddressSanitizer + UndefinedBehaviorSanitizer"
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(ASAN_BUILD)/usb_tests --gtest_brief=1 --gtest_filter='-FtdiCommandLine*:FtdiEditor*:Cases/SameOverBothCables*'

fuzz-build: deps fuzz-deps
	@CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DT726_FUZZ=ON -DT726_WERROR=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS)

# Each fuzzer starts from its seed corpus and the inputs of crashes fixed
# earlier (tests/fuzz/regressions/<name>), which must all pass.
fuzz-smoke: fuzz-build
	@./tools/run-fuzzers $(FUZZ_BUILD)/fuzz $(SMOKE_SECONDS) $(FUZZERS)

fuzz: fuzz-build
	@./tools/run-fuzzers $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS) $(FUZZERS)

bench: dev-build
	@$(BUILD)/benchmarks

# The package goes to build/deb/; its build works in a copy of the tree.
deb: deps pkg-deps
	@JOBS=$(JOBS) ./tools/make-deb $(BUILD)/deb

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	rm -f $(DESTDIR)$(PREFIX)/bin/t726prog $(DESTDIR)$(PREFIX)/share/man/man1/t726prog.1 \
	  $(DESTDIR)$(PREFIX)/share/bash-completion/completions/t726prog \
	  $(DESTDIR)$(PREFIX)/lib/udev/rules.d/60-t726prog.rules \
	  $(DESTDIR)$(PREFIX)/share/metainfo/org.t726prog.t726prog.metainfo.xml

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
