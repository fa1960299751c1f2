# make preview FILE=note.md   install what is missing, build only the preview program (release, in
#                             build-preview), then show the note in a window, or write its page
#                             beside it when there is no display
# make test                   install what is missing, build, run every test
# make bench                  build and run the benchmarks (release build)
# make fuzz                   build the libFuzzer targets with clang and run each for FUZZ_SECONDS
BUILD ?= build
PREVIEW_BUILD ?= build-preview
BENCH_BUILD ?= build-release
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
SANITIZE ?= ON
FILE ?= examples/tour/Welcome.md

.PHONY: deps configure build test preview bench fuzz clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAV_SANITIZE=$(SANITIZE) -DZAV_BENCH=OFF > $(BUILD).configure.log 2>&1 || (cat $(BUILD).configure.log; exit 1)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

preview: deps
	@cmake -S . -B $(PREVIEW_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAV_SANITIZE=OFF -DZAV_TESTS=OFF -DZAV_BENCH=OFF > $(PREVIEW_BUILD).configure.log 2>&1 || (cat $(PREVIEW_BUILD).configure.log; exit 1)
	@cmake --build $(PREVIEW_BUILD) -j $(JOBS) --target zav-preview
	@$(PREVIEW_BUILD)/apps/zav-preview/zav-preview "$(FILE)"

bench: deps
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAV_TESTS=OFF > /dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/*_bench; do [ -f "$$b" ] && [ -x "$$b" ] || continue; echo "== $$b"; $$b; done

fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZAV_FUZZ=ON -DZAV_TESTS=OFF -DZAV_BENCH=OFF > /dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@for f in $(FUZZ_BUILD)/fuzz_*; do [ -f "$$f" ] && [ -x "$$f" ] || continue; echo "== $$f"; mkdir -p $(FUZZ_BUILD)/corpus/$$(basename $$f); $$f -max_total_time=$(FUZZ_SECONDS) $(FUZZ_BUILD)/corpus/$$(basename $$f) || exit 1; done

clean:
	rm -rf $(BUILD) $(PREVIEW_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
