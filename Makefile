# A thin layer over CMake. make run: build and start the program in play/. make test: install what
# is missing, build, and run every test, the sanitizer build, a short fuzz run and the
# real-terminal matrix included.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
CTEST = ctest --output-on-failure -j$(JOBS) --test-dir

.PHONY: all build run test test-default test-asan fuzz-smoke fuzz bench compat install deb clean

all: build

build:
	@scripts/install-deps.sh build
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j$(JOBS) --target velloran

run: build
	@mkdir -p play
	@cd play && HELP=$(CURDIR)/HELP ../build/default/app/velloran

test:
	@scripts/install-deps.sh test
	@scripts/install-deps.sh compat
	@$(MAKE) --no-print-directory test-default test-asan fuzz-smoke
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
	@if [ -f fuzz/CMakeLists.txt ]; then scripts/fuzz.sh smoke; fi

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

deb: build
	@cd build/default && cpack -G DEB

clean:
	rm -rf build
