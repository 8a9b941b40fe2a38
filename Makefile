# The two quick-start commands, and the builds they stand on.
#   make demo   renders the example site with florrim-host (linux32 build)
#   make test   builds linux32, linux64 (sanitizers), linux64-tsan, win32 and fuzz, and runs every test
#               (the fuzz build fuzzes each target for FLORRIM_FUZZ_SECONDS, 30 by default)
PRESETS := linux32 linux64 linux64-tsan win32 fuzz

.PHONY: demo test setup clean $(PRESETS)

setup:
	@bash scripts/setup.sh

demo: setup
	@test -f build/linux32/build.ninja || cmake --preset linux32 >/dev/null
	@cmake --build --preset linux32 >/dev/null
	@./build/linux32/bin/florrim-host render examples/site/index.html

# Every preset is tried even when an earlier one fails; the status says whether all passed.
test: setup
	@status=0; for p in $(PRESETS); do \
	  echo "=== $$p"; bash scripts/check.sh $$p || { echo "=== $$p FAILED"; status=1; }; \
	done; \
	if [ $$status -ne 0 ]; then echo "make test: FAILED"; else echo "make test: all builds passed"; fi; \
	exit $$status

# One preset alone: make linux32, make win32, ...
$(PRESETS): setup
	@bash scripts/check.sh $@

clean:
	rm -rf build
