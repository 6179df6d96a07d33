# The README's commands. Everything else lives in CMake.
JOBS    ?= $(shell nproc)
BUILD   ?= build
ASAN    ?= build-asan
FUZZ    ?= build-fuzz
# Seconds each fuzz target runs, and how many run at once.
FUZZ_SECONDS  ?= 10
FUZZ_PARALLEL ?= 1
CMAKE_FLAGS ?=

.PHONY: all deps configure build programs run test test-plain test-sanitized screenshots bench fuzz clean

all: build

deps:
	@scripts/install-deps

# A configured tree reconfigures itself when a CMakeLists.txt changes; flags given here configure again.
configure: deps
	@if [ ! -f $(BUILD)/CMakeCache.txt ] || [ -n "$(CMAKE_FLAGS)" ]; then cmake -S . -B $(BUILD) $(CMAKE_FLAGS); fi
	@ln -sf $(BUILD)/compile_commands.json compile_commands.json

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# What `make run` starts, without the tests, benchmarks and fuzz replays: the first window comes sooner.
programs: configure
	cmake --build $(BUILD) -j $(JOBS) --target Ondravex Halvorin simctl

run: programs
	@exec $(BUILD)/bin/Ondravex

# A plain build and its tests, then the same tests under ASan and UBSan, one after the other.
test: deps
	$(MAKE) --no-print-directory test-plain
	$(MAKE) --no-print-directory test-sanitized

test-plain:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Qt's own libraries report leaks that are not ours; leak checking stays off for the whole run.
test-sanitized:
	cmake -S . -B $(ASAN) -DQUORVANE_SANITIZE=ON -DQUORVANE_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

# Every page and window at 1x and 2x, and every page in every language block (a folder per block).
screenshots: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/bin/ondravex_screenshots $(BUILD)/screenshots --languages
	QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 $(BUILD)/bin/ondravex_screenshots $(BUILD)/screenshots --languages
	QT_QPA_PLATFORM=offscreen $(BUILD)/bin/halvorin_screenshots $(BUILD)/screenshots --languages
	QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 $(BUILD)/bin/halvorin_screenshots $(BUILD)/screenshots --languages

bench: build
	@scripts/install-deps bench
	@for b in $(BUILD)/bin/bench_*; do [ -x "$$b" ] && "$$b"; done

# The fuzz targets under clang with libFuzzer, ASan and UBSan, each run for FUZZ_SECONDS. The test
# build replays their inputs already; this is the search for new ones.
fuzz:
	@scripts/install-deps fuzz
	cmake -S . -B $(FUZZ) -DQUORVANE_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build $(FUZZ) -j $(JOBS) --target fuzz_targets
	scripts/run-fuzz $(FUZZ) $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ)
