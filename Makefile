# The two quick-start commands, and the builds they stand on.
#   make demo   renders the example site with florrim-host (linux32 build)
#   make test   builds linux32, linux64 (sanitizers), linux64-tsan and win32, and runs every test
PRESETS := linux32 linux64 linux64-tsan win32
SETUP_STAMP := build/.setup-done

.PHONY: demo test setup $(addprefix build-,$(PRESETS)) $(addprefix test-,$(PRESETS)) clean

setup:
	bash scripts/setup.sh

demo: setup build-linux32
	@./build/linux32/bin/florrim-host render examples/site/index.html

test: setup
	@status=0; for p in $(PRESETS); do \
	  $(MAKE) --no-print-directory test-$$p || status=1; \
	done; \
	if [ $$status -ne 0 ]; then echo "make test: FAILED"; else echo "make test: all builds passed"; fi; \
	exit $$status

build-%:
	@test -f build/$*/build.ninja || cmake --preset $* >/dev/null
	cmake --build --preset $*

test-win32: build-win32
	@WINEPREFIX=$(CURDIR)/build/wineprefix wineserver -p; \
	ctest --preset win32; rc=$$?; \
	WINEPREFIX=$(CURDIR)/build/wineprefix wineserver -k; exit $$rc

test-%: build-%
	ctest --preset $*

clean:
	rm -rf build
