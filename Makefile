# The two set-up commands of the README: `make run` and `make test`.
# Both install what is missing (Debian 12), configure and build.
SHELL := /bin/bash
JOBS  ?= $(shell nproc)
REL   := build/release
TST   := build/test

.PHONY: all deps build build-test run run-server demo-reset test bench fuzz screenshots format clean

all: build

deps:
	@./scripts/install-deps.sh

$(REL)/build.ninja: | deps
	cmake -S . -B $(REL) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOLAN_TESTS=OFF -DZOLAN_BENCH=ON

$(TST)/build.ninja: | deps
	cmake -S . -B $(TST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
	      -DZOLAN_SANITIZE=ON -DZOLAN_TESTS=ON

build: deps $(REL)/build.ninja
	cmake --build $(REL) -j $(JOBS)

build-test: deps $(TST)/build.ninja
	cmake --build $(TST) -j $(JOBS)

# The main job of the suite on the embedded SQLite store, in a demo
# installation (build/release/demo, or DEMO=<folder> for another one). An
# existing demo keeps its addresses, forms and settings; demo-reset makes it
# afresh.
DEMO ?=
run: build
	@./scripts/run-demo.sh $(REL) $(DEMO)

demo-reset: build
	@./scripts/run-demo.sh --reset $(REL) $(DEMO)

# The same main job with the demo's tables on a throwaway PostgreSQL server
# of its own (build/release/demo-server, or DEMO=<folder>); the server stops
# when the script ends, however it ends.
run-server: build
	@./scripts/run-demo-server.sh $(REL) $(if $(DEMO),$(DEMO),$(REL)/demo-server)

# The tests run on both stores: SQLite files and a throwaway PostgreSQL
# server of their own, which is stopped on every way out.
test: build-test
	@mkdir -p -m 0700 $(TST)/xdg-runtime
	cd $(TST) && XDG_RUNTIME_DIR=$(CURDIR)/$(TST)/xdg-runtime QT_QPA_PLATFORM=offscreen \
	    $(CURDIR)/scripts/with-pg-server.sh --fast ctest --output-on-failure -j $(JOBS)

bench: build
	@./scripts/run-bench.sh $(REL)

screenshots: build
	@./scripts/screenshots.sh $(REL)

# Fuzzes the opening of damaged table files with clang's libFuzzer for
# FUZZ_SECONDS (not part of `make test`). Findings land in build/fuzz/findings.
# The tables are written to memory (/dev/shm), where syncing them costs nothing.
FUZZ := build/fuzz
FUZZ_SECONDS ?= 120
fuzz:
	@./scripts/install-deps.sh clang libclang-rt-14-dev
	cmake -S pxengine/fuzz -B $(FUZZ) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=
	cmake --build $(FUZZ) -j $(JOBS)
	@mkdir -p $(FUZZ)/corpus $(FUZZ)/findings
	$(FUZZ)/pxengine_fuzz_seeds $(FUZZ)/corpus
	TMPDIR=$$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp ) \
	$(FUZZ)/pxengine_open_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=2048 \
	    -artifact_prefix=$(FUZZ)/findings/ $(FUZZ)/corpus

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
