# The two commands that matter: `make run` and `make test`. Both install what is missing.
BUILD ?= build
JOBS ?= 2
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Which packages scripts/install-deps installs: `run` (building and running) or `test` (all).
DEPS ?= test
PREFIX ?= /usr/local
DESTDIR ?=
TRIALS ?= 50

.PHONY: all deps ui host build run test web bench clean install crashtest

all: build

deps:
	@scripts/install-deps $(DEPS)

ui: deps
	npm run --silent build

host: ui
	cmake -S host -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

build: host

# Running needs no database server, test browser or test tools.
run: DEPS = run
run: build
	./$(BUILD)/stillwren

# Installs what `make build` made; builds it first (with the running set) when missing.
install:
	@test -x $(BUILD)/stillwren || $(MAKE) build DEPS=run
	cmake --build $(BUILD) -j$(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Saves through the real host killed with SIGKILL at random moments, TRIALS times.
crashtest: build
	tests/crash/run $(TRIALS)

test: build
	scripts/run-tests

web: ui
	npx vite preview --port 4173 --strictPort

bench: build
	scripts/bench

clean:
	rm -rf $(BUILD) dist
