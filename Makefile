# Thin wrappers over the CMake presets. `make test` runs the whole suite in every configuration:
# the Linux ones (gcc release, AddressSanitizer+UBSan, ThreadSanitizer, and clang with its
# thread-safety analysis), then the 32-bit Windows build under wine.
LINUX_CONFIGS   := release asan tsan clang
WINDOWS_CONFIGS := windows
ALL_CONFIGS     := $(LINUX_CONFIGS) $(WINDOWS_CONFIGS)
BUILD_TARGETS   := $(addprefix build-,$(ALL_CONFIGS) debug)
TEST_TARGETS    := $(addprefix test-,$(ALL_CONFIGS) debug)

.PHONY: all setup build test check-threads demo clean $(BUILD_TARGETS) $(TEST_TARGETS)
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

# The talk console's showcase on the simulated platform (about three seconds).
demo: build-release
	@build/release/bin/voxlane run examples/scenarios/showcase.scn

clean:
	rm -rf build
