# Thin wrappers over the CMake presets. `make test` runs the whole suite in every configuration:
# the Linux ones (gcc release, AddressSanitizer+UBSan, ThreadSanitizer, and clang with its
# thread-safety analysis), then the 32-bit Windows build under wine.
LINUX_CONFIGS   := release asan tsan clang
WINDOWS_CONFIGS := windows
ALL_CONFIGS     := $(LINUX_CONFIGS) $(WINDOWS_CONFIGS)
BUILD_TARGETS   := $(addprefix build-,$(ALL_CONFIGS) debug)
TEST_TARGETS    := $(addprefix test-,$(ALL_CONFIGS) debug)

.PHONY: all setup build test check-threads demo demo-cameras docs fuzz test-long bench package clean $(BUILD_TARGETS) $(TEST_TARGETS)
# One configuration after another (each build and test run is parallel inside).
.NOTPARALLEL:

all: build

setup:
	@scripts/setup

build: build-release

# Static pattern rules: implicit rules are never searched for phony targets.
$(BUILD_TARGETS): build-%: setup
	@cmake --preset $* >/dev/null
	@cmake --build --preset $*

$(TEST_TARGETS): test-%: build-%
	@ctest --preset $*

# Every configuration, one after another; the closing lines are CTest's summary.
test: $(addprefix test-,$(ALL_CONFIGS))

# clang's thread-safety analysis (-Wthread-safety, as errors) over our code: the clang build and its tests.
check-threads: test-clang

# Each fuzz harness for FUZZ_SECONDS (default 60) in the clang build, then executions per
# second and coverage per harness (scripts/fuzz).
FUZZ_SECONDS ?= 60
fuzz: setup
	@FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz

# The model test and the stress test for longer, in the release, AddressSanitizer and
# ThreadSanitizer builds (with their presets' sanitizer options): MODEL_SEQUENCES sequences
# (default 20000) and STRESS_SECONDS seconds (default 120) each.
MODEL_SEQUENCES ?= 20000
STRESS_SECONDS  ?= 120
LONG_CONFIGS    := release asan tsan
SANITIZER_ENV   := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
                   TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
test-long: $(addprefix build-,$(LONG_CONFIGS))
	@for c in $(LONG_CONFIGS); do \
	  echo "== $$c"; \
	  env $(SANITIZER_ENV) VOXLANE_MODEL_SEQUENCES=$(MODEL_SEQUENCES) build/$$c/bin/model_tests || exit 1; \
	  env $(SANITIZER_ENV) VOXLANE_STRESS_SECONDS=$(STRESS_SECONDS) build/$$c/bin/stress_tests || exit 1; \
	  if [ -x build/$$c/bin/rtsp_scale_test ]; then \
	    env $(SANITIZER_ENV) VOXLANE_RTSP_STRESS_SECONDS=$(STRESS_SECONDS) build/$$c/bin/rtsp_scale_test \
	      --gtest_filter='*ResidentMemoryFlat' || exit 1; fi; \
	done

# The talk console's showcase on the simulated platform (about three seconds), from a build of
# the libraries and the console alone: only what that needs is installed (scripts/setup demo).
demo:
	@scripts/setup demo
	@cmake --preset demo >/dev/null
	@cmake --build --preset demo
	@build/demo/bin/voxlane run examples/scenarios/showcase.scn

# The HTML API reference of the installed headers (doxygen, every warning an error), in
# build/release/docs/html; the release build makes it too, so `make test` checks it.
docs: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release --target docs

# The talk console on real devices: the test camera on loopback and a scenario against it over
# RTSP (about ten seconds; scripts/demo-cameras), in the demo's build with GStreamer added
# (scripts/setup cameras).
demo-cameras:
	@scripts/setup cameras
	@cmake --preset demo >/dev/null
	@cmake --build --preset demo
	@scripts/demo-cameras --bin build/demo/bin

# The intake measured beside its anchors (a few minutes, release build): writes bench-results.json
# and prints every figure, the ratios and the goals; then the RTSP broadcast on loopback beside one
# pipeline per device (bench-rtsp-results.json); fails when a goal of either is unmet or unmeasured.
bench: build-release
	@build/release/bin/bench_intake --out bench-results.json; intake=$$?; \
	if [ -x build/release/bin/bench_rtsp ]; then build/release/bin/bench_rtsp --out bench-rtsp-results.json; else echo "bench_rtsp not built (GStreamer missing): its goals not measured"; false; fi; rtsp=$$?; \
	[ $$intake -eq 0 ] && [ $$rtsp -eq 0 ]

# The packages (cmake/VoxlanePackage.cmake): the Debian packages in build/release/packages, the
# Windows zip in build/windows/packages.
package: build-release build-windows
	@cd build/release && cpack
	@cd build/windows && cpack

clean:
	rm -rf build
