# VMK731L printer software: set-up, build and tests on a Debian machine.
#   make test    installs what is missing, builds, runs every test
#   make build   installs what is missing and builds
#   make demo    prints the sample pages on a fresh machine (samples/)
#   make bench   times whole pages through the plug-in and vmk-print against its
#                peers, installed here: pbmtojbg (jbigkit-bin), foo2zjs (bench/)
# Options: SANITIZE=1 (AddressSanitizer + UndefinedBehaviorSanitizer), WERROR=1,
#          BUILD=<dir> (build folder, default build or build-asan),
#          JOBS=N (compile jobs and tests at a time, default the processor count).

PACKAGES := g++ cmake ninja-build pkg-config make libgtest-dev libgmock-dev libjbig-dev \
            libpng-dev zlib1g-dev libfreetype-dev libfontconfig-dev \
            fonts-liberation2 fonts-wqy-microhei libsqlcipher-dev libsodium-dev
# The peers vmk-bench measures vmk-print against (bench/README.md).
BENCH_PACKAGES := jbigkit-bin printer-driver-foo2zjs

SANITIZE ?= 0
WERROR ?= 0
ifeq ($(SANITIZE),1)
BUILD ?= build-asan
else
BUILD ?= build
endif
JOBS ?= $(shell nproc)

.PHONY: all deps bench-deps install-packages configure build test clean demo bench

all: build

deps:
	@$(MAKE) --no-print-directory install-packages WANTED="$(PACKAGES)"

bench-deps:
	@$(MAKE) --no-print-directory install-packages WANTED="$(BENCH_PACKAGES)" APT_EXTRA=--no-install-recommends

# Installs what of WANTED is missing (APT_EXTRA: more apt-get options).
install-packages:
	@missing=""; for p in $(WANTED); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -q $(APT_EXTRA) $$missing; \
	fi

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DVMK_SANITIZE=$(if $(filter 1,$(SANITIZE)),ON,OFF) \
	  -DVMK_WERROR=$(if $(filter 1,$(WERROR)),ON,OFF) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

demo: build
	@sh samples/demo.sh $(BUILD)

bench: configure bench-deps
	@cmake --build $(BUILD) -j $(JOBS) --target vmk-bench
	@$(BUILD)/bench/vmk-bench

clean:
	rm -rf build build-asan
