# Thin wrapper over the CMake presets. `make run` builds and runs the agent headless on the
# default port; `make test` builds and runs every test suite.
.PHONY: run test deps test-deps test-ci test-asan test-tsan test-fuzz bench

JOBS ?= $(shell nproc)

run: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	./build/release/parvello/parvello --no-tray

deps:
	./scripts/install-deps.sh

test-deps:
	./scripts/install-deps.sh --test

# Every suite, after the packages they need are installed. The suites run in a network
# namespace with only loopback up where one can be made (scripts/offline.sh), and fail the run
# when they leave a new, changed or removed file in /etc/xdg or ~/.config.
MACHINE_STATE := build/machine-state.txt
test: test-deps
	./scripts/machine-state.sh save $(MACHINE_STATE)
	./scripts/offline.sh $(MAKE) test-ci test-tsan test-fuzz || { ./scripts/machine-state.sh check $(MACHINE_STATE); exit 1; }
	./scripts/machine-state.sh check $(MACHINE_STATE)

# The ASan+UBSan suites built with every warning an error (preset ci), and the libraries and the
# desktop module built as released, optimised and without sanitizers, with every warning an
# error (preset ci-release): g++ gives some warnings only in such a build. The agent core is
# left out of that build: its HTTP and WebSocket sources would double its cost.
test-ci:
	cmake --preset ci >/dev/null
	cmake --build --preset ci -j $(JOBS)
	cmake --preset ci-release >/dev/null
	cmake --build --preset ci-release -j $(JOBS)
	ctest --preset ci -j $(JOBS)

# The same suites without -Werror, for work in progress.
test-asan:
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

test-tsan:
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan

test-fuzz:
	./scripts/run-fuzz.sh

bench:
	./scripts/install-deps.sh --bench
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	bench/status_wrk.sh build/bench/parvello/parvello
	bench/agent_bench.py build/bench/parvello/parvello
	bench/footprint.py build/bench/parvello/parvello
	bench/ws_large_message.py build/bench/parvello/parvello
	bench/waiting_jobs_memory.py build/bench/parvello/parvello
