# Two entry points for people: `make run` starts the agent, `make test` runs every test.
# Both install whatever Debian packages are missing first.

BUILD_DIR ?= build
ASAN_BUILD_DIR ?= build-asan
FUZZ_BUILD_DIR ?= build-fuzz
# How long `make fuzz` runs each fuzzer.
FUZZ_SECONDS ?= 60
BUILD_TYPE ?= RelWithDebInfo
WERROR ?= OFF
JOBS ?= $(shell nproc)
# ccache, where installed, makes rebuilds in other work trees of the same sources cheap.
LAUNCHER := $(shell command -v ccache 2>/dev/null)
export CCACHE_BASEDIR ?= $(CURDIR)

.PHONY: deps configure build test test-sanitize fuzz-build fuzz bench run clean

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKOVREL_WERROR=$(WERROR) \
	      -DCMAKE_CXX_COMPILER_LAUNCHER=$(LAUNCHER) -DCMAKE_C_COMPILER_LAUNCHER=$(LAUNCHER)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	scripts/run-tests.sh $(BUILD_DIR)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOVREL_WERROR=$(WERROR) \
	      -DKOVREL_SANITIZE=ON -DKOVREL_BENCH=OFF
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS)
	scripts/run-tests.sh $(ASAN_BUILD_DIR)

# The libFuzzer targets, built with clang and the sanitizers in their own build folder. Warnings do not
# fail this build: the GCC builds are where -Werror holds.
fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOVREL_WERROR=OFF \
	      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DKOVREL_FUZZ=ON -DBUILD_TESTING=OFF \
	      -DKOVREL_BENCH=OFF -DCMAKE_CXX_COMPILER_LAUNCHER=$(LAUNCHER) -DCMAKE_C_COMPILER_LAUNCHER=$(LAUNCHER)
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target kovrel_fuzzers

# Runs every fuzzer for FUZZ_SECONDS, starting from the seed corpus in fuzz/corpus.
fuzz: fuzz-build
	scripts/run-fuzzers.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS)

# Starts the agent in the foreground; Ctrl-C (or SIGTERM) quits it in order.
run: build
	$(BUILD_DIR)/kovrel-agent

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(FUZZ_BUILD_DIR)
