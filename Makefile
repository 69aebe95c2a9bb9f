# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD_DIR := build
JOBS := $(shell nproc)
# Where `make run` runs the program: the welcome image and the database live here, outside the
# build folder, so that a rebuild keeps the enrolled songs.
LIBRARY_DIR := library
# Arguments for the program, e.g. `make run ARGS=enrol`.
ARGS :=

.PHONY: deps build test bench run

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD_DIR)/bench/*_bench; do $$b; done

run: build
	@mkdir -p $(LIBRARY_DIR)
	@cp -u res/tunory.png $(LIBRARY_DIR)/
	@cd $(LIBRARY_DIR) && ../$(BUILD_DIR)/quivel $(ARGS)
