# The two quick-start commands (serve, test), and the builds they stand on.
#   make serve  serves a copy of the example site at http://127.0.0.1:8080/ (linux32 host and module only)
#   make demo   renders the example site's index page to standard output (linux32 build)
#   make test   builds linux32, linux64 (sanitizers), linux64-tsan, win32 and fuzz, and runs every test
#               (the fuzz build fuzzes each target for FLORRIM_FUZZ_SECONDS, 30 by default); CI runs it
#   make check  builds linux32 and runs its tests but those labelled slow: the edit-build-test loop
#   make bench  times florrim-host against the plain tools and PHP (bench/run.sh); not part of make test
PRESETS := linux32 linux64 linux64-tsan win32 fuzz

.PHONY: primary demo serve test check bench setup clean $(PRESETS)

setup:
	@bash scripts/setup.sh

# The primary build, quiet when it works; when it fails, everything it said is shown.
primary: setup
	@log=$$(mktemp); \
	{ test -f build/linux32/build.ninja || cmake --preset linux32; } >$$log 2>&1 && \
	cmake --build --preset linux32 >>$$log 2>&1 || { cat $$log; rm -f $$log; echo "make: the linux32 build failed" >&2; exit 1; }; \
	rm -f $$log

demo: primary
	@./build/linux32/bin/florrim-host render examples/site/index.html

# The demo site in a browser: http://127.0.0.1:8080/ (Ctrl+C stops it). Only the host and the module
# are built, not the preset's tests and benchmarks. What is served is a copy of the site under
# build/, made when it is missing (remove it for a fresh one), so that a visit, which writes logs
# and guestbook entries, changes no tracked file.
DEMO_SITE := build/demo-site
serve: setup
	@log=$$(mktemp); \
	{ test -f build/linux32/build.ninja || cmake --preset linux32; } >$$log 2>&1 && \
	cmake --build --preset linux32 --target florrim-host florrim >>$$log 2>&1 || { cat $$log; rm -f $$log; echo "make: the linux32 build of florrim-host failed" >&2; exit 1; }; \
	rm -f $$log
	@test -d $(DEMO_SITE) || { rm -rf $(DEMO_SITE).new && cp -R examples/site $(DEMO_SITE).new && \
	  rm -rf $(DEMO_SITE).new/private/logs $(DEMO_SITE).new/scratch && mv $(DEMO_SITE).new $(DEMO_SITE); }
	@./build/linux32/bin/florrim-host serve --site $(DEMO_SITE)

# Every preset is tried even when an earlier one fails; the status says whether all passed.
# The format check runs first and counts like a build. A preset's tests run while the next one builds.
test: setup
	@bash scripts/test-all.sh

# The quick loop: the primary build, every test but the slow ones (a real-size limit, a long sweep, a
# browser). A case alone: ctest --preset linux32 -R 'filesystem.OpenFileTest.*'.
check: setup
	@bash scripts/check.sh linux32 -LE slow

# Installs hyperfine, php-cli and GNU time when missing (bench/setup.sh), builds linux32 and win32.
bench: setup
	@bash bench/run.sh

# One preset alone: make linux32, make win32, ...
$(PRESETS): setup
	@bash scripts/check.sh $@

clean:
	rm -rf build
