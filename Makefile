# Thin wrappers over the CMake presets. `make test` runs the whole suite in every configuration.
LINUX_CONFIGS := release asan tsan
ALL_CONFIGS   := $(LINUX_CONFIGS)

.PHONY: all setup build test demo clean $(addprefix build-,$(ALL_CONFIGS) debug) $(addprefix test-,$(ALL_CONFIGS) debug)

all: build

setup:
	@scripts/setup

build: build-release

build-%: setup
	@cmake --preset $* >/dev/null
	@cmake --build --preset $*

test-%: build-%
	@ctest --preset $*

# Every configuration, one after another; the closing lines are CTest's summary.
test: $(addprefix test-,$(ALL_CONFIGS))

demo:
	@echo "make demo arrives with the talk console; it is not built yet." >&2; exit 1

clean:
	rm -rf build
