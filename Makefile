# Thin wrapper around CMake; see README.md.
BUILD        ?= build
ASAN_BUILD   ?= build-asan
FUZZ_BUILD   ?= build-fuzz
PREFIX       ?= /usr/local
JOBS         ?= $(shell nproc 2>/dev/null || echo 2)
# Tests spend about half their time waiting (hand-overs, the station's looks,
# tmux), so ctest runs twice as many as there are cores.
TEST_JOBS    ?= $(shell expr $(JOBS) \* 2)
FUZZ_SECONDS ?= 60
SMOKE_SECONDS ?= 4

# The Debian packages, in one place. What building and running the program
# needs (make build, make demo, make install): the compiler, CMake, and the
# libraries it links.
BUILD_PKGS   := g++ cmake make pkg-config libncurses-dev libftdi1-dev libusb-1.0-0-dev \
                libsqlite3-dev libpq-dev libssl-dev nlohmann-json3-dev libcpp-httplib-dev \
                libcairo2-dev libfontconfig-dev libfreetype-dev libqrencode-dev
# What the developers' build adds: the unit tests and benchmarks, tmux for
# the end-to-end tests, umockdev for the emulated USB cables.
DEV_PKGS     := libgtest-dev libbenchmark-dev tmux libumockdev-dev umockdev
FUZZ_PKGS    := clang libclang-rt-14-dev
# Cross-checks the tests run when these are there: the manual page through
# groff, a cable trace through sigrok's Microwire and 93xx decoders, the
# shell completion in bash with bash-completion's helpers, the register on a
# PostgreSQL server the tests start themselves and read back with psql and
# sqlite3; the desk's pages in a headless browser, a label's QR code read
# back with zbarimg and its PDF with poppler's tools.
TEST_PKGS    := groff-base sigrok-cli bash-completion postgresql sqlite3 \
                chromium-headless-shell zbar-tools poppler-utils
