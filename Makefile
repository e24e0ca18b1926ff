# A thin layer over CMake. make run: build and start the program in play/. make test: install what
# is missing, build, and run every test, the sanitizer build, a short fuzz run, the package check
# and the real-terminal matrix included.
# Knobs: JOBS (parallel compile jobs, default: every core), PREFIX (make install, /usr/local).
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
export JOBS
CTEST = ctest --output-on-failure -j$(JOBS) --test-dir
# Only the program's own output: no "Entering directory" from the makes that CMake runs.
MAKEFLAGS += --no-print-directory
# Runs a command with its output held back, and shows that output in full only if it fails.
quiet = out=$$($(1) 2>&1) || { printf '%s\n' "$$out" >&2; exit 1; }

.PHONY: all build run test test-default test-asan test-deb fuzz-smoke fuzz bench compat install deb clean

all: build

build:
	@scripts/install-deps.sh build
	@[ -d build/default ] || echo "Building velloran (the first build takes a minute) ..."
	@$(call quiet,cmake --preset default)
	@$(call quiet,cmake --build --preset default -j$(JOBS) --target velloran velloran-print velloran-cards man_page)

run: build
	@mkdir -p play
	@cd play && HELP=$(CURDIR)/HELP ../build/default/app/velloran

test:
	@scripts/install-deps.sh test
	@scripts/install-deps.sh compat
	@$(MAKE) test-default test-asan fuzz-smoke test-deb
	@scripts/compat.sh build/default/app/velloran

test-default:
	@cmake --preset default -DVELLORAN_BENCH=ON >/dev/null
	@cmake --build --preset default -j$(JOBS)
	@$(CTEST) build/default

test-asan:
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j$(JOBS)
	@$(CTEST) build/asan

fuzz-smoke:
	@scripts/fuzz.sh smoke

# The package built as make deb builds it, then checked by lintian (skipped without the tools).
test-deb:
	@if command -v dpkg-deb >/dev/null && command -v lintian >/dev/null; then \
	  $(MAKE) deb && scripts/check-deb.sh; \
	else echo "deb: dpkg-deb or lintian not found, package check skipped"; fi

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

install: build
	@cmake --install build/default --prefix $(PREFIX)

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
