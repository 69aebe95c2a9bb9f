# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD_DIR := build
JOBS := $(shell nproc)
# Where `make run` runs the program: the welcome image and the database live here, outside the
# build folder, so that a rebuild keeps the enrolled songs.
LIBRARY_DIR := library
# Arguments for the program, e.g. `make run ARGS=enrol`.
ARGS :=
# More options for CMake's configure step, e.g. CMAKE_OPTIONS=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON.
CMAKE_OPTIONS :=

CONFIGURE = cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_OPTIONS)

.PHONY: run test bench

run:
	@scripts/install-deps
	@$(CONFIGURE) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target quivel
	@mkdir -p $(LIBRARY_DIR)
	@cp -u res/tunory.png $(LIBRARY_DIR)/
	@cd $(LIBRARY_DIR) && ../$(BUILD_DIR)/quivel $(ARGS)

test:
	@scripts/install-deps --tests
	@$(CONFIGURE) -DBUILD_TESTING=ON >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench:
	@scripts/install-deps --tests
	@$(CONFIGURE) -DQUIVEL_BENCHMARKS=ON >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@for b in $(BUILD_DIR)/bench/*_bench; do $$b; done
