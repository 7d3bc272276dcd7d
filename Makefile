# Quick start: `make run` sets up, builds and runs the main job; `make test` sets up,
# builds and runs every test through CTest. `make bench` runs every benchmark of bench/.
# `make package` builds the Debian package $(BUILD_DIR)/velloria_<version>_<arch>.deb;
# `make package-test` builds it and checks it (unpacked programs run, a portable album in a
# minimal Debian root, lintian);
# PACKAGE_TEST_ARGS=--install also installs and purges it (only in a throw-away container).
BUILD_DIR ?= build
export BUILD_DIR

.PHONY: setup build run test sanitize bench package package-test clean

setup:
	scripts/setup test

build: setup

run:
	scripts/setup run
	scripts/run-demo

test: setup
	cd $(BUILD_DIR) && ctest --output-on-failure -j $$(nproc)

sanitize:
	BUILD_DIR=build-asan BUILD_TYPE=Debug SANITIZE=ON scripts/setup test
	cd build-asan && ctest --output-on-failure -j $$(nproc)

bench: setup
	cmake -S . -B $(BUILD_DIR) -DVELLORIA_BENCH=ON
	cmake --build $(BUILD_DIR)
	for b in $(BUILD_DIR)/bin/bench_*; do echo "== $$b"; QT_QPA_PLATFORM=offscreen $$b || exit 1; done

package: setup
	cmake --build $(BUILD_DIR) --target package

package-test: setup
	tests/packaging/package_test.sh $(PACKAGE_TEST_ARGS) $(BUILD_DIR)

clean:
	rm -rf build build-asan
