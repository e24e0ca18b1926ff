# A thin layer over CMake. make run: build and start the program in play/. make check: the fast
# loop (build, unit tests, format, clang-tidy, layers; installs nothing). make test: install what is
# missing, then make check's stages and every other test: the end-to-end tests, the sanitizer
# build, a short fuzz run, the package check, an install and the real-terminal matrix, each
# stage's output in build/logs/ and a summary at the end (scripts/test.sh).
# Knobs: JOBS (parallel compile jobs, default: every core), PREFIX (make install, /usr/local).
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
export JOBS
# Only the program's own output: no "Entering directory" from the makes that CMake runs.
MAKEFLAGS += --no-print-directory
# Runs a command with its output held back, and shows that output in full only if it fails.
quiet = out=$$($(1) 2>&1) || { printf '%s\n' "$$out" >&2; exit 1; }

.PHONY: all build run check tidy test test-asan test-deb fuzz-smoke fuzz bench compat install deb clean

all: build

build:
	@scripts/install-deps.sh build
	@[ -d build/default ] || echo "Building velloran (the first build takes a minute) ..."
	@$(call quiet,cmake --preset default)
	@$(call quiet,cmake --build --preset default -j$(JOBS) --target velloran velloran-print velloran-cards man_page)

run: build
	@mkdir -p play
	@cd play && HELP=$(CURDIR)/HELP ../build/default/app/velloran

check:
	@scripts/test.sh check

# clang-tidy over every source of the default build, the tests and benchmarks included, and the
# fuzz targets when build/fuzz is configured (make check checks the program's own sources).
tidy:
	@scripts/install-deps.sh --no-install check
	@$(call quiet,cmake --preset default)
	@$(call quiet,cmake --build --preset default -j$(JOBS))
	@scripts/tidy.py build/default --all -j $(JOBS)

test:
	@scripts/test.sh all

# Single stages of make test, with the same logs and summary.
test-asan:
	@scripts/test.sh asan

fuzz-smoke:
	@scripts/test.sh fuzz

test-deb:
	@scripts/test.sh deb

fuzz:
	@scripts/install-deps.sh test
	@scripts/fuzz.sh long

bench:
	@scripts/install-deps.sh bench
	@cmake --preset default -DVELLORAN_BENCH=ON >/dev/null
	@cmake --build --preset default -j$(JOBS)
	@scripts/bench.sh

# The real-terminal matrix under Xvfb; TERMS="xterm st" runs only those.
compat: build
	@scripts/install-deps.sh compat
	@scripts/compat.sh build/default/app/velloran $(TERMS)

# A build of its own (build/install, the program only) configured for PREFIX, so that the program
# looks for its help files where they are installed. An ordinary user cannot write to /usr/local:
# the check says how to install under the home folder instead of leaving CMake's "cannot create
# directory".
INSTALL_PREFIX = $(abspath $(patsubst ~%,$(HOME)%,$(PREFIX)))
install:
	@scripts/check-prefix.sh "$(INSTALL_PREFIX)"
	@scripts/install-deps.sh build
	@$(call quiet,cmake -S . -B build/install -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORAN_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX="$(INSTALL_PREFIX)" \
	  -DVELLORAN_HELP_DIR="$(INSTALL_PREFIX)/share/velloran/help" \
	  -DVELLORAN_LIBEXEC_DIR="$(INSTALL_PREFIX)/libexec/velloran")
	@$(call quiet,cmake --build build/install -j$(JOBS))
	@cmake --install build/install

# A Release build of its own (the program only, no tests), stripped and packed by CPack.
deb:
	@scripts/install-deps.sh deb
	@$(call quiet,cmake --preset release)
	@$(call quiet,cmake --build --preset release -j$(JOBS))
	@rm -f build/release/velloran_*.deb
	@cd build/release && $(call quiet,cpack -G DEB)
	@ls build/release/velloran_*.deb

clean:
	rm -rf build
