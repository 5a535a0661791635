# Wraps the CMake build the way engine users and distributed testers expect:
#   make            Release engine as ./ostravik
#   make EXE=p/name Release engine at p/name
#   make run        build and start the engine on the console
#   make check      build and run the unit tests (the quick check before a commit)
#   make test       build and run every test (the long runs included)
#   make bench      run the engine's own benchmark
#   make pgo        profile-guided Release engine (profiled on a short bench) as $(EXE)
#   make install    build, then install the engine and its manual page under $(DESTDIR)$(PREFIX)

EXE ?= ostravik
BUILD ?= build
CMAKE_FLAGS ?=
TEST_JOBS ?= 2
PREFIX ?= /usr/local
BINDIR ?= $(PREFIX)/bin
MANDIR ?= $(PREFIX)/share/man
INSTALL ?= install
CMAKE_CXX := $(if $(filter command line environment,$(origin CXX)),-DCMAKE_CXX_COMPILER=$(CXX),)

PGO_BUILD ?= $(BUILD)-pgo

.PHONY: all configure build run check test bench pgo install clean

all: build
	@mkdir -p $(dir $(abspath $(EXE)))
	@if [ "$(abspath $(EXE))" != "$(abspath $(BUILD)/ostravik)" ]; then cp $(BUILD)/ostravik $(EXE); fi

configure:
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_CXX) $(CMAKE_FLAGS); fi

# The engine alone: the tests and benchmarks are built by "make test".
build: configure
	cmake --build $(BUILD) --target ostravik

run: all
	$(abspath $(EXE))

check: all
	cmake --build $(BUILD) --target ostravik_tests
	cd $(BUILD) && ctest --output-on-failure -L unit

test: all
	cmake --build $(BUILD)
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS)

bench: all
	$(abspath $(EXE)) bench

pgo:
	rm -rf $(PGO_BUILD)
	cmake -S . -B $(PGO_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	    -DOSTRAVIK_PROFILE=generate $(CMAKE_CXX) $(CMAKE_FLAGS)
	cmake --build $(PGO_BUILD) --target ostravik
	cd $(PGO_BUILD) && ./ostravik bench 8 >/dev/null
	cmake -S . -B $(PGO_BUILD) -DOSTRAVIK_PROFILE=use
	cmake --build $(PGO_BUILD) --target ostravik
	@mkdir -p $(dir $(abspath $(EXE)))
	cp $(PGO_BUILD)/ostravik $(EXE)

# Chess engines go to section 6 (games), as Debian packages them.
install: build
	$(INSTALL) -d "$(DESTDIR)$(BINDIR)" "$(DESTDIR)$(MANDIR)/man6"
	$(INSTALL) -m 755 $(BUILD)/ostravik "$(DESTDIR)$(BINDIR)/ostravik"
	$(INSTALL) -m 644 doc/ostravik.6 "$(DESTDIR)$(MANDIR)/man6/ostravik.6"

clean:
	rm -rf $(BUILD) $(PGO_BUILD) ostravik
