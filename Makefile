# The two commands that matter: `make run` and `make test`. Both install what is missing.
BUILD ?= build
JOBS ?= 2
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps ui host build run test web bench clean

all: build

deps:
	@scripts/install-deps

ui: deps
	npm run --silent build

host: ui
	cmake -S host -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

build: host

run: build
	./$(BUILD)/stillwren

test: build
	scripts/run-tests

web: ui
	npx vite preview --port 4173 --strictPort

bench: build
	scripts/bench

clean:
	rm -rf $(BUILD) dist
