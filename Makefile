# make run  — install what is missing, build, start the program
# make test — install what is missing, build, run every test (release build, then the engine under sanitizers),
#             then fuzz every target briefly (FUZZ_CI_SECONDS each); a finding fails it
# make install [PREFIX=/usr/local] [DESTDIR=...] — build and install the programs and their files
# make package — build the Debian package build/tessarine_<version>-1_<arch>.deb
BUILD      ?= build
BUILD_SAN  ?= build-san
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local

.PHONY: deps configure build run test test-san install package fuzz fuzz-build test-fuzz bench bench-share clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/tessarine

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-san
	$(MAKE) test-fuzz

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

package: build
	cmake --build $(BUILD) --target package

# The engine and its fuzz-corpus replays again with AddressSanitizer and UBSan.
test-san: deps
	cmake -S . -B $(BUILD_SAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSARINE_SANITIZE=ON -DTESSARINE_BENCH=OFF
	cmake --build $(BUILD_SAN) -j $(JOBS) --target test_workbook $$(cd tests/fuzz && ls fuzz_*.cpp 2>/dev/null | sed 's/\.cpp$$//')
	cd $(BUILD_SAN) && ctest --output-on-failure -j $(JOBS) -L engine

# libFuzzer targets (clang, ASan/UBSan) in build-fuzz/: every tests/fuzz/fuzz_*.cpp.
FUZZ_TARGETS = $(patsubst tests/fuzz/%.cpp,%,$(wildcard tests/fuzz/fuzz_*.cpp))
fuzz-build: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTESSARINE_FUZZ=ON -DTESSARINE_SANITIZE=ON -DTESSARINE_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)

# Long libFuzzer runs: make fuzz FUZZ_SECONDS=1800
FUZZ_SECONDS ?= 60
fuzz: fuzz-build
	bash scripts/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

# The short run that make test ends with: every target FUZZ_CI_SECONDS, two at a time. A finding
# fails it; the input is printed and kept in build-fuzz/fuzz-runs/<target>/artifacts/.
FUZZ_CI_SECONDS ?= 30
test-fuzz: fuzz-build
	bash scripts/run-fuzzers.sh build-fuzz $(FUZZ_CI_SECONDS)

bench: build
	bash bench/run.sh $(BUILD)

# tessarine-cli, the window's run and folder scan, and exiftool on a simulated network share
# (FUSE: run as root, or as a user allowed to mount).
bench-share:
	bash scripts/install-deps.sh --bench
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)
	bash bench/share_speed.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_SAN) build-fuzz
