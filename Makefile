# Set-up, build, run and test on a Debian machine. Every goal installs what is missing first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 600
# make bench BENCH_MILLION=1: the scaling benchmark's 1,000,000-phrase row too.
BENCH_MILLION ?= 0

SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0

.PHONY: all build run test test-sanitize fuzz bench install deb clean format deps-run deps-test deps-deb

all: build

deps-run:
	@scripts/deps.sh run

deps-test:
	@scripts/deps.sh test

deps-deb:
	@scripts/deps.sh deb

build: deps-run
	@[ -f $(BUILD_DIR)/CMakeCache.txt ] || cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@scripts/run.sh $(BUILD_DIR)/tolvaren

# Every test: unit, widget and end-to-end tests, the desktop files, then a short run of each
# fuzz target (clang, with AddressSanitizer and UndefinedBehaviorSanitizer).
test: deps-test build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	@[ -f build-fuzz/CMakeCache.txt ] || CXX=clang++ cmake -S . -B build-fuzz \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVAREN_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)
	cd build-fuzz && $(SANITIZER_ENV) ctest --output-on-failure

# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer (the Debian
# package is checked in the ordinary build only).
test-sanitize: deps-test
	@[ -f build-asan/CMakeCache.txt ] || cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug \
		-DTOLVAREN_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && $(SANITIZER_ENV) TOLVAREN_REPLICA_SEEDS=2 ctest --output-on-failure -j $(JOBS) -LE deb

# A longer fuzzing run: FUZZ_SECONDS for each target, keeping what it finds in build-fuzz.
fuzz: deps-test
	@[ -f build-fuzz/CMakeCache.txt ] || CXX=clang++ cmake -S . -B build-fuzz \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVAREN_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)
	cd build-fuzz && for t in fuzz_inifile fuzz_codec fuzz_intconv fuzz_customcolors; do \
		$(SANITIZER_ENV) ./fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
			fuzz/corpus/$$t ../fuzz/seeds/$$t || exit 1; done

bench: deps-test build
	BENCH_MILLION=$(BENCH_MILLION) bench/run.sh $(BUILD_DIR)

# A Debian package of the program in build/, checked by lintian: apt install ./build/tolvaren_*.deb
deb: deps-deb build
	cd $(BUILD_DIR) && cpack -G DEB
	lintian --fail-on error $(BUILD_DIR)/tolvaren_*.deb

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR) build-fuzz build-asan
