# The two commands: `make run` starts the program, `make test` runs every suite.
BUILD ?= build
JOBS ?= $(shell nproc)
# Each stage's wall and CPU seconds, printed at the end of `make test`.
TIMES = $(BUILD)/stage-times.tsv
TIMED = scripts/timed run $(TIMES)

.PHONY: run test build bootstrap bench clean

bootstrap:
	@$(TIMED) bootstrap scripts/bootstrap

build: bootstrap
	@$(TIMED) configure cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@$(TIMED) "web build" cmake --build $(BUILD) --target web_dist
	@$(TIMED) "C++ build" cmake --build $(BUILD) -j $(JOBS)

# Against the local service and the stand-in helper unless FEROLT_ENV or FEROLT_API_URL and
# FEROLT_EDGE_URL name a server (see scripts/run-local).
run: build
	@scripts/install-desktop-entry $(BUILD)/quarn-ai >/dev/null 2>&1 || true
	@scripts/run-local $(BUILD)

# Every C++ program brings its own display and bus (see tests/CMakeLists.txt), so ctest runs
# them side by side like the rest.
test:
	@rm -f $(TIMES); start=$$(date +%s.%N); \
	  $(MAKE) --no-print-directory build || exit $$?; \
	  $(TIMED) suites ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600 \
	    --output-junit $(abspath $(BUILD))/suites.xml; \
	  rc=$$?; scripts/timed report $(TIMES) $(BUILD)/suites.xml $$start; exit $$rc

bench: build
	@scripts/with-session bench/run $(BUILD)

clean:
	rm -rf $(BUILD) web/dist
