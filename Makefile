# The two commands a newcomer needs: `make run` and `make test`.
# Both build the preset CI builds and tests (`clang`: Clang with the address
# and undefined-behaviour sanitizers, warnings as errors), so what passes CI
# passes here. `make test PRESET=debug` builds and tests with GCC instead.
PRESET ?= clang
JOBS ?= $(shell nproc)

.PHONY: run test build deps format

deps:
	@scripts/install-deps

build: deps
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

# The daemon's panes get the caller's environment, not make's settings.
run: build
	@env -u PRESET -u JOBS scripts/run build/$(PRESET)

# Every test, once, no retry (CI runs this too). Qt tests draw nowhere; those
# that need a real window start their own X server.
test: build
	@QT_QPA_PLATFORM=offscreen ctest --preset $(PRESET) -j $(JOBS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i
