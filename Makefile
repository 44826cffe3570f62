# The two commands a newcomer needs: `make run` and `make test`.
PRESET ?= debug
JOBS ?= $(shell nproc)

.PHONY: run test build deps format

deps:
	@scripts/install-deps

build: deps
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	@scripts/run build/$(PRESET)

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i
