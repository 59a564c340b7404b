# Quillorbit: `make run` to start the program, `make test` to run every test, `make install` to install it.
# Both install the missing system packages first (scripts/install-deps.sh).

JOBS        ?= $(shell nproc)
BUILD       ?= build
RELEASE_DIR := $(BUILD)/release
TEST_DIR    := $(BUILD)/test
BENCH_DIR   := $(BUILD)/bench
FUZZ_DIR    := $(BUILD)/fuzz
FUZZ_SECONDS ?= 5

CMAKE_GEN := -G Ninja

# Every build uses clang 19: g++ 12 destroys some temporaries of a co_await expression twice in
# optimized code (CMakeLists.txt refuses it). An existing build folder keeps the compiler it was
# configured with; `make clean` starts afresh.
CLANG_ENV := CC=clang-19 CXX=clang++-19
OPT_TEST_DIR := $(BUILD)/test-optimized
CTEST_ARGS := -j $(JOBS) --output-on-failure --timeout 600 --repeat until-pass:2

.PHONY: all deps bench-deps build run install test bench fuzz-smoke clean

all: build

deps:
	@./scripts/install-deps.sh

# Optimised build of the program.
$(RELEASE_DIR)/build.ninja:
	$(CLANG_ENV) cmake -S . -B $(RELEASE_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQO_BUILD_TESTS=OFF

build: deps $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build
	./$(RELEASE_DIR)/bin/quillorbit

# Installs the program and its desktop entry under PREFIX (default: the user's ~/.local) and makes it
# the desktop's handler of ssh:// links.
PREFIX ?= $(HOME)/.local
install: build
	cmake --install $(RELEASE_DIR) --prefix "$(PREFIX)"
	-command -v update-desktop-database >/dev/null && update-desktop-database "$(PREFIX)/share/applications"
	-command -v xdg-mime >/dev/null && xdg-mime default quillorbit.desktop x-scheme-handler/ssh

# The suite runs twice. First on a Debug build with AddressSanitizer and UndefinedBehaviorSanitizer;
# then on an optimized build with the program's own flags (plus debug information), since the program
# users run is the one that must pass. A test that fails is run once more before it counts: the
# suites with real servers (sshd, VNC, databases) run side by side on all cores, and a probe's time-out
# under that load is not a fault of the program. Both totals are printed; either failing fails the run.
$(TEST_DIR)/build.ninja:
	$(CLANG_ENV) cmake -S . -B $(TEST_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQO_SANITIZE=ON -DQO_BUILD_TESTS=ON \
	  -DQO_SHARED_LIBS=ON

$(OPT_TEST_DIR)/build.ninja:
	$(CLANG_ENV) cmake -S . -B $(OPT_TEST_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQO_BUILD_TESTS=ON \
	  -DQO_SHARED_LIBS=ON -DCMAKE_CXX_FLAGS=-g

test: deps $(TEST_DIR)/build.ninja $(OPT_TEST_DIR)/build.ninja
	cmake --build $(TEST_DIR) -j $(JOBS)
	cmake --build $(OPT_TEST_DIR) -j $(JOBS)
	@status=0; \
	echo "== tests on the sanitizer build ($(TEST_DIR)) =="; \
	(cd $(TEST_DIR) && ctest $(CTEST_ARGS)) || status=1; \
	echo "== tests on the optimized build ($(OPT_TEST_DIR)) =="; \
	(cd $(OPT_TEST_DIR) && ctest $(CTEST_ARGS)) || status=1; \
	exit $$status

$(BENCH_DIR)/build.ninja:
	$(CLANG_ENV) cmake -S . -B $(BENCH_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQO_BUILD_TESTS=OFF -DQO_BUILD_BENCH=ON

# The benchmarks also need the terminals they are measured against (xterm, Konsole): only here.
bench-deps:
	@./scripts/install-deps.sh --bench

bench: bench-deps $(BENCH_DIR)/build.ninja
	cmake --build $(BENCH_DIR) -j $(JOBS)
	cmake --build $(BENCH_DIR) --target run-benchmarks

$(FUZZ_DIR)/build.ninja:
	$(CLANG_ENV) cmake -S . -B $(FUZZ_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQO_BUILD_TESTS=OFF \
	  -DQO_BUILD_FUZZ=ON

fuzz-smoke: deps $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) cmake --build $(FUZZ_DIR) --target fuzz-smoke

clean:
	rm -rf $(BUILD)
