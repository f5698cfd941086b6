# The two commands: `make run` starts the program, `make test` runs every suite.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test build bootstrap bench clean

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Against the local service and the stand-in helper unless FEROLT_ENV or FEROLT_API_URL and
# FEROLT_EDGE_URL name a server (see scripts/run-local).
run: build
	@scripts/install-desktop-entry $(BUILD)/quarn-ai >/dev/null 2>&1 || true
	@scripts/run-local $(BUILD)

test: build
	@scripts/with-session ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

bench: build
	@scripts/with-session bench/run $(BUILD)

clean:
	rm -rf $(BUILD) web/dist
