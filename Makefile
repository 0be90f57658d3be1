# Front door; the work is in scripts/.
.PHONY: build test demo bench clean

build:
	scripts/bootstrap
	scripts/build

test:
	scripts/test

demo:
	scripts/demo

bench: build
	bench/run

clean:
	rm -rf build