# The Debian package: its build and its check.
PKG_PKGS     := build-essential debhelper dpkg-dev lintian appstream
FUZZERS      := $(notdir $(basename $(wildcard tests/fuzz/*_fuzz.cc)))

# Every step of a test run has a time-out (tools/step names the step that
# runs over and ends it); they are far above what a step takes on two cores,
# so only a hang reaches them. A single test has its own, shorter one.
BUILD_LIMIT  ?= 2400
UNIT_LIMIT   ?= 1200
ASAN_LIMIT   ?= 1800
TEST_LIMIT   ?= 300
ASAN_TEST_LIMIT ?= 600
DEB_LIMIT    ?= 2400
DEPS_LIMIT   ?= 1800
STEP         := STEP_RUN="make $(or $(MAKECMDGOALS),all)" $(CURDIR)/tools/step
# apt-get too: a mirror that stops answering ends the run, named.
ENSURE_DEPS  := $(STEP) "packages" $(DEPS_LIMIT) ./tools/ensure-deps

# How each build directory is configured; a second run configures the same
# way, so it finds nothing to compile.
CONFIGURE_DEV  := cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DT726_TESTS=ON -DT726_BENCH=ON \
                  -DT726_WERROR=ON
CONFIGURE_ASAN := cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DT726_SANITIZE=ON -DT726_TESTS=ON \
                  -DT726_BENCH=OFF -DT726_WERROR=ON
CONFIGURE_FUZZ := CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DT726_FUZZ=ON \
                  -DT726_WERROR=ON
SANITIZERS     := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: all build dev-build demo test unit asan asan-build fuzz fuzz-smoke fuzz-build bench deps dev-deps \
        fuzz-deps test-deps pkg-deps all-test-deps deb up-to-date install uninstall clean

all: build

deps:
	@$(ENSURE_DEPS) $(BUILD_PKGS)

dev-deps:
	@$(ENSURE_DEPS) $(BUILD_PKGS) $(DEV_PKGS)

fuzz-deps:
	@$(ENSURE_DEPS) $(BUILD_PKGS) $(FUZZ_PKGS)

# Optional: without root the missing ones are named and those checks skip.
test-deps:
	@$(ENSURE_DEPS) --optional $(TEST_PKGS)

pkg-deps:
	@$(ENSURE_DEPS) $(BUILD_PKGS) $(PKG_PKGS)

# All that `make test` uses, installed before anything is built: a package
# installed half-way through could bring newer headers and rebuild all.
all-test-deps:
	@$(ENSURE_DEPS) $(BUILD_PKGS) $(DEV_PKGS) $(FUZZ_PKGS) $(PKG_PKGS)
	@$(ENSURE_DEPS) --optional $(TEST_PKGS)

# The program alone, as a user builds it: warnings stay warnings, and no
# test, benchmark or their packages. A build directory made by the
# developers' targets keeps its choices (then only the program is built).
build: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DT726_TESTS=OFF -DT726_BENCH=OFF >/dev/null
	@cmake --build $(BUILD) -j$(JOBS) --target t726prog

# The developers' build (the tests, the benchmarks) stops at the first
# warning, as do the sanitizers' and the fuzzers'.
dev-build: dev-deps
	@$(CONFIGURE_DEV) >/dev/null
	@$(STEP) "build" $(BUILD_LIMIT) cmake --build $(BUILD) -j$(JOBS)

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

# Every test: the unit and end-to-end tests, the same again under
# AddressSanitizer and UndefinedBehaviorSanitizer, a short run of each
# fuzzer, the Debian package built and checked by lintian; then a check
# that building again would compile nothing.
test: all-test-deps unit asan fuzz-smoke deb
	@$(MAKE) --no-print-directory up-to-date

# ctest runs each test with its time-out (a test that sets none gets
# TEST_LIMIT); a test that cannot have what it needs skips, saying why.
unit: dev-build test-deps
	@cd $(BUILD) && $(STEP) "unit tests" $(UNIT_LIMIT) \
	  ctest --output-on-failure -j$(TEST_JOBS) --timeout $(TEST_LIMIT)

asan-build: dev-deps
	@$(CONFIGURE_ASAN) >/dev/null
	@$(STEP) "asan: build" $(BUILD_LIMIT) cmake --build $(ASAN_BUILD) -j$(JOBS)

asan: asan-build test-deps
	@echo "The tests under AddressSanitizer + UndefinedBehaviorSanitizer"
	@cd $(ASAN_BUILD) && $(SANITIZERS) $(STEP) "asan: tests" $(ASAN_LIMIT) \
	  ctest --output-on-failure -j$(TEST_JOBS) --timeout $(ASAN_TEST_LIMIT)

fuzz-build: fuzz-deps
	@$(CONFIGURE_FUZZ) >/dev/null
	@$(STEP) "fuzz: build" $(BUILD_LIMIT) cmake --build $(FUZZ_BUILD) -j$(JOBS)

# Each fuzzer starts from its seed corpus and the inputs of crashes fixed
# earlier (tests/fuzz/regressions/<name>), which must all pass.
fuzz-smoke: fuzz-build
	@STEP_RUN="make $(or $(MAKECMDGOALS),all)" ./tools/run-fuzzers $(FUZZ_BUILD)/fuzz $(SMOKE_SECONDS) $(FUZZERS)

fuzz: fuzz-build
	@STEP_RUN="make $(or $(MAKECMDGOALS),all)" ./tools/run-fuzzers $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS) $(FUZZERS)

bench: dev-build
	@$(BUILD)/benchmarks

# The package goes to build/deb/; its build works in a copy of the tree.
deb: pkg-deps
	@JOBS=$(JOBS) $(STEP) "deb" $(DEB_LIMIT) ./tools/make-deb $(BUILD)/deb

# Configured again as a test run configures them, the build directories
# have nothing left to compile.
up-to-date:
	@for dir in $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD); do \
	  [ -f $$dir/CMakeCache.txt ] || continue; \
	  case $$dir in $(BUILD)) $(CONFIGURE_DEV) >/dev/null;; $(ASAN_BUILD)) $(CONFIGURE_ASAN) >/dev/null;; \
	    $(FUZZ_BUILD)) $(CONFIGURE_FUZZ) >/dev/null;; esac || exit 1; \
	  ./tools/check-up-to-date $$dir || exit 1; \
	done

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	rm -f $(DESTDIR)$(PREFIX)/bin/t726prog $(DESTDIR)$(PREFIX)/share/man/man1/t726prog.1 \
	  $(DESTDIR)$(PREFIX)/share/bash-completion/completions/t726prog \
	  $(DESTDIR)$(PREFIX)/lib/udev/rules.d/60-t726prog.rules \
	  $(DESTDIR)$(PREFIX)/share/metainfo/org.t726prog.t726prog.metainfo.xml \
	  $(DESTDIR)$(PREFIX)/share/t726prog/sample-pager.c
	-rmdir $(DESTDIR)$(PREFIX)/share/t726prog

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
