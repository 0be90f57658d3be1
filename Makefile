# Front door; the work is in scripts/.
.PHONY: build test demo bench fuzz package clean screenshots

build:
	scripts/bootstrap
	scripts/build

test:
	scripts/test

demo:
	scripts/demo

# Every screen of the web interface in light and dark, as PNGs under desktop/web/e2e/artifacts/.
screenshots:
	cd desktop/web && npm run build --silent && npm run screenshots

bench: build
	bench/run

# Each fuzz target for FUZZ_SECONDS seconds (default 60).
fuzz:
	scripts/bootstrap
	scripts/fuzz

# Debian packages (stashwick, stashwick-backend, stashwick-desktop) into build/packages/.
package: build
	cmake --build "$${BUILD_DIR:-build}" --target package

clean:
	rm -rf build
