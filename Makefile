# The two commands that matter: `make run` and `make test`. Both install what is missing.
BUILD ?= build
JOBS ?= 2
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps ui host build run test web bench mutate backend clean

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

# Mutation testing of the page's rules; slow, and not part of `make test`.
# MUTATE="checkin/csv.ts store/days.ts" limits it to some files.
mutate: deps
	npx stryker run

# A local stand-in for the backend project, for trying the account by hand; it prints
# the settings to build with and runs until Ctrl-C.
backend: deps
	node backend/standin/cli.mjs

clean:
	rm -rf $(BUILD) dist .stryker-tmp reports
