# The two commands a newcomer needs: `make run` and `make test`.
PRESET ?= debug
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

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i
