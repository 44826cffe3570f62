# The two commands a newcomer needs: `make run` and `make test`.
# `make run` builds the app and the daemon as users run them (preset `run`:
# Clang 14 with optimisation and no sanitizers, warnings as errors, no tests)
# and starts the app. `make test` builds and tests the preset CI builds and
# tests (`clang`: Clang with the address and undefined-behaviour sanitizers,
# warnings as errors), so what passes CI passes here; the `run` preset differs
# from it only in optimisation and sanitizers, so CI's clang build proves its
# compiler and warnings. `make test PRESET=debug` builds and tests with GCC.
PRESET ?= clang
RUN_PRESET ?= run
JOBS ?= $(shell nproc)

.PHONY: run test build deps format

deps:
	@scripts/install-deps

# A build directory is configured when it is made and again when the presets
# change; CMake reconfigures it by itself when a CMakeLists.txt changes. (So
# `make test` after `make build` does not configure a second time.)
build/%/build.ninja: CMakePresets.json | deps
	@cmake --preset $* >/dev/null

# Every target, tests and benchmarks too, also with a preset whose default is
# less (`release` builds only what it installs).
build: deps build/$(PRESET)/build.ninja
	@cmake --build --preset $(PRESET) -j $(JOBS) --target all

# Only the app and the daemon it starts; the daemon's panes get the caller's
# environment, not make's settings.
run: deps build/$(RUN_PRESET)/build.ninja
	@cmake --build --preset $(RUN_PRESET) -j $(JOBS)
	@env -u PRESET -u RUN_PRESET -u JOBS scripts/run build/$(RUN_PRESET)

# Every test, once, no retry (CI runs this too). Qt tests draw nowhere; those
# that need a real window start their own X server.
test: build
	@QT_QPA_PLATFORM=offscreen ctest --preset $(PRESET) -j $(JOBS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i
