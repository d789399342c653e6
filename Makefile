# The two commands that matter: `make run` and `make test`. Both install what is missing.
# The build folder. Scripts, tests and benchmarks read it as STILLWREN_BUILD, so
# `make test BUILD=x` tests what it built in x (and a STILLWREN_BUILD already set is the default).
BUILD ?= $(or $(STILLWREN_BUILD),build)
export STILLWREN_BUILD := $(BUILD)
JOBS ?= 2
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Which packages scripts/install-deps installs: `run` (building and running) or `test` (all).
DEPS ?= test
PREFIX ?= /usr/local
DESTDIR ?=
TRIALS ?= 50

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps ui host build run test web bench mutate backend fuzz clean install crashtest format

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
	$(BUILD)/stillwren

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

# Mutation testing of the page's rules; slow, and not part of `make test`.
# MUTATE="checkin/transfer/csv.ts store/days.ts" limits it to some files.
mutate: deps
	npx stryker run

# A local stand-in for the backend project, for trying the account by hand; it prints
# the settings to build with and runs until Ctrl-C.
backend: deps
	node backend/standin/cli.mjs

# The bridge fuzz target (clang, ASan + UBSan) for FUZZ_SECONDS; what it finds goes to
# $(FUZZ_BUILD)/findings, to be kept in host/fuzz/regressions.
fuzz:
	@scripts/install-deps fuzz
	CC=clang CXX=clang++ cmake -S host -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DSTILLWREN_FUZZ=ON -DSTILLWREN_TESTS=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_bridge
	scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Applies the committed formatter settings: Prettier to the page, clang-format to the host.
format: DEPS = format
format: deps
	npx prettier --write --log-level warn .
	git ls-files 'host/*.cpp' 'host/*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) build-account dist .stryker-tmp reports
