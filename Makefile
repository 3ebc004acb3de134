# Two entry points for people: `make run` starts the agent, `make test` runs every test.
# Both install whatever Debian packages are missing first.

BUILD_DIR ?= build
ASAN_BUILD_DIR ?= build-asan
BUILD_TYPE ?= RelWithDebInfo
WERROR ?= OFF
JOBS ?= $(shell nproc)
# ccache, where installed, makes rebuilds in other work trees of the same sources cheap.
LAUNCHER := $(shell command -v ccache 2>/dev/null)
export CCACHE_BASEDIR ?= $(CURDIR)

.PHONY: deps configure build test test-sanitize bench run clean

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

# Starts the agent in the foreground; Ctrl-C (or SIGTERM) quits it in order.
run: build
	$(BUILD_DIR)/kovrel-agent

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR)
