# Front door; the work is in scripts/.
.PHONY: build test demo bench package clean

build:
	scripts/bootstrap
	scripts/build

test:
	scripts/test

demo:
	scripts/demo

bench: build
	bench/run

# Debian packages (stashwick, stashwick-backend, stashwick-desktop) into build/packages/.
package: build
	cmake --build "$${BUILD_DIR:-build}" --target package

clean:
	rm -rf build
